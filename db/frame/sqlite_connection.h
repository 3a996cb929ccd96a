#pragma once
// A SQLite connection with a cache of prepared statements keyed by their text.
// Opened read-write, create, URI and no-mutex (DbState's lock is the only
// guard), with a busy timeout of 5000 ms, foreign keys enforced and WAL.
// Every transaction begins IMMEDIATE (see begin). The file and its WAL are
// made 0600.
//
// A connection to a shop's file (WAL, a path) keeps SQLite's statistics
// current: PRAGMA optimize when it closes and after the first commit of each
// day it stays open, each bounded by analysis_limit, so the planner's choices
// follow the shop as its history grows.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/frame/connection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kr::db {

class SqliteConnection final : public Connection {
 public:
  // Opens (creating when missing) the file; foreign keys are switched on
  // outside any transaction, as SQLite ignores the pragma inside one.
  static std::unique_ptr<SqliteConnection> open(const std::filesystem::path& path, bool wal = true);
  ~SqliteConnection() override;

  using Connection::execute;
  using Connection::query;
  Dialect dialect() const override { return Dialect::Sqlite; }
  std::int64_t execute(std::string_view sql, Params params) override;
  void query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) override;
  void batch(std::string_view sql) override;
  bool in_transaction() const override;
  void begin(TxMode mode) override;
  void commit() override;
  void rollback() noexcept override;

  sqlite3* handle() const { return db_; }
  std::int64_t last_insert_rowid() const;
  void clear_statement_cache();

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  class Lease;
  Lease acquire(std::string_view sql);
  sqlite3_stmt* prepare(std::string_view sql);
  void bind(sqlite3_stmt* stmt, Params params);

  // Looked up by the statement's text without building a string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // Runs PRAGMA optimize outside any transaction; a failure changes nothing
  // but the statistics and is ignored.
  void optimize() noexcept;

  sqlite3* db_;
  bool keeps_statistics_ = false;
  std::chrono::steady_clock::time_point optimized_at_{};
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
};

}  // namespace kr::db
