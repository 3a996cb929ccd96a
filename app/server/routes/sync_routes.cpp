// The phone sync feed: GET /sync/changes (pages of what changed after a
// revision). Any signed-in caller may follow it; what is private never
// leaves (see db/sync/feed_privacy.h).
#include "app/server/query_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "db/sync/change_feed.h"
#include "db/sync/journal_reads.h"

namespace kr::app::server {
namespace {

// 501 for a database without the change journal, else as every route.
[[noreturn]] void refuse_feed_error(const Error& e) {
  const std::string text = e.what();
  if (text.starts_with(db::kNoJournal)) refuse(501, text);
  refuse_error(e, 500);
}

LanResponse sync_changes_handler(const LanServerState& state, LanRequest& req) {
  const QueryReader q(req.query);
  const std::int64_t after = std::max<std::int64_t>(q.i64("after").value_or(0), 0);
  const std::uint64_t limit = q.u64("limit").value_or(500);
  const auto db = lan_db(state);
  try {
    return json_reply(db::changes_page_json(db::sync_changes_since(*db, after, limit)));
  } catch (const Error& e) {
    refuse_feed_error(e);
  }
}

}  // namespace

void register_sync_routes(Router& r) { r.get("/sync/changes", Group::Protected, sync_changes_handler); }

}  // namespace kr::app::server
