#pragma once
// The process's one database handle: the resolved configuration and a mutex
// around the single writing connection. Every database operation runs inside
// `run` (or `transact`); writes run one at a time for the whole process.
//
// Reads beside writes: while a command or route that only reads runs on a
// thread (a ReaderScope is open, db/read/reader.h), `run` and `transact` run
// on a reader connection instead of the writer's, never taking its lock; a
// write there fails with "read-only connection".
//
// A thread inside a YieldingWrites scope (the LAN's writes) takes the lock
// only when no other thread waits for it (db/frame/writer_turn.h).
//
// The lock carries a poisoned mark: when a holder ends abnormally (anything
// other than a kr::Error escapes), the mark is set and never cleared; from
// then on every call fails with "Failed to lock db" and runs nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "db/config/types.h"
#include "db/error.h"
#include "db/frame/connection.h"
#include "db/frame/function_ref.h"
#include "db/frame/writer_turn.h"

namespace kr::db {

class DbState;

// Whether a ReaderScope is open on the calling thread (db/read/reader.h).
bool reader_scope_open() noexcept;
// Runs `fn` on a reader of `db` (db/read/reader.h: with_reader).
void with_reader(DbState& db, FunctionRef<void(Connection&)> fn);

class DbState {
 public:
  DbState(ResolvedDbConfig config, std::unique_ptr<Connection> conn)
      : config_(std::move(config)), conn_(std::move(conn)) {}

  const ResolvedDbConfig& config() const { return config_; }
  Dialect dialect() const { return conn_->dialect(); }
  bool poisoned() const { return poisoned_.load(); }
  // Tells handles apart for the whole process (an address can be reused).
  std::uint64_t serial() const { return serial_; }

  // Runs `fn(Connection&)` under the lock (on a reader inside a ReaderScope).
  template <class F>
  auto run(F&& fn) -> std::invoke_result_t<F, Connection&> {
    if (reader_scope_open()) return on_reader(std::forward<F>(fn));
    return run_writer(std::forward<F>(fn));
  }

  // Runs `fn(Connection&)` on the writer's connection under the lock,
  // whatever scope the thread is in.
  template <class F>
  auto run_writer(F&& fn) -> std::invoke_result_t<F, Connection&> {
    std::unique_lock lock(turn_);
    if (poisoned_.load()) fail("Failed to lock db");
    try {
      return std::forward<F>(fn)(*conn_);
    } catch (const Error&) {
      throw;
    } catch (...) {
      poisoned_.store(true);
      conn_->rollback();
      throw;
    }
  }

  // Runs `fn(Connection&)` under the lock inside one transaction, committed
  // when `fn` returns and rolled back when it throws. Inside a ReaderScope the
  // reader's own transaction is that one transaction.
  template <class F>
  auto transact(TxMode mode, F&& fn) -> std::invoke_result_t<F, Connection&> {
    if (reader_scope_open()) return on_reader(std::forward<F>(fn));
    return run_writer([&](Connection& c) -> std::invoke_result_t<F, Connection&> {
      Transaction tx(c, mode);
      if constexpr (std::is_void_v<std::invoke_result_t<F, Connection&>>) {
        fn(c);
        tx.commit();
      } else {
        auto out = fn(c);
        tx.commit();
        return out;
      }
    });
  }
  template <class F>
  auto transact(F&& fn) {
    return transact(TxMode::Deferred, std::forward<F>(fn));
  }

  // Hands the connection back to its owner (a data move's target gives its
  // connection to the program once the move is done); the handle is unusable
  // afterwards. "Failed to lock db" when poisoned.
  std::unique_ptr<Connection> take_connection() {
    std::unique_lock lock(turn_);
    if (poisoned_.load()) fail("Failed to lock db");
    return std::move(conn_);
  }

 private:
  template <class F>
  auto on_reader(F&& fn) -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    if constexpr (std::is_void_v<R>) {
      with_reader(*this, [&](Connection& c) { fn(c); });
    } else {
      std::optional<R> out;
      with_reader(*this, [&](Connection& c) { out.emplace(fn(c)); });
      return std::move(*out);
    }
  }

  ResolvedDbConfig config_;
  WriterTurn turn_;
  std::atomic<bool> poisoned_{false};
  std::uint64_t serial_ = [] {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
  }();
  std::unique_ptr<Connection> conn_;
};

}  // namespace kr::db
