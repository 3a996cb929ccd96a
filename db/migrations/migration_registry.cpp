#include "db/migrations/migration_registry.h"

namespace kr::db {

void take_open_lock(Connection& c, std::int64_t key) {
  if (!c.is_postgres()) return;
  c.exists("SELECT pg_advisory_xact_lock($1)", {key});
}

bool migration_recorded(Connection& c, std::string_view id) {
  return c.exists(c.render("SELECT 1 FROM schema_migrations WHERE id = {p1}"), {id});
}

void record_migration(Connection& c, std::string_view id, std::string_view applied_at) {
  c.execute(c.pick("INSERT OR IGNORE INTO schema_migrations (id, applied_at) VALUES (?1, ?2)",
                   "INSERT INTO schema_migrations (id, applied_at) VALUES ($1, $2) ON CONFLICT (id) DO NOTHING"),
            {id, applied_at});
}

bool migration_applied(DbState& db, std::string_view id) {
  return db.run([&](Connection& c) { return migration_recorded(c, id); });
}

}  // namespace kr::db
