#pragma once
// The two layers after authentication:
//  - the stale-write guard: a write (POST, PUT, PATCH, DELETE) carrying
//    x-kr-expected-cursor runs only when no domain event came after that
//    cursor; otherwise 409 "STALE_WRITE: expected cursor E, current cursor C",
//    unless it is a write sent again whose first sending was done (below);
//  - the live-change notifier (SQLite only; PostgreSQL notifies the window
//    itself): after a write, "kr-live" names the tables the change journal
//    saw change since the request began.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/server/lan_types.h"
#include "db/frame/db_state.h"

namespace kr::app::server {

bool is_write_method(std::string_view method);

// A decimal 64-bit integer with an optional sign, nothing else; none for
// anything else.
std::optional<std::int64_t> parse_expected_cursor(std::string_view text);

// A write sent again after its reply was lost necessarily carries the cursor
// of before its first sending, which that sending moved on. True when the
// request's own key names a write already done: the sale's "sale_id" on
// POST /sales, "request_id" on POST /cash, "terms.request_id" on
// POST /purchases. Its route then answers the first reply (or refuses other
// content under that key) and writes nothing, so no cursor has to hold.
// A new contact on POST /contacts without an id of its own names its
// request id, whose contact then stands (contact_id_of_request).
bool replays_applied_write(db::DbState& db, const LanRequest& req);

// The id a new contact takes on POST /contacts when its body carries a
// request id and no id: the same for every sending of that request.
std::string contact_id_of_request(std::string_view request_id);

using Next = std::function<LanResponse(LanRequest&)>;

LanResponse stale_write_guard(const LanServerState& state, LanRequest& req, const Next& next);
LanResponse live_change_notifier(const LanServerState& state, LanRequest& req, const Next& next);

}  // namespace kr::app::server
