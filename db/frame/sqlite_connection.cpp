#include "db/frame/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/format.h>

#include "db/frame/db_fault.h"
#include "db/frame/error_text.h"
#include "db/frame/test_seam.h"

namespace kr::db {

namespace {
constexpr std::size_t kMaxCachedStatements = 512;
// How often a connection that stays open refreshes the statistics.
constexpr auto kOptimizeEvery = std::chrono::hours(24);
// SQLite's own checkpoint size, in pages.
constexpr int kWalCheckpointPages = 1000;
// How long a commit past the WAL's bound waits for readers on older frames;
// after a try that failed, the next waits until the log grew a quarter of
// the bound more.
constexpr int kWalRestartWaitMs = 100;

// SQLite counts every allocation under one process-wide mutex by default;
// readers side by side (phones, screens, the LAN server's requests) then
// queue on it for each statement they run. Nothing here reads the counts.
// Set before any connection opens, while the process has one thread.
[[maybe_unused]] const bool kNoMemoryCounts = [] {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return true;
}();

bool only_space(const char* p) {
  for (; *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}
// The shop's database is this user's alone: 0600 for the file, and so for
// its WAL and SHM, which SQLite creates with the file's own mode. A missing
// file is made 0600 before SQLite creates it with the umask's mode; a file
// from an older version is narrowed. Memory databases and URIs have no file.
bool names_a_file(const std::filesystem::path& path) {
  const std::string& s = path.native();
  return !s.empty() && s != ":memory:" && !s.starts_with("file:");
}

void make_private(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;  // SQLite's own open reports what is wrong
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  ::close(fd);
}

void make_companions_private(const std::filesystem::path& path) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path.native() + suffix;
    struct stat st{};
    if (::stat(companion.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
      ::chmod(companion.c_str(), 0600);
  }
}

}  // namespace

namespace {

// A file another connection holds (past the busy timeout): it passes.
bool busy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// The kind of a failed step by its extended code; a trigger's RAISE is no
// fault of the database but the system's own refusal.
[[noreturn]] void fail_step(sqlite3* db, int rc) {
  const std::string text = sqlite_error_text(db, rc);
  switch (db ? sqlite3_extended_errcode(db) : rc) {
    case SQLITE_CONSTRAINT_TRIGGER: fail(text);
    case SQLITE_CONSTRAINT_FOREIGNKEY: fail_db(DbFaultKind::MissingReference, text);
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID: fail_db(DbFaultKind::Duplicate, text);
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_NOTNULL:
    case SQLITE_CONSTRAINT_DATATYPE: fail_db(DbFaultKind::Rejected, text);
    default: throw DbFault(DbFaultKind::Other, text, {}, busy(rc));
  }
}

}  // namespace

std::string sqlite_error_text(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  if (msg && *msg) return msg;
  const int ext = db ? sqlite3_extended_errcode(db) : rc;
  return fmt::format("Error code {}: {}", ext, sqlite3_errstr(ext));
}

// Copies the log into the file on a thread of its own, through a handle of
// its own. A copy of a thousand pages writes them and flushes the file, a few
// milliseconds; run from the commit's hook it held the writer, and the till's
// next sale waited for it behind a phone's large one. A passive copy blocks
// no writer, and once it is whole and no reader is on the log, the writer's
// next commit starts the log again from its beginning. Requests that come
// while a copy runs make one more copy, not one each.
class SqliteConnection::Checkpointer {
 public:
  explicit Checkpointer(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void request() {
    {
      std::lock_guard lock(m_);
      wanted_ = true;
    }
    wake_.notify_one();
  }
  // Until no copy runs or waits: a checkpoint of the commit's own then
  // meets no copy of this thread's holding SQLite's checkpoint lock.
  void wait_idle() {
    std::unique_lock lock(m_);
    wanted_ = false;
    idle_.wait(lock, [&] { return !copying_; });
  }

 private:
  void run() {
    sqlite3* db = nullptr;
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return wanted_ || stop_; });
      if (stop_) break;
      wanted_ = false;
      copying_ = true;
      lock.unlock();
      if (!db) db = open_beside();
      if (db) sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
      copying_ = false;
      idle_.notify_all();
    }
    lock.unlock();
    // Not the last handle on the file: the writer closes after it, and so
    // makes the final copy SQLite makes at a close.
    if (db) sqlite3_close_v2(db);
  }

  // A handle that has read the file once: until then SQLite has not seen
  // the log, and a checkpoint through it copies nothing. Null when the file
  // cannot be opened; the writer's own checkpoints at the bound still keep
  // the log in hand, and the next request tries again.
  sqlite3* open_beside() const {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK)
      return db;
    sqlite3_close_v2(db);
    return nullptr;
  }

  const std::string path_;
  std::mutex m_;
  std::condition_variable wake_, idle_;
  bool copying_ = false;
  bool wanted_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is set
};

