#pragma once
// One database connection in one of two dialects. Every database function of
// the system runs its statements through this interface, under the lock of
// DbState. Failures throw kr::Error with the dialect's text.
//
// Statement texts: SQLite numbers parameters ?1, ?2...; PostgreSQL $1, $2....
// `render` turns a template with {p1}, {p2}... (and {ts}, which is parameter 1)
// into the dialect's text (`RenderedSql` keeps both renderings of a hot
// statement); `pick` chooses between two literal texts.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/frame/function_ref.h"
#include "db/frame/row.h"
#include "db/frame/value.h"

namespace kr::db {

enum class Dialect { Sqlite, Postgres };

enum class TxMode { Deferred, Immediate };

using Params = std::span<const Value>;

std::string render_sql(Dialect d, std::string_view tmpl);

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;
  bool is_sqlite() const { return dialect() == Dialect::Sqlite; }
  bool is_postgres() const { return dialect() == Dialect::Postgres; }

  // Runs one statement that yields no rows; returns the number of rows changed.
  virtual std::int64_t execute(std::string_view sql, Params params) = 0;
  // Runs one statement and calls `on_row` for each row in order; `on_row`
  // returns false to stop early.
  virtual void query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) = 0;
  // Runs a text of several statements without parameters (scripts,
  // transaction control).
  virtual void batch(std::string_view sql) = 0;
  // Whether a transaction is open on this connection.
  virtual bool in_transaction() const = 0;

  // Runs one statement that yields no rows and whose count nobody reads.
  // Inside a transaction on PostgreSQL it goes out with the transaction's
  // next statement (or its commit) in one round trip, and a failure of it is
  // thrown there: the transaction fails as a whole either way. Elsewhere it
  // runs at once.
  virtual void execute_later(std::string_view sql, Params params) { execute(sql, params); }
  void execute_later(std::string_view sql, std::initializer_list<Value> params) {
    execute_later(sql, Params(params.begin(), params.size()));
  }
  void execute_later(std::string_view sql, const std::vector<Value>& params) {
    execute_later(sql, Params(params.data(), params.size()));
  }

  // Runs one query whose rows nobody needs before the transaction's next
  // statement. Inside a transaction on PostgreSQL it goes out with that
  // statement (or the commit) in one round trip, and `on_row` is called with
  // each of its rows when their answer comes back; when the transaction ends
  // without sending it (rolled back) or it fails, `on_row` is never called.
  // Elsewhere it runs at once.
  virtual void query_later(std::string_view sql, Params params, std::function<void(const Row&)> on_row) {
    query(sql, params, [&](const Row& r) {
      on_row(r);
      return true;
    });
  }

  // Statements run in order, each on its own as `query` runs it (on
  // PostgreSQL each sees what was committed before it started, so a read
  // placed after a lock sees what the lock's holder committed), sent
  // together in one round trip where the dialect can. Every step's rows go
  // to its `on_row`, which returns false to skip the rest of its rows.
  struct Step {
    std::string_view sql;
    Params params;
    FunctionRef<bool(const Row&)> on_row;
  };
  virtual void query_all(std::span<const Step> steps) {
    for (const Step& s : steps) query(s.sql, s.params, s.on_row);
  }

  virtual void begin(TxMode mode) = 0;
  virtual void commit() = 0;
  // Rolls back when a transaction is open; does nothing otherwise and never
  // throws.
  virtual void rollback() noexcept = 0;

  // Helpers over the primitives above.
  std::string render(std::string_view tmpl) const { return render_sql(dialect(), tmpl); }
  std::string_view pick(std::string_view sqlite_sql, std::string_view pg_sql) const {
    return is_sqlite() ? sqlite_sql : pg_sql;
  }

  std::int64_t execute(std::string_view sql, std::initializer_list<Value> params = {}) {
    return execute(sql, Params(params.begin(), params.size()));
  }
  std::int64_t execute(std::string_view sql, const std::vector<Value>& params) {
    return execute(sql, Params(params.data(), params.size()));
  }

  template <class F>
  void each(std::string_view sql, Params params, F&& fn) {
    query(sql, params, [&](const Row& r) {
      fn(r);
      return true;
    });
  }
  template <class F>
  void each(std::string_view sql, std::initializer_list<Value> params, F&& fn) {
    each(sql, Params(params.begin(), params.size()), std::forward<F>(fn));
  }

  // Every row read with `read`; the first row that fails fails the whole list.
  template <class F>
  auto list(std::string_view sql, Params params, F&& read) -> std::vector<decltype(read(std::declval<const Row&>()))> {
    std::vector<decltype(read(std::declval<const Row&>()))> out;
    query(sql, params, [&](const Row& r) {
      out.push_back(read(r));
      return true;
    });
    return out;
  }
  template <class F>
  auto list(std::string_view sql, std::initializer_list<Value> params, F&& read) {
    return list(sql, Params(params.begin(), params.size()), std::forward<F>(read));
  }
  template <class F>
  auto list(std::string_view sql, const std::vector<Value>& params, F&& read) {
    return list(sql, Params(params.data(), params.size()), std::forward<F>(read));
  }

  // No row gives nullopt. SQLite reads the first row; PostgreSQL fails with
  // "query returned an unexpected number of rows" when there are several.
  template <class F>
  auto optional(std::string_view sql, Params params, F&& read) -> std::optional<decltype(read(std::declval<const Row&>()))> {
    std::optional<decltype(read(std::declval<const Row&>()))> out;
    const bool pg = is_postgres();
    bool too_many = false;
    query(sql, params, [&](const Row& r) {
      if (out) {
        too_many = true;
        return false;
      }
      out.emplace(read(r));
      return pg;  // SQLite stops at the first row
    });
    if (too_many) fail("query returned an unexpected number of rows");
    return out;
  }
  template <class F>
  auto optional(std::string_view sql, std::initializer_list<Value> params, F&& read) {
    return optional(sql, Params(params.begin(), params.size()), std::forward<F>(read));
  }
  template <class F>
  auto optional(std::string_view sql, const std::vector<Value>& params, F&& read) {
    return optional(sql, Params(params.data(), params.size()), std::forward<F>(read));
  }

  // Exactly one row: no row fails with "Query returned no rows" on SQLite and
  // "query returned an unexpected number of rows" on PostgreSQL.
  template <class F>
  auto one(std::string_view sql, Params params, F&& read) {
    auto r = optional(sql, params, std::forward<F>(read));
    if (!r) fail(is_sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows");
    return std::move(*r);
  }
  template <class F>
  auto one(std::string_view sql, std::initializer_list<Value> params, F&& read) {
    return one(sql, Params(params.begin(), params.size()), std::forward<F>(read));
  }
  template <class F>
  auto one(std::string_view sql, const std::vector<Value>& params, F&& read) {
    return one(sql, Params(params.data(), params.size()), std::forward<F>(read));
  }

  // Whether the statement yields at least one row.
  bool exists(std::string_view sql, std::initializer_list<Value> params = {}) {
    bool found = false;
    query(sql, Params(params.begin(), params.size()), [&](const Row&) {
      found = true;
      return false;
    });
    return found;
  }
};

// A template rendered once for each dialect: for a statement run so often
// (on every request, every sale) that rendering it each time shows.
class RenderedSql {
 public:
  explicit RenderedSql(std::string_view tmpl)
      : sqlite_(render_sql(Dialect::Sqlite, tmpl)), pg_(render_sql(Dialect::Postgres, tmpl)) {}
  const std::string& in(const Connection& c) const { return c.is_sqlite() ? sqlite_ : pg_; }

 private:
  std::string sqlite_;
  std::string pg_;
};

// One transaction, rolled back on unwind unless committed.
class Transaction {
 public:
  Transaction(Connection& c, TxMode mode = TxMode::Deferred) : c_(c) { c_.begin(mode); }
  ~Transaction() {
    if (!done_) c_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit() {
    done_ = true;
    try {
      c_.commit();
    } catch (...) {
      c_.rollback();
      throw;
    }
  }
  Connection& conn() { return c_; }
  Connection* operator->() { return &c_; }

 private:
  Connection& c_;
  bool done_ = false;
};

}  // namespace kr::db
