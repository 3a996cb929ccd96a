#pragma once
// What the route handlers share: the identity of the request, the access
// checks with their refusals, the database handle, and the turning of an
// operation's failure into the route's status with the operation's text.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/server/lan_types.h"
#include "db/error.h"
#include "db/frame/db_state.h"

namespace kr::app::server {

// The identity the authentication layer attached (500 when a route that
// needs one has none, which the layer rules out).
const AuthContext& identity(const LanRequest& req);

// 403 "Permission denied: <flag>" unless the identity holds the flag (a
// manager holds them all).
void require_flag(const AuthContext& who, std::string_view flag);
// 403 "Manager role required" unless the role is exactly "manager".
void require_manager(const AuthContext& who);
bool is_manager(const AuthContext& who);

// The database handle, held for the request (the window may switch it).
std::shared_ptr<db::DbState> lan_db(const LanServerState& state);

// The refusal of a failure of the core: `status` and the error's text; a
// database fault is answered with the French text of its kind (and logged),
// 404, 409 or 400 for a constraint the caller's data broke, 500 otherwise.
[[noreturn]] void refuse_error(const Error& e, unsigned status);

// Runs `op`; a kr::Error becomes a refusal as refuse_error says.
template <class F>
auto answering(unsigned status, F&& op) -> decltype(op()) {
  try {
    return op();
  } catch (const Error& e) {
    refuse_error(e, status);
  }
}

// The path parameter `name` (the router always sets it for its pattern).
const std::string& path_param(const LanRequest& req, const std::string& name);

// Tells the windows the catalogue or stock changed (payload null).
void announce_inventory_update(const LanServerState& state);

}  // namespace kr::app::server
