#include "db/sync/journal_reads.h"

#include <algorithm>
#include <cstdint>

#include "db/sync/change_journal.h"

#include "db/events/domain_events.h"
#include "db/sync/feed_connection.h"

namespace kr::db {

namespace {

constexpr std::string_view kHead = "SELECT COALESCE(max(rev), 0) FROM sync_changes";

std::int64_t head_of(Connection& c) { return c.one(kHead, {}, [](const Row& r) { return r.i64(0); }); }

// One statement: the greatest visible revision (in the statement's
// snapshot), the claims held at a later instant (one reading of the lock
// table), and, in a snapshot kept across statements, whether a transaction
// running at the snapshot has ended since. A writer whose revision is at or
// below the greatest drew it before the snapshot, after claiming: it has
// either ended (and the statements after this one see it) or its claim is
// in the list. Locks are let go only once the transaction is visible.
constexpr std::string_view kHorizonPg =
    "WITH l AS MATERIALIZED (SELECT locktype, database, classid, objid, objsubid, transactionid FROM pg_locks\n"
    "  WHERE locktype IN ('advisory', 'transactionid'))\n"
    "SELECT (SELECT COALESCE(max(rev), 0) FROM sync_changes)::bigint,\n"
    "  COALESCE((SELECT string_agg(objid::text, ',') FROM l WHERE locktype = 'advisory' AND classid = $1::bigint::oid\n"
    "    AND objsubid = 2 AND database = (SELECT oid FROM pg_database WHERE datname = current_database())), ''),\n"
    "  current_setting('transaction_isolation') IN ('repeatable read', 'serializable')\n"
    "    AND EXISTS (SELECT 1 FROM pg_snapshot_xip(pg_current_snapshot()) x WHERE NOT EXISTS (\n"
    "      SELECT 1 FROM l WHERE l.locktype = 'transactionid'\n"
    "        AND l.transactionid::text::bigint = x::text::bigint % 4294967296))";

struct HorizonRead {
  std::int64_t head = 0;
  std::int64_t horizon = 0;
  bool settled = true;  // false: the snapshot is older than what the claims tell
};

HorizonRead horizon_read_pg(Connection& c) {
  HorizonRead out;
  std::string claims;
  c.one(kHorizonPg, {std::int64_t{kJournalClaimSpace}}, [&](const Row& r) {
    out.head = r.i64(0);
    claims = r.text(1);
    out.settled = !r.boolean(2);
    return 0;
  });
  out.horizon = out.head;
  // Each claim's bound travels as its low 32 bits; claims are held by
  // transactions still committing, near the head.
  const auto head_low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(out.head));
  std::size_t at = 0;
  while (at < claims.size()) {
    std::size_t end = claims.find(',', at);
    if (end == std::string::npos) end = claims.size();
    const auto low = static_cast<std::uint32_t>(std::stoull(claims.substr(at, end - at)));
    const std::int64_t bound = out.head + static_cast<std::int32_t>(low - head_low);
    out.horizon = std::min(out.horizon, bound - 1);
    at = end + 1;
  }
  out.horizon = std::max<std::int64_t>(out.horizon, 0);
  return out;
}

// The revision range comes first: a poll after a sale reads the few entries
// above its revision through the key, never the whole journal. Left to
// itself, SQLite serves DISTINCT from the (table_name, ...) indexes and walks
// every entry the shop ever journaled; NOT INDEXED keeps it on the rowid
// range.
constexpr std::string_view kChangedSqlite =
    "SELECT DISTINCT table_name FROM sync_changes NOT INDEXED WHERE rev > ?1 AND rev <= ?2 ORDER BY table_name";
constexpr std::string_view kChangedPg =
    "SELECT DISTINCT table_name FROM sync_changes WHERE rev > $1 AND rev <= $2 ORDER BY table_name";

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
    if (c.is_postgres()) {
      SyncHeadRead out;
      out.rev = journal_horizon(c, 0);
      out.cursor = c.one("SELECT COALESCE(max(cursor), 0) FROM domain_events", {}, [](const Row& r) { return r.i64(0); });
      return out;
    }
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

std::optional<std::int64_t> journal_horizon_exact(Connection& c) {
  if (!c.is_postgres()) return head_of(c);
  const HorizonRead h = horizon_read_pg(c);
  if (!h.settled) return std::nullopt;
  return h.horizon;
}

std::int64_t journal_horizon(Connection& c, std::int64_t floor) {
  if (!c.is_postgres()) return head_of(c);
  const HorizonRead h = horizon_read_pg(c);
  if (h.settled) return h.horizon;
  return std::min(h.head, floor);
}

std::int64_t pg_current_rev(Connection& c, std::int64_t floor) {
  try {
    return journal_horizon(c, floor);
  } catch (const Error&) {
    sync_journal_exists_pg(c);
    throw;
  }
}

std::int64_t sync_current_rev(DbState& db) {
  return dispatch(db, [](Connection& c) { return pg_current_rev(c); },
                  [](Connection& c) { return c.is_sqlite() ? head_of(c) : pg_current_rev(c); });
}

TablesChangedSince sync_tables_changed_since(DbState& db, std::int64_t rev) {
  return db.run([&](Connection& c) {
    // PostgreSQL without a journal says so ("sync:no-journal").
    TablesChangedSince out{c.is_postgres() ? pg_current_rev(c, rev) : head_of(c), {}};
    if (out.head > rev) {
      out.tables = c.list(sync_tables_changed_sql(c.dialect()), {rev, out.head}, [](const Row& r) { return r.text(0); });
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

std::vector<DomainEvent> domain_events_after_dispatch(DbState& db, std::int64_t after, std::int64_t limit) {
  if (const std::string* url = configured_pg_url(db); url && db.dialect() == Dialect::Postgres) {
    const std::int64_t n = clamp_domain_event_limit(limit);
    return on_feed_connection(*url, [&](Connection& c) { return domain_events_after_pg(c, after, n); });
  }
  return domain_events_after(db, after, limit);
}

}  // namespace kr::db
