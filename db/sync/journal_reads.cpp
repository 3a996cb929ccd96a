#include "db/sync/journal_reads.h"

#include <algorithm>

#include "db/events/domain_events.h"
#include "db/sync/change_journal.h"
#include "db/sync/feed_connection.h"

namespace kr::db {

namespace {

constexpr std::string_view kHead = "SELECT COALESCE(max(rev), 0) FROM sync_changes";

std::int64_t head_of(Connection& c) { return c.one(kHead, {}, [](const Row& r) { return r.i64(0); }); }

// The revision range comes first: a poll after a sale reads the few entries
// above its revision through the key, never the whole journal. Left to
// itself, SQLite serves DISTINCT from the (table_name, ...) indexes and walks
// every entry the shop ever journaled; NOT INDEXED keeps it on the rowid
// range.
constexpr std::string_view kChangedSqlite =
    "SELECT DISTINCT table_name FROM sync_changes NOT INDEXED WHERE rev > ?1 ORDER BY table_name";
constexpr std::string_view kChangedPg =
    "SELECT DISTINCT table_name FROM sync_changes WHERE rev > $1 ORDER BY table_name";

// On a PostgreSQL configuration runs `pg` on the feed connection; otherwise
// runs `local` on the shop connection under the lock.
template <class Pg, class Local>
auto dispatch(DbState& db, Pg&& pg, Local&& local) {
  if (const std::string* url = configured_pg_url(db); url && db.dialect() == Dialect::Postgres)
    return on_feed_connection(*url, pg);
  return db.run(local);
}

SyncHeadRead head_read_on(Connection& c) {
  try {
    return c.one(
        "SELECT (SELECT COALESCE(max(rev), 0) FROM sync_changes), (SELECT COALESCE(max(cursor), 0) FROM domain_events)",
        {}, [](const Row& r) { return SyncHeadRead{r.i64(0), r.i64(1)}; });
  } catch (const Error&) {
  }
  // One of the two tables is missing: the revision may stay unknown, the
  // events table is created.
  if (c.is_postgres()) c.rollback();
  SyncHeadRead out;
  try {
    out.rev = c.is_sqlite() ? head_of(c) : pg_current_rev(c);
  } catch (const Error&) {
    out.rev.reset();
  }
  out.cursor = c.is_sqlite() ? ensure_domain_events_sqlite(c) : ensure_domain_events_pg(c);
  return out;
}

}  // namespace

std::string_view sync_tables_changed_sql(Dialect d) { return d == Dialect::Sqlite ? kChangedSqlite : kChangedPg; }

const std::string* configured_pg_url(const DbState& db) {
  const auto* t = std::get_if<PostgresTarget>(&db.config().target);
  return t ? &t->url : nullptr;
}

void sync_journal_exists_pg(Connection& c) {
  if (!c.one("SELECT to_regclass('sync_changes') IS NOT NULL", {}, [](const Row& r) { return r.boolean(0); }))
    fail(std::string(kNoJournal));
}

std::int64_t pg_current_rev(Connection& c) {
  try {
    return c.one(kHead, {}, [](const Row& r) { return r.i64(0); });
  } catch (const Error&) {
    sync_journal_exists_pg(c);
    throw;
  }
}

std::int64_t sync_current_rev(DbState& db) {
  return dispatch(db, pg_current_rev, [](Connection& c) { return c.is_sqlite() ? head_of(c) : pg_current_rev(c); });
}

TablesChangedSince sync_tables_changed_since(DbState& db, std::int64_t rev) {
  return db.run([&](Connection& c) {
    // PostgreSQL without a journal says so ("sync:no-journal").
    TablesChangedSince out{c.is_postgres() ? pg_current_rev(c) : head_of(c), {}};
    if (out.head > rev) {
      out.tables = c.list(sync_tables_changed_sql(c.dialect()), {rev}, [](const Row& r) { return r.text(0); });
    }
    return out;
  });
}

SyncHeadRead sync_head_read(DbState& db) { return dispatch(db, head_read_on, head_read_on); }

bool journal_triggers_present(Connection& c, std::string_view table) {
  const std::string t(table);
  if (c.is_sqlite()) {
    return c.one(
               "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 AND name IN (?2, ?3, ?4)",
               {t, "kr_sync1_" + t + "_ins", "kr_sync1_" + t + "_upd", "kr_sync1_" + t + "_del"},
               [](const Row& r) { return r.i64(0); }) == 3;
  }
  return c.one(
      "SELECT EXISTS (\n"
      "SELECT 1 FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid\n"
      "WHERE g.tgname = $1 AND c.relname::text = $2\n"
      "AND c.relnamespace = to_regnamespace(current_schema())\n"
      "AND g.tgenabled <> 'D'\n"
      // A private table's kr_sync1 fires on TRUNCATE alone and journals nothing.
      "AND (g.tgtype & 4) <> 0\n"
      ")",
      {std::string("kr_sync1"), t}, [](const Row& r) { return r.boolean(0); });
}

bool journal_triggers_present(DbState& db, std::string_view table) {
  auto check = [&](Connection& c) { return journal_triggers_present(c, table); };
  return dispatch(db, check, check);
}

std::optional<std::int64_t> changed_sales_rev(DbState& db, std::string_view table) {
  try {
    if (!journal_triggers_present(db, table)) return std::nullopt;
    return sync_current_rev(db);
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace {

// The page, with the journal's identity read first on the same connection
// when `with_journal`.
DomainEventsPage events_page(DbState& db, std::int64_t after, std::int64_t limit, bool with_journal) {
  DomainEventsPage page;
  if (const std::string* url = configured_pg_url(db); url && db.dialect() == Dialect::Postgres) {
    const std::int64_t n = clamp_domain_event_limit(limit);
    on_feed_connection(*url, [&](Connection& c) {
      if (with_journal) page.journal = sync_journal_identity(c);
      page.events = domain_events_after_pg(c, after, n);
    });
    return page;
  }
  if (with_journal) page.journal = db.run([](Connection& c) { return sync_journal_identity(c); });
  page.events = domain_events_after(db, after, limit);
  return page;
}

}  // namespace

std::vector<DomainEvent> domain_events_after_dispatch(DbState& db, std::int64_t after, std::int64_t limit) {
  return events_page(db, after, limit, false).events;
}

DomainEventsPage domain_events_page_dispatch(DbState& db, std::int64_t after, std::int64_t limit) {
  return events_page(db, after, limit, true);
}

}  // namespace kr::db
