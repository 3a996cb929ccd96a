#include "db/read/reader.h"

#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/frame/pg_connection.h"
#include "db/open/connect_postgres.h"
#include "db/sync/sqlite_reader.h"
#include "db/frame/sqlite_connection.h"

namespace kr::db {

std::int64_t ReadOnlyConnection::execute(std::string_view, Params) { fail(std::string(kReadOnlyRefusal)); }
void ReadOnlyConnection::batch(std::string_view) { fail(std::string(kReadOnlyRefusal)); }
void ReadOnlyConnection::begin(TxMode) { fail(std::string(kReadOnlyRefusal)); }
void ReadOnlyConnection::commit() { fail(std::string(kReadOnlyRefusal)); }

namespace {

thread_local int reader_scope_depth = 0;

}  // namespace

bool reader_scope_open() noexcept { return reader_scope_depth > 0; }
ReaderScope::ReaderScope() noexcept { ++reader_scope_depth; }
ReaderScope::~ReaderScope() { --reader_scope_depth; }

namespace {

struct PgReaders {
  std::mutex m;
  std::condition_variable returned;
  std::string url;
  std::uint64_t generation = 0;  // a new address starts a new generation
  std::size_t open = 0;          // of this generation
  std::vector<std::unique_ptr<Connection>> idle;
};

PgReaders& pg_readers() {
  static PgReaders r;
  return r;
}

// Readers this thread holds: a thread that already holds one never waits for
// another, so a nested read cannot wait for itself.
thread_local int pg_readers_held = 0;

struct PgLease {
  std::unique_ptr<Connection> conn;
  std::uint64_t generation = 0;
};

// A reader of `generation` closed: its place in the pool is free again.
void drop_place(std::uint64_t generation) {
  auto& r = pg_readers();
  std::lock_guard lock(r.m);
  if (r.generation == generation) --r.open;
  r.returned.notify_one();
}

// A reader taken idle, checked outside the pool's lock: one whose session
// the server ended while it sat idle, or whose last COMMIT (sent unawaited)
// failed, is closed in place of serving (false), and the read takes another.
bool ready_or_dropped(PgLease& lease) {
  if (static_cast<PgConnection&>(*lease.conn).ready_for_next_use()) return true;
  lease.conn.reset();
  drop_place(lease.generation);
  return false;
}

PgLease take_pg(const std::string& url) {
  auto& r = pg_readers();
  std::unique_lock lock(r.m);
  if (r.url != url) {
    r.url = url;
    ++r.generation;
    r.open = 0;
    r.idle.clear();  // readers of an address no longer configured are closed
  }
  r.returned.wait(lock, [&] { return !r.idle.empty() || r.open < kMaxPgReaders || pg_readers_held > 0; });
  PgLease lease{nullptr, r.generation};
  if (!r.idle.empty()) {
    lease.conn = std::move(r.idle.back());
    r.idle.pop_back();
    lock.unlock();
    if (ready_or_dropped(lease)) return lease;
    return take_pg(url);
  }
  ++r.open;
  lock.unlock();
  try {
    lease.conn = connect_postgres(url);
  } catch (...) {
    drop_place(lease.generation);
    throw;
  }
  return lease;
}

// An idle reader of the pool that is ready to serve, taken without waiting
// for one to come back nor opening a new one; none when there is none.
std::optional<PgLease> take_idle_pg(const std::string& url) {
  auto& r = pg_readers();
  for (;;) {
    PgLease lease;
    {
      std::lock_guard lock(r.m);
      if (r.url != url || r.idle.empty()) return std::nullopt;
      lease.conn = std::move(r.idle.back());
      lease.generation = r.generation;
      r.idle.pop_back();
    }
    if (ready_or_dropped(lease)) return lease;
  }
}

// `keep`: the reader ended its read cleanly and may serve the next one.
void give_back_pg(PgLease lease, bool keep) {
  const auto* pg = dynamic_cast<const PgConnection*>(lease.conn.get());
  keep = keep && pg && PQstatus(pg->handle()) == CONNECTION_OK && !lease.conn->in_transaction();
  std::unique_ptr<Connection> closing;
  {
    auto& r = pg_readers();
    std::lock_guard lock(r.m);
    if (r.generation == lease.generation) {
      if (keep) {
        r.idle.push_back(std::move(lease.conn));
      } else {
        --r.open;
      }
    }
    closing = std::move(lease.conn);  // a reader not kept closes outside the lock
    r.returned.notify_one();
  }
}

// A reader of the pool held for one read: given back on every way out, kept
// for the next read only when `keep` was set.
struct HeldPgReader {
  PgLease lease;
  bool keep = false;
  explicit HeldPgReader(const std::string& url) : lease(take_pg(url)) { ++pg_readers_held; }
  explicit HeldPgReader(PgLease taken) : lease(std::move(taken)) { ++pg_readers_held; }
  ~HeldPgReader() {
    --pg_readers_held;
    give_back_pg(std::move(lease), keep);
  }
  HeldPgReader(const HeldPgReader&) = delete;
  HeldPgReader& operator=(const HeldPgReader&) = delete;
};

// One read inside one transaction: the whole reply is of one committed
// state. The reader is kept only when the read ended cleanly.
// On SQLite the transaction's two ends are kept prepared like any other
// statement, not parsed again for every read. On PostgreSQL the
// transaction's start goes out with its first statement, in one round trip.
constexpr std::string_view kPgReadBegin = "START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";

void begin_read(Connection& c, std::string_view begin) {
  if (auto* pg = dynamic_cast<PgConnection*>(&c)) pg->begin_with(begin);
  else c.execute(begin);
}

void commit_read(Connection& c) {
  if (auto* pg = dynamic_cast<PgConnection*>(&c)) pg->commit_read_unawaited();
  else c.execute("COMMIT");
}

void read_in_transaction(Connection& c, std::string_view begin, FunctionRef<void(Connection&)> fn) {
  begin_read(c, begin);
  try {
    ReadOnlyConnection ro(c);
    fn(ro);
  } catch (...) {
    c.rollback();
    throw;
  }
  commit_read(c);
}

// The reads of a OneReadTransaction scope: one reader of its handle, whose
// transaction begins with the first read and ends with the scope.
struct OneRead {
  DbState* db = nullptr;
  std::optional<SqliteReaderLease> lease;
  std::string pg_url;                 // set on a PostgreSQL handle
  std::unique_ptr<HeldPgReader> pg;   // its reader, once a read took it
  int depth = 0;  // reads in progress, nested ones included
};
thread_local OneRead* one_read = nullptr;

// The scope's reader and its transaction, opened by the first read; null
// when the handle has no reader of its own.
Connection* scope_connection(OneRead& scope) {
  if (!scope.pg_url.empty()) {
    if (!scope.pg) scope.pg = std::make_unique<HeldPgReader>(scope.pg_url);
    Connection& c = *scope.pg->lease.conn;
    if (!c.in_transaction()) begin_read(c, kPgReadBegin);
    return &c;
  }
  if (!scope.lease) scope.lease = SqliteReaderLease::take(*scope.db);
  if (!scope.lease) return nullptr;
  SqliteConnection& c = scope.lease->connection();
  if (!c.in_transaction()) c.execute("BEGIN");
  return &c;
}

// A read that failed ends the scope's transaction, as a read of its own
// would; a later read of the scope takes another reader.
void end_failed_scope(OneRead& scope, bool refused) noexcept {
  if (scope.pg) {
    Connection& c = *scope.pg->lease.conn;
    c.rollback();
    // A refused read leaves a usable connection; anything else drops it.
    scope.pg->keep = refused && !c.in_transaction();
    scope.pg.reset();
  }
  if (scope.lease) {
    scope.lease->discard();
    scope.lease.reset();
  }
}

// Runs `fn` in the scope's transaction; false when the handle has no reader
// file (the caller then reads as without the scope).
bool read_in_scope(OneRead& scope, FunctionRef<void(Connection&)> fn) {
  Connection* c = scope_connection(scope);
  if (!c) return false;
  ++scope.depth;
  try {
    ReadOnlyConnection ro(*c);
    fn(ro);
  } catch (const Error&) {
    if (--scope.depth == 0) end_failed_scope(scope, true);
    throw;
  } catch (...) {
    if (--scope.depth == 0) end_failed_scope(scope, false);
    throw;
  }
  --scope.depth;
  return true;
}

}  // namespace

OneReadTransaction::OneReadTransaction(DbState& db) {
  if (one_read) return;
  std::string url;
  if (db.dialect() != Dialect::Sqlite) {
    const auto* pg = std::get_if<PostgresTarget>(&db.config().target);
    if (!pg || pg->url.empty()) return;
    url = pg->url;
  }
  owned_ = new OneRead{&db, std::nullopt, std::move(url), nullptr, 0};
  one_read = static_cast<OneRead*>(owned_);
}

bool OneReadTransaction::hold_idle_reader() {
  auto* scope = static_cast<OneRead*>(owned_);
  if (!scope || scope->pg_url.empty()) return false;
  if (scope->pg) return true;
  auto lease = take_idle_pg(scope->pg_url);
  if (!lease) return false;
  scope->pg = std::make_unique<HeldPgReader>(std::move(*lease));
  return true;
}

OneReadTransaction::~OneReadTransaction() {
  if (!owned_) return;
  auto* scope = static_cast<OneRead*>(owned_);
  one_read = nullptr;
  if (scope->pg) {
    Connection& c = *scope->pg->lease.conn;
    try {
      if (c.in_transaction()) commit_read(c);
      scope->pg->keep = true;
    } catch (...) {
      c.rollback();
    }
  }
  if (scope->lease) {
    SqliteConnection& c = scope->lease->connection();
    try {
      if (c.in_transaction()) c.execute("COMMIT");
    } catch (...) {
      scope->lease->discard();
    }
  }
  delete scope;
}

void prime_reader(DbState& db) noexcept {
  if (db.dialect() != Dialect::Sqlite) return;
  try {
    with_sqlite_reader(db, [](SqliteConnection& c) { c.exists("SELECT 1 FROM sqlite_schema LIMIT 1"); });
  } catch (...) {
  }
}

void with_pg_reader_session(const std::string& url, FunctionRef<void(PgConnection&)> fn) {
  HeldPgReader reader(url);
  auto* pg = dynamic_cast<PgConnection*>(reader.lease.conn.get());
  if (!pg) fail("not a PostgreSQL session");
  pg->batch(kPgReadBegin);
  fn(*pg);
  pg->batch("COMMIT");
  reader.keep = true;
}

std::unique_ptr<Connection> open_side_writer(const ResolvedDbConfig& config) {
  const auto* pg = std::get_if<PostgresTarget>(&config.target);
  if (!pg || pg->url.empty()) return nullptr;
  return connect_postgres(pg->url);
}

void with_reader(DbState& db, FunctionRef<void(Connection&)> fn) {
  if (db.poisoned()) fail("Failed to lock db");
  if (one_read && one_read->db == &db && read_in_scope(*one_read, fn)) return;
  if (db.dialect() == Dialect::Sqlite) {
    // SqliteConnection::begin takes the write lock; a reader begins deferred.
    const bool read = with_sqlite_reader(db, [&](SqliteConnection& c) { read_in_transaction(c, "BEGIN", fn); });
    if (read) return;
  } else if (const auto* pg = std::get_if<PostgresTarget>(&db.config().target); pg && !pg->url.empty()) {
    HeldPgReader reader(pg->url);
    try {
      read_in_transaction(*reader.lease.conn, kPgReadBegin, fn);
    } catch (const Error&) {
      // A refused read leaves a usable connection; anything else drops it.
      reader.keep = !reader.lease.conn->in_transaction();
      throw;
    }
    reader.keep = true;
    return;
  }
  db.run_writer([&](Connection& c) {
    ReadOnlyConnection ro(c);
    fn(ro);
  });
}

}  // namespace kr::db