// Hands out a cached statement for the length of one operation and resets it
// afterwards; a statement already in use (a query run from inside another
// query's row callback) gets a private copy.
class SqliteConnection::Lease {
 public:
  Lease(sqlite3_stmt* s, Cached* c) : stmt_(s), cached_(c) {}
  Lease(Lease&& o) noexcept : stmt_(o.stmt_), cached_(o.cached_) { o.stmt_ = nullptr; }
  ~Lease() {
    if (!stmt_) return;
    if (cached_) {
      // Every use binds all parameters again, so the old bindings need no clearing.
      sqlite3_reset(stmt_);
      cached_->busy = false;
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
  Cached* cached_;
};

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, bool wal) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const bool file = names_a_file(path);
  if (file) make_private(path);
  int rc = sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = sqlite_error_text(db, rc);
    sqlite3_close_v2(db);
    fail(text);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<SqliteConnection> c(new SqliteConnection(db));
  c->batch("PRAGMA foreign_keys = ON");
  if (wal) c->batch("PRAGMA journal_mode = WAL");
  if (file) make_companions_private(path);
  if (wal && file) {
    // Each analysis reads a bounded sample of every index, so refreshing the
    // statistics of a shop with years of sales takes milliseconds.
    c->batch("PRAGMA analysis_limit = 400");
    c->keeps_statistics_ = true;
    c->optimized_at_ = std::chrono::steady_clock::now();
    c->batch("PRAGMA journal_size_limit = 67108864");
    c->path_ = std::filesystem::absolute(path).string();
    sqlite3_wal_hook(db, &SqliteConnection::wal_written, c.get());
  }
  return c;
}

SqliteConnection::SqliteConnection(sqlite3* db) : db_(db) {}

SqliteConnection::~SqliteConnection() {
  checkpointer_.reset();
  clear_statement_cache();
  if (keeps_statistics_) {
    // Closing never waits for another writer: the next close or day does it.
    sqlite3_busy_timeout(db_, 0);
    optimize();
  }
  sqlite3_close_v2(db_);
}

int SqliteConnection::wal_written(void* self, sqlite3* db, const char* schema, int pages) {
  auto* c = static_cast<SqliteConnection*>(self);
  if (pages < std::min(kWalCheckpointPages, c->wal_bound_pages_)) return SQLITE_OK;
  if (pages < c->wal_restart_tried_at_) c->wal_restart_tried_at_ = 0;  // the log began again
  if (pages >= c->wal_bound_pages_ &&
      (c->wal_restart_tried_at_ == 0 || pages - c->wal_restart_tried_at_ >= c->wal_bound_pages_ / 4)) {
    c->wal_restart_tried_at_ = pages;
    if (c->checkpointer_) c->checkpointer_->wait_idle();
    // Readers that began after the log was copied read the file alone, so
    // the wait is for those already reading, never for new ones. Cutting
    // the log file to nothing as well would add tens of milliseconds of the
    // file system freeing its blocks to this commit, and the next commits
    // would pay again to grow it.
    sqlite3_busy_timeout(db, kWalRestartWaitMs);
    const int rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
    if (rc == SQLITE_OK) return SQLITE_OK;
  }
  // SQLite's own checkpoint, as without this hook, but below the bound on
  // the checkpointer's thread; past it the commit keeps it, as it keeps the
  // restart, so that no copy of the thread's stands in the restart's way.
  // It never waits. While readers keep the log from starting again, it
  // would run after every commit, each copying a few pages and flushing the
  // file: it runs again only once the log has grown by a tenth of its size.
  if (pages < c->wal_passive_tried_at_) c->wal_passive_tried_at_ = 0;
  if (c->wal_passive_tried_at_ && pages - c->wal_passive_tried_at_ < kWalCheckpointPages / 10) return SQLITE_OK;
  c->wal_passive_tried_at_ = pages;
  if (std::string_view(schema) != "main" || pages >= c->wal_bound_pages_) {
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (!c->checkpointer_) c->checkpointer_ = std::make_unique<Checkpointer>(c->path_);
  c->checkpointer_->request();
  return SQLITE_OK;
}

void SqliteConnection::optimize() noexcept {
  if (sqlite3_get_autocommit(db_) == 0) return;
  optimized_at_ = std::chrono::steady_clock::now();
  sqlite3_exec(db_, "PRAGMA optimize", nullptr, nullptr, nullptr);
}

void SqliteConnection::clear_statement_cache() {
  recent_.fill(Recent{});
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.busy) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.stmt);
    it = cache_.erase(it);
  }
}

sqlite3_stmt* SqliteConnection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite_error_text(db_, rc);
    const int offset = sqlite3_error_offset(db_);
    if (offset >= 0) msg = fmt::format("{} in {} at offset {}", msg, sql, offset);
    fail(msg);
  }
  if (!stmt) fail("Execute returned results - did you mean to call query?");
  if (tail && tail < sql.data() + sql.size()) {
    std::string rest(tail, sql.data() + sql.size() - tail);
    if (!only_space(rest.c_str())) {
      sqlite3_finalize(stmt);
      fail("Multiple statements provided");
    }
  }
  return stmt;
}

