// Two tills of one PostgreSQL database correcting the same article at once:
// the last units go once, the level and the layers agree afterwards, and a
// correction sent again from both tills under one request id moves stock
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/open/open_database.h"
#include "db/stock/stock_adjust.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

// Twenty attempts compete for 12 units, so whichever way the two threads interleave, 12 must
// succeed and 8 must be refused. A lost update would show as more than 12 successes or as a stock
// that disagrees with the layers.
TEST(StockAdjustConcurrency, TwoTillsTakingTheLastUnitsTakeThemOnce) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto setup = open_till(pg.url());
  setup->run([](db::Connection& c) {
    c.batch("INSERT INTO products (id, name, stock, cost) VALUES ('A', 'A', 12, 1.5);"
            "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
            "VALUES ('A', 5, 5, 1, '2024-01-01T00:00:00.000Z'), ('A', 7, 7, 2, '2024-02-01T00:00:00.000Z');");
  });
  auto t1 = open_till(pg.url());
  auto t2 = open_till(pg.url());
  std::atomic<int> done{0}, refused{0};
  std::string other1, other2;
  // Each thread gets its own handle and its own string for unexpected errors. The counters are
  // shared by both threads, hence atomic.
  auto take = [&](db::DbState* db, std::string* other) {
    for (int i = 0; i < 10; ++i) {
      try {
        stock::adjust_stock(*db, "A", -1, "Casse", std::nullopt, "u", "U");
        ++done;
      } catch (const Error& e) {
        // A shortage is recognised by the start of its message, "Only ". Another error, such as a
        // deadlock or a busy database, lands in the string that must stay empty.
        if (std::string_view(e.what()).starts_with("Only ")) ++refused;
        else *other = e.what();
      }
    }
  };
  std::thread a(take, t1.get(), &other1);
  std::thread b(take, t2.get(), &other2);
  a.join();
  b.join();
  EXPECT_EQ(other1, "");
  EXPECT_EQ(other2, "");
  EXPECT_EQ(done.load(), 12);
  EXPECT_EQ(refused.load(), 8);
  EXPECT_NEAR(one_real(*setup, "SELECT stock FROM products WHERE id = 'A'"), 0, 1e-9);
  EXPECT_NEAR(one_real(*setup, "SELECT SUM(remaining_quantity) FROM inventory_batches WHERE product_id = 'A'"), 0, 1e-9);
  // The corrections took the layers oldest first: their value is the layers'.
  EXPECT_NEAR(one_real(*setup, "SELECT SUM(cost_value) FROM stock_adjustments WHERE product_id = 'A'"), 5 + 14, 1e-9);
}

TEST(StockAdjustConcurrency, OneRequestSentFromTwoTillsMovesStockOnce) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto setup = open_till(pg.url());
  setup->run([](db::Connection& c) { c.batch("INSERT INTO products (id, name, stock, cost) VALUES ('A', 'A', 3, 2);"); });
  for (int round = 0; round < 8; ++round) {
    auto t1 = open_till(pg.url());
    auto t2 = open_till(pg.url());
    const std::string request = "req-" + std::to_string(round);
    stock::StockMovement m1, m2;
    std::string e1, e2;
    auto send = [&](db::DbState* db, stock::StockMovement* m, std::string* e) {
      try {
        *m = stock::adjust_stock(*db, "A", 1, "Trouvé", std::nullopt, "u", "U", std::nullopt, request);
      } catch (const Error& x) {
        *e = x.what();
      }
    };
    std::thread a(send, t1.get(), &m1, &e1);
    std::thread b(send, t2.get(), &m2, &e2);
    a.join();
    b.join();
    // Stop here on an error: both movements would be left default-built and their equal ids would
    // prove nothing.
    ASSERT_EQ(e1, "");
    ASSERT_EQ(e2, "");
    // The till that comes second gets the first one's movement back as its reply, not a refusal.
    EXPECT_EQ(m1.id, m2.id);
  }
  // 3 units plus one for each of 8 rounds make 11; a request applied twice would push this to 12
  // or more.
  EXPECT_NEAR(one_real(*setup, "SELECT stock FROM products WHERE id = 'A'"), 11, 1e-9);
  EXPECT_NEAR(one_real(*setup, "SELECT CAST(COUNT(*) AS DOUBLE PRECISION) FROM stock_adjustments"), 8, 1e-9);
}

}  // namespace
}  // namespace kr::test
