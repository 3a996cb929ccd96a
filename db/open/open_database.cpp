#include "db/open/open_database.h"

#include <chrono>
#include <cstdio>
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

constexpr int kOpeningAttempts = 5;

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
  // which the opening's DDL cannot follow, and the server then breaks the
  // deadlock by ending one side: when that is the opening, it runs again
  // (every step of it is safe to repeat; each rolled back what it began).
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
      if (!e.passing() || attempt == kOpeningAttempts) throw;
      std::fprintf(stderr, "[db] the opening gave way to another till's work (%s); opening again\n",
                   e.sqlstate().c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    }
  }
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
