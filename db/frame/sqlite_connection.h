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
//
// Such a connection also keeps its WAL bounded while readers read beside it:
// readers that always overlap, or writes that follow each other with no gap,
// leave no moment for SQLite's own checkpoint to start the log again, and
// the file would grow with every commit. Past the bound (64 MiB of frames) a
// commit checkpoints the whole log and has the next write start it again
// from its beginning, waiting a moment for the readers still on older
// frames. The file is kept, not cut to nothing: the next log overwrites its
// pages instead of growing a new file, and SQLite cuts a longer one back to
// the bound. Below the bound the log is copied into the file by a thread of
// the connection's own, beside the writer, never inside a commit.
#include <array>
#include <chrono>
#include <cstdint>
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
  // The WAL's bound in pages (tests use a small one).
  void bound_wal(int pages) { wal_bound_pages_ = pages; }
  std::int64_t last_insert_rowid() const;
  void clear_statement_cache();

 private:
  explicit SqliteConnection(sqlite3* db);
  class Checkpointer;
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
  // The statements last looked up, by the address of their text: nearly
  // every caller passes the same literal each time, so a look-up compares
  // an address and the text instead of hashing the text. Each slot points
  // into the cache (its nodes stay put until erased), and is checked
  // against the text itself, as another text may lie at an address later.
  struct Recent {
    const char* data = nullptr;
    std::size_t size = 0;
    const std::string* text = nullptr;
    Cached* entry = nullptr;
  };
  static constexpr std::size_t kRecentSlots = 64;
  static std::size_t recent_slot(const char* data) noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(data) * 0x9E3779B97F4A7C15ull) >> 58);
  }
  // Runs PRAGMA optimize outside any transaction; a failure changes nothing
  // but the statistics and is ignored.
  void optimize() noexcept;

  // After each commit of a shop's file: the checkpoints that keep the WAL
  // bounded.
  static int wal_written(void* self, sqlite3* db, const char* schema, int pages);

  sqlite3* db_;
  std::string path_;  // a shop's file, for the checkpointer's own handle
  std::unique_ptr<Checkpointer> checkpointer_;  // started at the first copy
  int wal_bound_pages_ = 16384;
  int wal_restart_tried_at_ = 0;   // the log's length at the last try
  int wal_passive_tried_at_ = 0;   // the log's length at the last passive copy
  bool keeps_statistics_ = false;
  std::chrono::steady_clock::time_point optimized_at_{};
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  std::array<Recent, kRecentSlots> recent_{};
};

}  // namespace kr::db
