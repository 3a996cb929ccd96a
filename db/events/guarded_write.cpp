#include "db/events/guarded_write.h"

#include "db/error.h"
#include "db/sync/feed_privacy.h"

namespace kr::db {
namespace {

std::int64_t head_of(Connection& c) {
  return c.one("SELECT COALESCE(MAX(cursor),0) FROM domain_events", {}, [](const Row& r) { return r.i64(0); });
}

}  // namespace

void check_expected_cursor_tx(Connection& c, std::optional<std::int64_t> expected) {
  if (!expected) return;
  std::int64_t current = 0;
  // The newest event the feed shows counts too: a till following it is never
  // told of the events it keeps back (staff pay).
  std::int64_t shown = 0;
  if (c.is_postgres()) {
    c.exists("SELECT pg_advisory_xact_lock(hashtext('kr.domain-events.head')::bigint)", {});
    // A failed statement would end the transaction: ask whether the journal
    // exists instead of trying it.
    if (c.one("SELECT to_regclass('domain_events') IS NOT NULL", {}, [](const Row& r) { return r.boolean(0); })) {
      current = head_of(c);
      if (current != *expected) shown = newest_shown_event_cursor(c);
    }
  } else {
    // A missing journal is an empty one; a failed SELECT leaves SQLite's
    // transaction as it was.
    try {
      current = head_of(c);
      if (current != *expected) shown = newest_shown_event_cursor(c);
    } catch (const Error&) {
    }
  }
  if (current != *expected && shown != *expected) fail(stale_write_text(*expected, current));
}

std::int64_t record_domain_event_tx(Connection& c, const NewDomainEvent& event) {
  const std::string occurred_at = domain_event_time_text(now());
  return c.is_sqlite() ? record_domain_event_sqlite(c, event, occurred_at)
                       : record_domain_event_pg(c, event, occurred_at);
}

}  // namespace kr::db
