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
// only when no other thread waits for it (db/frame/writer_turn.h). On
// PostgreSQL those writes take none of it: they run on a connection of
// their own, one at a time, as another till's would, and meet the program's
// own writes only at the rows and keys both lock (in the one order every
// till takes them). The till's checkout then never waits for a phone's sale
// in progress, whatever its size. That connection is opened on first use;
// a failure other than a kr::Error inside it drops it (the next LAN write
// opens another) and poisons nothing.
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
// A new writing session on the same PostgreSQL database as `config`, or
// none when it is not one reached by URL (db/read/reader.cpp).
std::unique_ptr<Connection> open_side_writer(const ResolvedDbConfig& config);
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
    if (yielding_writes_open() && conn_ && conn_->dialect() == Dialect::Postgres) {
      std::unique_lock side(side_m_);
      if (!side_conn_) {
        try {
          side_conn_ = open_side_writer(config_);
        } catch (const Error&) {
          // No second session to be had (the server's cap): the writer's.
        }
      }
      if (side_conn_) return on_side(std::forward<F>(fn));
    }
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

  // While a hold is on, the LAN's writes (a YieldingWrites scope) do not
  // take this handle's writer, even when it is free (db/frame/writer_turn.h);
  // holds nest. Use YieldingWritesHeldBack.
  void hold_back_yielding_writes() { turn_.hold_back(); }
  void let_yielding_writes_pass() { turn_.let_pass(); }

  // Hands the connection back to its owner (a data move's target gives its
  // connection to the program once the move is done); the handle is unusable
  // afterwards. "Failed to lock db" when poisoned.
  std::unique_ptr<Connection> take_connection() {
    std::unique_lock lock(turn_);
    if (poisoned_.load()) fail("Failed to lock db");
    {
      std::unique_lock side(side_m_);
      side_conn_.reset();
    }
    return std::move(conn_);
  }

 private:
  // Under side_m_, with side_conn_ open.
  template <class F>
  auto on_side(F&& fn) -> std::invoke_result_t<F, Connection&> {
    if (poisoned_.load()) fail("Failed to lock db");
    try {
      return std::forward<F>(fn)(*side_conn_);
    } catch (const Error&) {
      // A refusal inside a transaction has rolled it back (Transaction);
      // a session left inside one is not used again.
      if (side_conn_->in_transaction()) side_conn_.reset();
      throw;
    } catch (...) {
      side_conn_.reset();
      throw;
    }
  }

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
  std::mutex side_m_;
  std::unique_ptr<Connection> side_conn_;
};

// Holds the LAN's writes back on `db` (none: nothing) for the scope's life,
// and keeps the handle alive meanwhile: the scope may outlive the program's
// use of it (a command that replaces the handle).
class YieldingWritesHeldBack {
 public:
  explicit YieldingWritesHeldBack(std::shared_ptr<DbState> db) : db_(std::move(db)) {
    if (db_) db_->hold_back_yielding_writes();
  }
  ~YieldingWritesHeldBack() {
    if (db_) db_->let_yielding_writes_pass();
  }
  YieldingWritesHeldBack(const YieldingWritesHeldBack&) = delete;
  YieldingWritesHeldBack& operator=(const YieldingWritesHeldBack&) = delete;

 private:
  std::shared_ptr<DbState> db_;
};

}  // namespace kr::db
