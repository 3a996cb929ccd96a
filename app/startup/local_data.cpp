/*
 * Tells whether a data folder already holds business records. The SQLite file is queried first,
 * then the JSON stores are judged by size, then file names are searched for session files; the
 * first hit ends the search.
 */
#include "app/startup/local_data.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

namespace kr::app {

namespace {
constexpr const char* kBusinessTables[] = {"sales",        "customer_returns", "fiscal_documents",  "shifts",
                                           "cash_movements", "expenses",       "cash_transfers",    "closures",
                                           "work_sessions", "register_sessions", "removed_lines"};
constexpr const char* kLegacyStores[] = {"sales.json", "shifts.json", "sessions.json", "cash-movements.json"};
}  // namespace

bool sqlite_file_has_data(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  sqlite3* db = nullptr;
  // Without the create flag: looking must never make a database of nothing.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when the open fails, so it is released here too.
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  bool found = false;
  for (const char* table : kBusinessTables) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    // A table this file lacks fails at prepare and is passed over; the others are still counted.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_int64(stmt, 0) > 0) {
      found = true;
    }
    sqlite3_finalize(stmt);
    if (found) break;
  }
  sqlite3_close_v2(db);
  return found;
}

bool local_data_present(const std::filesystem::path& data_folder) {
  if (sqlite_file_has_data(data_folder / "pos.sqlite")) return true;
  std::error_code ec;
  for (const char* name : kLegacyStores) {
    const auto size = std::filesystem::file_size(data_folder / name, ec);
    // The error is tested first: a missing file yields the largest possible size, which would pass
    // as data.
    if (!ec && size > 2) return true;  // "[]" or "{}" is empty
  }
  std::filesystem::directory_iterator it(data_folder, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view suffix = ".session.json";
    // The length test must come first: "sales.json" has 10 characters against 13, so the
    // subtraction would wrap and compare would throw.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
  }
  return false;
}

}  // namespace kr::app
