// Two tills drawing on the same products of one PostgreSQL database at once:
// every transaction locks its products first, in id order, so no draw is
// lost and crossing orders ([A, B] against [B, A]) never deadlock.
#include <gtest/gtest.h>

#include <thread>

#include "db/open/open_database.h"
#include "db/stock/fifo_consume.h"
#include "db/stock/stock_locks.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

double one_real(db::Connection& c, const std::string& sql) {
  return c.one(sql, {}, [](const db::Row& r) { return r.real(0); });
}

// The error of taking the product's row lock without waiting; empty when
// the row was free.
std::string error_text_of(db::Connection& c, const std::string& id) {
  try {
    db::Transaction tx(c);
    c.each("SELECT id FROM products WHERE id = $1 FOR UPDATE NOWAIT", {id}, [](const db::Row&) {});
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(StockConcurrency, TwoTillsDrawingCrosswiseLoseNothing) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  const db::DatabaseTarget target = db::PostgresTarget{pg.url()};
  auto setup = db::open_database(target);
  setup->batch(
      "INSERT INTO products (id, name, stock, cost) VALUES ('A', 'A', 200, 1), ('B', 'B', 200, 1);"
      "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) VALUES "
      "('A', 100, 100, 1, '2024-01-01T00:00:00.000Z'), ('A', 100, 100, 2, '2024-02-01T00:00:00.000Z'),"
      "('B', 100, 100, 1, '2024-01-01T00:00:00.000Z'), ('B', 100, 100, 2, '2024-02-01T00:00:00.000Z');");

  constexpr int kRounds = 60;
  // Connections are opened before the tills start: opening runs the schema
  // script, which is not what is measured here.
  auto c1 = db::open_database(target);
  auto c2 = db::open_database(target);
  auto till = [&](db::Connection* c, std::vector<std::string> order, std::string* error) {
    try {
      for (int i = 0; i < kRounds; ++i) {
        db::Transaction tx(*c);
        stock::lock_products_for_stock(*c, order);
        for (const auto& id : order) stock::batches_consume_fifo(*c, id, 1.5);
        tx.commit();
      }
    } catch (const Error& e) {
      *error = e.what();
    }
  };
  std::string e1, e2;
  std::thread t1(till, c1.get(), std::vector<std::string>{"A", "B"}, &e1);
  std::thread t2(till, c2.get(), std::vector<std::string>{"B", "A"}, &e2);
  t1.join();
  t2.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  for (const char* id : {"A", "B"}) {
    SCOPED_TRACE(id);
    const double stock = one_real(*setup, std::string("SELECT stock FROM products WHERE id = '") + id + "'");
    const double layers =
        one_real(*setup, std::string("SELECT SUM(remaining_quantity) FROM inventory_batches WHERE product_id = '") + id + "'");
    EXPECT_DOUBLE_EQ(stock, 200 - 2 * kRounds * 1.5);
    EXPECT_NEAR(layers, stock, 1e-9);
  }
}

// Ids travel as one array parameter: quotes, backslashes, commas and braces
// must reach the server intact, and every named row must end up locked.
TEST(StockConcurrency, LocksExactlyTheNamedProducts) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  const db::DatabaseTarget target = db::PostgresTarget{pg.url()};
  auto a = db::open_database(target);
  auto b = db::open_database(target);
  const std::vector<std::string> odd = {"q\"uote", "back\\slash", "com,ma", "{brace}", "NULL", "plain"};
  for (const auto& id : odd) a->execute("INSERT INTO products (id, name) VALUES ($1, 'x')", {id});
  a->execute("INSERT INTO products (id, name) VALUES ('free', 'x')");
  db::Transaction tx(*a);
  stock::lock_products_for_stock(*a, {odd[3], odd[0], odd[1], odd[2], odd[4], odd[5], odd[0]});
  for (const auto& id : odd) {
    SCOPED_TRACE(id);
    EXPECT_NE(error_text_of(*b, id), "");
  }
  EXPECT_EQ(error_text_of(*b, "free"), "");
}

}  // namespace
}  // namespace kr::test
