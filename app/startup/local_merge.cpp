/*
 * Moves data from the data folder's "pos.sqlite" into the open shop database in two separate start
 * steps and reports on the error output. Both return at once unless the open database's target is
 * PostgreSQL. They differ on failure: the merge lets its exception reach the caller, while the
 * phone step turns kr::Error into a log line.
 */
#include "app/startup/local_merge.h"

#include <cstdio>
#include <system_error>

#include "db/error.h"
#include "db/move/paired_phones.h"
#include "db/move/sqlite_merge.h"
#include "db/open/open_database.h"

namespace kr::app {

void merge_local_file_at_start(db::DbState& db, const std::filesystem::path& data_folder) {
  if (!std::holds_alternative<db::PostgresTarget>(db.config().target)) return;
  const auto path = data_folder / "pos.sqlite";
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as no file instead of
  // throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return;
  // The file's own opening brings its tables to the shape the merge reads.
  db::open_database(db::SqliteTarget{path});
  db::move::MergeReport report;
  if (!db::move::merge_sqlite_into_postgres(db, path, &report)) return;
  const std::string lines = db::move::merge_report_line(path, report) + "\n" +
                            "Migrated existing local data into Postgres from " + path.string() + "\n";
  std::fputs(lines.c_str(), stderr);
  std::fflush(stderr);
}

void carry_paired_phones_at_start(db::DbState& db, const std::filesystem::path& data_folder, bool merge_to_come) {
  if (!std::holds_alternative<db::PostgresTarget>(db.config().target)) return;
  try {
    const auto carried = db::move::carry_paired_phones(db, data_folder / "pos.sqlite", merge_to_come);
    // Nothing carried means no line in the log; one non-zero count is enough to print all three.
    if (carried.devices == 0 && carried.people == 0 && carried.registers == 0) return;
    std::fprintf(stderr, "[db] phones paired with this PC added to the shop: %zu phones, %zu people, %zu registers\n",
                 carried.devices, carried.people, carried.registers);
  } catch (const Error& e) {
    std::fprintf(stderr, "[db] the phones paired with this PC could not be added to the shop: %s\n", e.what());
  }
}

}  // namespace kr::app
