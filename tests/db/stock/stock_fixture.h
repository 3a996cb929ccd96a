#pragma once
// A database of either dialect opened as the program opens it, with small
// writers of products and batches and the stock invariant: every layer
// holds 0 ≤ remaining ≤ initial, and a product's layers add up to
// max(stock, 0) within 1e-4.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "tests/support/dialects.h"

namespace kr::test {

struct BatchRow {
  std::int64_t id;
  double initial;
  double remaining;
  double unit_cost;
  std::string buying_mode;
  std::string created_at;
};

class StockTest : public DialectTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  db::DbState& db() { return *db_; }
  void add_product(const std::string& id, double stock = 0, double cost = 0, double price = 0,
                   const std::string& type = "stock", const std::string& name = "");
  // A layer written directly, as an older version or another writer left it.
  std::int64_t add_batch(const std::string& product, double initial, double remaining, double unit_cost,
                         const std::string& created_at, const std::string& mode = "unit");
  double stock(const std::string& product);
  double cost(const std::string& product);
  std::vector<BatchRow> batches(const std::string& product);  // by id
  std::vector<double> remaining(const std::string& product);  // by id
  std::int64_t count(const std::string& sql);
  // Checks the invariant on every product of the database.
  void expect_stock_invariant();
  // Runs fn inside one transaction on the handle's connection.
  void in_tx(const std::function<void(db::Connection&)>& fn);

  std::unique_ptr<db::DbState> db_;
};

std::string error_text(const std::function<void()>& fn);

}  // namespace kr::test
