#include "db/migrations/posting_stamps_migration.h"

#include "db/migrations/migration_registry.h"
#include "db/open/posting_guards.h"
#include "db/util/ids.h"

namespace kr::db {

void posting_stamps_migration(Connection& c) {
  if (migration_recorded(c, kPostingStampsMigration)) return;
  for (const auto& t : posting_tables()) {
    c.execute("UPDATE " + std::string(t.table) + " SET posting_day = " + posting_day_expression(t) +
              " WHERE posting_day IS NULL");
  }
  record_migration(c, kPostingStampsMigration, now_timestamp_text());
}

}  // namespace kr::db
