#pragma once
// The two layers after authentication:
//  - the stale-write guard: a write (POST, PUT, PATCH, DELETE) carrying
//    x-kr-expected-cursor runs only when no domain event came after that
//    cursor; otherwise 409 "STALE_WRITE: expected cursor E, current cursor C";
//  - the live-change notifier (SQLite only; PostgreSQL notifies the window
//    itself): after a write, "kr-live" names the tables the change journal
//    saw change since the request began.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/server/lan_types.h"

namespace kr::app::server {

bool is_write_method(std::string_view method);

// A decimal 64-bit integer with an optional sign, nothing else; none for
// anything else.
std::optional<std::int64_t> parse_expected_cursor(std::string_view text);

using Next = std::function<LanResponse(LanRequest&)>;

LanResponse stale_write_guard(const LanServerState& state, LanRequest& req, const Next& next);
LanResponse live_change_notifier(const LanServerState& state, LanRequest& req, const Next& next);

}  // namespace kr::app::server
