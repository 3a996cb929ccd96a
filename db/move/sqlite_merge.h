#pragma once
// Adding a PC's own SQLite file to the shop's PostgreSQL database, once per
// file: the rows of a fixed list of tables, first record wins (a row that
// collides with one the shop already holds is skipped), generated batch and
// purchase line keys moved past the shop's own, and the file's product
// families, brands and aisles matched to the shop's by their normalised
// names, so the copied products name rows that exist. One transaction:
// the shop keeps nothing of a failed merge.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"

namespace kr::db::move {

// The tables copied, in order.
const std::vector<std::string_view>& merge_table_list();

// A column whose values are generated keys of the shop (or name one): the
// merge adds `shift_of`'s shift to it.
struct ShiftedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view shift_of;  // the table whose largest id gives the shift
};
const std::vector<ShiftedColumn>& merge_shifted_columns();

struct MergedTable {
  std::string table;
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
};

// What a merge did, for its "[db]" line.
struct MergeReport {
  std::vector<MergedTable> tables;
  // Tables of the file that hold rows and that the merge does not copy: what
  // the shop derives again from the rows it copied (its kept sums of past
  // months, its index of the articles' codes), and the rest.
  std::vector<std::string> rebuilt;
  std::vector<std::string> left_out;
};

// True when rows were copied and the merge recorded; false when there was
// nothing to do (not PostgreSQL, no file, no data, already merged). Failures
// throw kr::Error and leave the shop database as it was.
bool merge_sqlite_into_postgres(DbState& db, const std::filesystem::path& path, MergeReport* report = nullptr);

// "[db] merged <path>: products 3 copied, 1 skipped; ...; left out: ...".
std::string merge_report_line(const std::filesystem::path& path, const MergeReport& report);

// Whether any row of the database's register tables names the register
// (its own row and its drawer's cash location apart). A register of the
// file that the shop holds bound to no machine keeps its id through the
// merge only while this is false of the file or of the shop.
bool register_in_use(Connection& c, const std::string& id);

// Whether the file exists and has a row in any table of the merge list.
bool sqlite_table_has_rows(Connection& sqlite, std::string_view table);

}  // namespace kr::db::move
