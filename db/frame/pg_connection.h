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

class PgConnection final : public Connection {
 public:
  // Connects; a failure reads "error connecting to server: " + the cause.
  static std::unique_ptr<PgConnection> connect(const std::string& url);
  ~PgConnection() override;

  using Connection::execute;
  using Connection::query;
  Dialect dialect() const override { return Dialect::Postgres; }
  std::int64_t execute(std::string_view sql, Params params) override;
  void query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) override;
  void batch(std::string_view sql) override;
  bool in_transaction() const override;
  void begin(TxMode mode) override;
  void commit() override;
  void rollback() noexcept override;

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
  Result run(std::string_view sql, Params params);
  [[noreturn]] void fail_from(pg_result* res);

  pg_conn* conn_;
  std::unordered_map<std::string, Prepared> cache_;
  std::uint64_t next_name_ = 0;
};

}  // namespace kr::db
