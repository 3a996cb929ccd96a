#pragma once
// A synchronous PostgreSQL connection (libpq). Statements are prepared once
// per connection and kept by their text; each parameter is checked against
// the type the server gives it, so a writer passes every value in the type of
// its column.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/frame/connection.h"

struct pg_conn;

namespace kr::db {

// How long a connection may take to be established when the text names no
// connect_timeout of its own (a member's address names the same).
inline constexpr const char* kDefaultConnectTimeoutSeconds = "10";

class PgConnection final : public Connection {
 public:
  // Connects; a failure reads "error connecting to server: " + the cause.
  // Gives up after kDefaultConnectTimeoutSeconds unless `url` says otherwise.
  static std::unique_ptr<PgConnection> connect(const std::string& url);
  ~PgConnection() override;

  using Connection::execute;
  using Connection::query;
  Dialect dialect() const override { return Dialect::Postgres; }
  using Connection::execute_later;
  std::int64_t execute(std::string_view sql, Params params) override;
  void query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) override;
  void execute_later(std::string_view sql, Params params) override;
  void query_all(std::span<const Step> steps) override;
  void query_later(std::string_view sql, Params params, std::function<void(const Row&)> on_row) override;
  void batch(std::string_view sql) override;
  bool in_transaction() const override;
  void begin(TxMode mode) override;
  // A transaction opened by `text` (a BEGIN or START TRANSACTION with its
  // options), sent with its first statement in one round trip as begin()'s.
  void begin_with(std::string_view text);
  void commit() override;
  // Ends a read-only transaction without waiting for the server's answer:
  // the COMMIT is sent in a pipeline of its own, and its answer is read by
  // whatever next uses the connection, in the same round trip as that
  // use's own statements when they go out together. A read gives nothing
  // back at its commit, so a reader need not hold its connection for that
  // round trip; the server still ends the transaction, and its snapshot, as
  // soon as it reads it.
  void commit_read_unawaited();
  // Reads the answer of a COMMIT sent by commit_read_unawaited, if any;
  // false when it failed, the connection then being of no further use.
  bool settle() noexcept;
  // Whether the connection can serve again, read without waiting: false
  // when the server ended its session meanwhile, or the COMMIT's answer,
  // already come, failed; a COMMIT still on its way is left for the next
  // use to read.
  bool ready_for_next_use() noexcept;
  void rollback() noexcept override;

  // The libpq connection, for what this interface cannot say (COPY,
  // notifications): the statements waiting to go out, a transaction's BEGIN
  // among them, are sent first, so that what is done on it comes after them.
  pg_conn* handle();
  // The same without sending anything, to look at its state.
  pg_conn* handle() const { return conn_; }
  void clear_statement_cache();

 private:
  explicit PgConnection(pg_conn* c) : conn_(c) {}
  struct Prepared {
    std::string name;
    std::vector<unsigned> param_types;
  };
  const Prepared& prepare(std::string_view sql);
  struct ResultDeleter {
    void operator()(pg_result* r) const;
  };
  using Result = std::unique_ptr<pg_result, ResultDeleter>;
  // A prepared statement with its values, held until it is sent; a statement
  // without a name is sent as `text` with no parameters.
  struct Bound {
    std::string name;
    std::string text;
    std::vector<std::string> data;
    std::vector<char> null;
    std::vector<int> formats;
    std::function<void(const Row&)> on_row;  // a query_later's
  };
  Bound bind(std::string_view sql, Params params);
  Result run(std::string_view sql, Params params);
  // Sends the statements kept by execute_later, then `tail`, in one pipeline
  // and returns the results of `tail`; the first failure is thrown once every
  // result is read.
  std::vector<Result> send_together(std::vector<Bound> tail);
  [[noreturn]] void fail_from(pg_result* res);
  // Whether the open transaction's BEGIN waits for its first statement.
  bool begin_unsent() const;
  // settle(), throwing the failure of the COMMIT it read.
  void settle_or_fail();
  // Reads a pending COMMIT's answer and its sync, leaving the pipeline on.
  bool read_commit_ahead() noexcept;

  pg_conn* conn_;
  std::vector<Bound> later_;
  bool commit_in_flight_ = false;
  std::unordered_map<std::string, Prepared> cache_;
  std::uint64_t next_name_ = 0;
};

}  // namespace kr::db
