#include "db/open/open_database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>
#include <thread>

#include "db/frame/db_fault.h"
#include "db/frame/sqlite_connection.h"
#include "db/live/live_triggers.h"
#include "db/migrations/catalog_refs_backfill.h"
#include "db/migrations/migration_registry.h"
#include "db/migrations/product_families_migration.h"
#include "db/migrations/repair_duplicate_sessions.h"
#include "db/open/connect_postgres.h"
#include "db/open/open_backfills.h"
#include "db/open/schema_step.h"
#include "db/store_profile/store_profile.h"

namespace kr::db {

namespace {

// How long an opening goes on giving way before it fails, and how long any
// of its statements waits for a lock: less than the server waits before it
// looks for a deadlock (deadlock_timeout, a second by default), so that in
// a lock cycle with a till already selling it is the opening that gives
// way, not the till's sale.
constexpr auto kOpeningGivesWayFor = std::chrono::seconds(120);
constexpr std::string_view kOpeningLockWait = "SET lock_timeout = '500ms'";

// The register's cash location: the back-fill inside the schema step runs
// before the seed, so a first opening would otherwise leave the seeded
// register without its location until the next opening.
void register_cash_locations(Connection& c) {
  Transaction tx(c);
  cash_location_backfill(c);
  tx.commit();
}

void handover_backfill(Connection& c) {
  Transaction tx(c);
  take_open_lock(c, kHandoverBackfillLockKey);
  pending_handover_backfill(c);
  tx.commit();
}

// The steps after the schema, the same order in both dialects. Each commits
// on its own; on PostgreSQL each takes the advisory key of its kind so that
// tills starting together never interleave.
void after_schema(Connection& c) {
  seed_main_register(c);
  register_cash_locations(c);
  repair_duplicate_sessions(c);
  handover_backfill(c);
  store_profile_sync(c);
  product_families_migration(c);
  catalog_refs_backfill(c);
}

std::unique_ptr<Connection> open_sqlite(const SqliteTarget& t) {
  auto c = SqliteConnection::open(t.path);
  apply_sqlite_schema_tx(*c);
  after_schema(*c);
  return c;
}

std::unique_ptr<Connection> open_postgres(const PostgresTarget& t) {
  auto c = connect_postgres(t.url);
  // The opening's statements each run once over whole tables: compiling
  // them (the server's JIT) costs more than they do on a long history, and
  // the cost grew with every year of sales.
  c->batch("SET jit = off");
  // Tills starting together open one after the other. Each step below takes
  // its own key, but their DDL (indexes, triggers, added columns) locks
  // tables in different orders, so two openings interleaving between steps
  // could deadlock. Session-scoped: dropped with the connection on failure.
  c->exists("SELECT pg_advisory_lock(hashtext('kr-opening-v1')::bigint)");
  // A till already selling takes its locks in the order of its own work,
  // which the opening's DDL cannot follow: the opening waits for a lock no
  // longer than kOpeningLockWait, and gives way (or, when the server breaks
  // a deadlock by ending it, runs again: every step of it is safe to
  // repeat; each rolled back what it began), waiting a little longer each
  // time, a random part so that tills giving way together do not come back
  // together, until kOpeningGivesWayFor has passed.
  c->batch(kOpeningLockWait);
  const auto give_up_at = std::chrono::steady_clock::now() + kOpeningGivesWayFor;
  std::minstd_rand jitter(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 1;; ++attempt) {
    try {
      apply_postgres_schema_tx(*c);
      after_schema(*c);
      // The live-change triggers last, in one transaction under the opening's
      // catalogue key, so that two tills starting together never race on them.
      Transaction tx(*c);
      take_open_lock(*c, kOpenCatalogueLockKey);
      install_live_triggers(*c);
      tx.commit();
      break;
    } catch (const DbFault& e) {
      if (!e.passing() || std::chrono::steady_clock::now() >= give_up_at) throw;
      std::fprintf(stderr, "[db] the opening gave way to another till's work (%s); opening again\n",
                   e.sqlstate().c_str());
      const int wait_ms = std::min(50 * attempt, 1000) + static_cast<int>(jitter() % 100);
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
  }
  c->batch("RESET lock_timeout");
  c->exists("SELECT pg_advisory_unlock(hashtext('kr-opening-v1')::bigint)");
  c->batch("RESET jit");
  return c;
}

}  // namespace

std::unique_ptr<Connection> open_database(const DatabaseTarget& target) {
  if (const auto* lite = std::get_if<SqliteTarget>(&target)) return open_sqlite(*lite);
  return open_postgres(std::get<PostgresTarget>(target));
}

}  // namespace kr::db