SqliteConnection::Lease SqliteConnection::acquire(std::string_view sql) {
  Recent& recent = recent_[recent_slot(sql.data())];
  Cached* cached = nullptr;
  if (recent.data == sql.data() && recent.size == sql.size() && *recent.text == sql) {
    cached = recent.entry;
  } else if (auto it = cache_.find(sql); it != cache_.end()) {
    cached = &it->second;
    recent = Recent{sql.data(), sql.size(), &it->first, cached};
  }
  if (cached) {
    if (!cached->busy) {
      cached->busy = true;
      return Lease(cached->stmt, cached);
    }
    return Lease(prepare(sql), nullptr);
  }
  sqlite3_stmt* stmt = prepare(sql);
  if (cache_.size() >= kMaxCachedStatements) clear_statement_cache();
  auto [pos, _] = cache_.emplace(std::string(sql), Cached{stmt, true});
  recent = Recent{sql.data(), sql.size(), &pos->first, &pos->second};
  return Lease(stmt, &pos->second);
}

void SqliteConnection::bind(sqlite3_stmt* stmt, Params params) {
  const int n = sqlite3_bind_parameter_count(stmt);
  int reached = 0;
  for (const Value& v : params) {
    if (reached == n) {
      reached = n + 1;
      break;
    }
    const int pos = ++reached;
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) rc = sqlite3_bind_null(stmt, pos);
          else if constexpr (std::is_same_v<T, std::string>)
            rc = sqlite3_bind_text64(stmt, pos, x.data(), x.size(), SQLITE_STATIC, SQLITE_UTF8);
          else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>)
            rc = sqlite3_bind_int64(stmt, pos, x);
          else if constexpr (std::is_same_v<T, double>) rc = sqlite3_bind_double(stmt, pos, x);
          else if constexpr (std::is_same_v<T, bool>) rc = sqlite3_bind_int(stmt, pos, x ? 1 : 0);
          else if constexpr (std::is_same_v<T, Blob>) {
            if (x.bytes.empty()) rc = sqlite3_bind_zeroblob(stmt, pos, 0);
            else rc = sqlite3_bind_blob64(stmt, pos, x.bytes.data(), x.bytes.size(), SQLITE_STATIC);
          }
        },
        v.storage());
    if (rc != SQLITE_OK) fail(sqlite_error_text(db_, rc));
  }
  if (reached != n) fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", reached, n));
}

#ifdef KR_TEST_SEAMS
// A failure the seam injects is the one a failing disk gives, raised before
// the statement runs.
#define KR_SEAM_POINT() \
  if (seam::before_statement(sql) == seam::Action::Fail) fail_db(DbFaultKind::Other, "disk I/O error")
#else
#define KR_SEAM_POINT() ((void)0)
#endif

std::int64_t SqliteConnection::execute(std::string_view sql, Params params) {
  KR_SEAM_POINT();
  Lease lease = acquire(sql);
  sqlite3_stmt* stmt = lease.get();
  bind(stmt, params);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) fail("Execute returned results - did you mean to call query?");
  if (rc != SQLITE_DONE) fail_step(db_, rc);
  return sqlite3_changes64(db_);
}

void SqliteConnection::query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) {
  KR_SEAM_POINT();
  Lease lease = acquire(sql);
  sqlite3_stmt* stmt = lease.get();
  bind(stmt, params);
  const Row row = Row::sqlite(stmt);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail_step(db_, rc);
    if (!on_row(row)) return;
  }
}

void SqliteConnection::batch(std::string_view sql) {
  KR_SEAM_POINT();
  std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite_error_text(db_, rc);
    sqlite3_free(err);
    if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_TRIGGER) fail(msg);
    throw DbFault(DbFaultKind::Other, msg, {}, busy(rc));
  }
  // A script may have changed the schema; cached statements re-prepare by
  // themselves, but dropping them keeps the cache from holding dead tables.
  if (text.find("DROP ") != std::string::npos || text.find("drop ") != std::string::npos) clear_statement_cache();
}

bool SqliteConnection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Every transaction takes the write lock at its start, whatever mode it
// names. A deferred transaction that reads and then writes cannot wait for
// another writer (a backup tool, a copy started by hand): SQLite fails it at
// once with "database is locked", half-way through a sale. An immediate one
// waits the busy timeout before it begins. The process holds one connection
// behind one lock, so reading under the write lock costs it nothing.
void SqliteConnection::begin(TxMode) { batch("BEGIN IMMEDIATE"); }

void SqliteConnection::commit() {
  batch("COMMIT");
  if (keeps_statistics_ && std::chrono::steady_clock::now() - optimized_at_ >= kOptimizeEvery) optimize();
}

void SqliteConnection::rollback() noexcept {
  if (sqlite3_get_autocommit(db_) != 0) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t SqliteConnection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace kr::db
