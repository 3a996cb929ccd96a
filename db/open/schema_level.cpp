/*
 * Keeps the database's schema level as marker rows in schema_migrations and compares it with
 * kSchemaLevel, the level this program knows. The highest marker counts, and refusal and recording
 * both rely on that reading.
 */
#include "db/open/schema_level.h"

#include <algorithm>
#include <charconv>

#include "db/error.h"
#include "db/migrations/migration_registry.h"
#include "db/util/ids.h"

namespace kr::db {

namespace {

constexpr std::string_view kMarkerPrefix = "schema-level-";

bool migrations_table_exists(Connection& c) {
  return c.exists(c.pick("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'",
                         "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                         "AND table_name = 'schema_migrations'"));
}

}  // namespace

std::string schema_level_marker(int level) { return std::string(kMarkerPrefix) + std::to_string(level); }

int stored_schema_level(Connection& c) {
  // A database without the table has no level yet; querying it would fail.
  if (!migrations_table_exists(c)) return 0;
  const auto ids = c.list("SELECT id FROM schema_migrations WHERE id LIKE 'schema-level-%'", {},
                          [](const Row& r) { return r.text(0); });
  int level = 0;
  for (const std::string& id : ids) {
    int n = 0;
    const char* first = id.data() + kMarkerPrefix.size();
    const char* last = id.data() + id.size();
    // The whole rest of the id must be a number: 'schema-level-12' gives 12, while
    // 'schema-level-12b' stops early and is treated as newer.
    const auto [end, ec] = std::from_chars(first, last, n);
    // A marker this program cannot read is of no program it knows: a newer one.
    if (ec != std::errc() || end != last || n < 0) return kSchemaLevel + 1;
    level = std::max(level, n);
  }
  return level;
}

void refuse_newer_schema(Connection& c) {
  if (stored_schema_level(c) > kSchemaLevel) fail(std::string(kNewerSchemaText));
}

void record_schema_level(Connection& c) {
  // Writes only when the level rises, so a repeated opening adds no second marker.
  if (stored_schema_level(c) < kSchemaLevel) record_migration(c, schema_level_marker(kSchemaLevel), now_timestamp_text());
}

}  // namespace kr::db
