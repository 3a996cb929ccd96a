#pragma once
// Reads beside writes. A command or route that only reads runs on a reader
// connection instead of the writer's: on SQLite a read-only connection to the
// same file (WAL: it sees the last commit and never waits for a writer), on
// PostgreSQL a connection of a small pool inside a READ ONLY, REPEATABLE READ
// transaction. Either way the whole read sees one committed state, and a
// till's sale never queues behind a phone pulling the catalogue.
//
// The reader refuses every write with "read-only connection", whatever the
// statement, so a read that starts writing fails its tests at once. A failed
// read never poisons the writer; a poisoned writer still refuses readers
// ("Failed to lock db"), as it did when they ran under its lock.
//
// A handle with no file or address of its own (a memory database, a test
// handle without configuration) reads under the writer's lock instead.
//
// A command or route that only reads (the command and route tables say which)
// runs inside a ReaderScope: every `DbState::run` and `transact` of its body
// then reads on a reader as `read_only` does, so the whole body stays off the
// writer's lock and any write it attempts fails with "read-only connection".
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"

namespace kr::db {

class PgConnection;

inline constexpr std::string_view kReadOnlyRefusal = "read-only connection";

// The PostgreSQL readers of the shop's address. Screens and phones reading
// side by side each take one; at most kMaxPgReaders are open at once, so
// twenty phones pulling the catalogue never take twenty sessions of the
// shop's server (eight tills share its connections), and a reader beyond them
// waits for one to come back.
inline constexpr std::size_t kMaxPgReaders = 6;

// Runs `fn` on a reader of `db` (see above).
void with_reader(DbState& db, FunctionRef<void(Connection&)> fn);

// Runs `fn` on a session of the PostgreSQL readers of `url`, inside the
// reader's READ ONLY, REPEATABLE READ transaction, for a long read that needs
// the session itself (a COPY). A session that served a read before has the
// shop's catalogue in its caches, which a new one reads first. The session
// goes back to the pool only when `fn` returned and the transaction
// committed; after any failure it is closed, since a failed COPY can leave it
// in the middle of its copy.
void with_pg_reader_session(const std::string& url, FunctionRef<void(PgConnection&)> fn);

// Opens a reader of a SQLite shop ahead of its first read (a fresh reader
// reads the whole schema first); nothing for other handles. A failure is
// left for the first read to meet.
void prime_reader(DbState& db) noexcept;

// Marks the calling thread as running a command or route that only reads,
// for the scope's life. Scopes nest.
class ReaderScope {
 public:
  ReaderScope() noexcept;
  ~ReaderScope();
  ReaderScope(const ReaderScope&) = delete;
  ReaderScope& operator=(const ReaderScope&) = delete;
};

// Inside its scope, the reads of this thread on `db` share one reader and
// one read transaction, begun by the first read and committed when the scope
// ends: a request that checks its caller and then reads its answer pays for
// one transaction, not one per read, and sees one committed state
// throughout. SQLite handles and PostgreSQL ones (whose reader of the pool
// is then held for the scope; elsewhere reads go as without it); the first
// scope of a thread is the one in force. Meant for short reads: the
// transaction is held for the scope's whole life.
class OneReadTransaction {
 public:
  explicit OneReadTransaction(DbState& db);
  ~OneReadTransaction();
  // On a PostgreSQL handle, takes the scope's reader now when one of the
  // pool sits idle and ready, never waiting for one nor opening one: true
  // when the scope holds it. For a caller that must not block for long (an
  // I/O thread), which otherwise hands the read on. False on other handles
  // and on a scope that is not the one in force.
  bool hold_idle_reader();
  OneReadTransaction(const OneReadTransaction&) = delete;
  OneReadTransaction& operator=(const OneReadTransaction&) = delete;

 private:
  void* owned_ = nullptr;
};

template <class F>
auto read_only(DbState& db, F&& fn) -> std::invoke_result_t<F, Connection&> {
  using R = std::invoke_result_t<F, Connection&>;
  if constexpr (std::is_void_v<R>) {
    with_reader(db, [&](Connection& c) { fn(c); });
  } else {
    std::optional<R> out;
    with_reader(db, [&](Connection& c) { out.emplace(fn(c)); });
    return std::move(*out);
  }
}

// A connection that passes reads through and refuses every write and
// transaction control with "read-only connection".
class ReadOnlyConnection final : public Connection {
 public:
  explicit ReadOnlyConnection(Connection& inner) : inner_(inner) {}
  using Connection::execute;
  using Connection::query;
  Dialect dialect() const override { return inner_.dialect(); }
  std::int64_t execute(std::string_view, Params) override;
  void query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) override {
    inner_.query(sql, params, on_row);
  }
  void query_all(std::span<const Step> steps) override { inner_.query_all(steps); }
  void query_later(std::string_view sql, Params params, std::function<void(const Row&)> on_row) override {
    inner_.query_later(sql, params, std::move(on_row));
  }
  void batch(std::string_view) override;
  bool in_transaction() const override { return inner_.in_transaction(); }
  void begin(TxMode) override;
  void commit() override;
  void rollback() noexcept override {}

 private:
  Connection& inner_;
};

}  // namespace kr::db
