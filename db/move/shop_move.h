#pragma once
// Moving a till's SQLite file whole into a new PostgreSQL shop database: one
// transaction, every table of the file (its change feed aside), sequences
// continued after the moved keys, and two marks so the move happens once per
// database and the start-up merge never copies the same file again. Either
// everything arrives or the target stays exactly as it was.
//
// Rows travel by COPY ... FROM STDIN. A value that does not fit its column is
// reported, not guessed; the move then fails listing every such value of
// the file.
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

inline constexpr std::string_view kShopMovedMark = "shop-moved-from-file-v1";

struct MoveOutcome {
  bool moved = false;
  std::uint64_t tables = 0;  // tables that reported a row count
  std::uint64_t rows = 0;    // rows that arrived in them
  bool operator==(const MoveOutcome&) const = default;
};

// The problems found over a whole run: the first 25 kept, all counted.
struct CarryReport {
  static constexpr std::size_t kKept = 25;
  std::vector<std::string> samples;
  std::uint64_t count = 0;
  void add(std::string note);
};

// Moves the file at `path` into the target's PostgreSQL database. With
// `keep_proof`, the database also records the digest of the content it was
// made from (shop_move_proof.h), for a copy that is kept while the program
// goes on writing to the file.
MoveOutcome shop_move_run(DbState& target, const std::filesystem::path& path, bool keep_proof = false);

// The file's tables in name order, without SQLite's own and the change feed.
std::vector<std::string> shop_move_list_tables(Connection& sqlite);

// Nothing when the report is empty, else the text listing its problems.
std::optional<std::string> shop_move_carry_error(const CarryReport& report);

// Copies one table inside the caller's transaction (which must have
// session_replication_role = replica). The rows that arrived, or nothing when
// the table was skipped (no PostgreSQL counterpart and no rows). Problems go
// to `report`; other failures throw kr::Error.
std::optional<std::uint64_t> shop_move_copy_table(SqliteConnection& sqlite, PgConnection& pg, const std::string& table,
                                                  CarryReport& report);

}  // namespace kr::db::move
