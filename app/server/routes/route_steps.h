#pragma once
// The steps the till, stock and purchase routes share: the identity's right
// to the route, the core's refusals answered with the route's status, and
// the replies of the core's records.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/command/app_handle.h"
#include "app/server/body_reader.h"
#include "app/server/lan_types.h"
#include "app/server/routes/route_frame.h"
#include "db/json/record.h"
#include "db/error.h"
#include "db/frame/db_state.h"

namespace kr::app::server {

// The request's identity, refused as the frame's checks refuse it.
const AuthContext& require_flag(const LanRequest& req, std::string_view flag);
const AuthContext& require_manager(const LanRequest& req);

// 409 with the stale-write text when the body's cursor is not the newest.
void body_cursor_check(const LanServerState& state, const std::optional<std::int64_t>& expected);
// The same, passed by a write sent again whose first sending was done
// (replays_applied_write): its route answers that first reply.
void body_cursor_check(const LanServerState& state, const LanRequest& req,
                       const std::optional<std::int64_t>& expected);

// The path parameter `name` as a signed 64-bit decimal (sign, then digits,
// leading zeros allowed); else 400 "Invalid URL: Cannot parse `<segment>` to
// a `i64`".
std::int64_t path_i64(const LanRequest& req, const std::string& name);

// A body whose record the core reads itself (the window's own form), with
// the refusals of every body (member path, position, duplicate fields).
template <class T>
T read_core_body(const LanRequest& req) {
  return read_core_json_body<T>(req);
}

// The window's "inventory-update", whose failure is nobody's concern here.
void announce_stock_change(const LanServerState& state);

}  // namespace kr::app::server
