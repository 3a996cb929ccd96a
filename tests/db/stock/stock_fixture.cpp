/*
 * Opens a database of the tested dialect behind a DbState handle and gives the stock tests short
 * SQL writers and readers on it. The set-up builds the handle after the base class has prepared
 * the dialect, and the tear-down drops it; between the two, the helpers share that one handle. The
 * writers store products and layers independently, so a test has to keep their figures in
 * agreement itself. The invariant check then reads both back and compares them.
 */
#include "tests/db/stock/stock_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "db/open/open_database.h"

namespace kr::test {

void StockTest::SetUp() {
  DialectTest::SetUp();
  // A skip or a fatal failure in the base set-up returns from that function alone, so it has to be
  // tested here. The handle then stays null, which derived fixtures check before using it.
  if (IsSkipped() || HasFatalFailure()) return;
  conn_.reset();
  db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                       : db::DatabaseTarget(db::PostgresTarget{pg_url()});
  db_ = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
}

void StockTest::TearDown() { db_.reset(); }

void StockTest::add_product(const std::string& id, double stock, double cost, double price, const std::string& type,
                            const std::string& name) {
  db().run([&](db::Connection& c) {
    // An empty name becomes "Article " plus the id, the form that expected messages such as
    // "Article X: ..." rely on.
    c.execute(c.render("INSERT INTO products (id, name, stock, cost, price, product_type) "
                       "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6})"),
              {id, name.empty() ? "Article " + id : name, stock, cost, price, type});
  });
}

// Leaves the product's stock untouched: a product created with 7 needs layers adding up to 7, for
// instance 2 and 5.
std::int64_t StockTest::add_batch(const std::string& product, double initial, double remaining, double unit_cost,
                                  const std::string& created_at, const std::string& mode) {
  return db().run([&](db::Connection& c) {
    return c.one(c.render("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                          "created_at, buying_mode) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}) RETURNING id"),
                 {product, initial, remaining, unit_cost, created_at, mode}, [](const db::Row& r) { return r.i64(0); });
  });
}

double StockTest::stock(const std::string& product) {
  return db().run([&](db::Connection& c) {
    return c.one(c.render("SELECT stock FROM products WHERE id = {p1}"), {product},
                 [](const db::Row& r) { return r.real(0); });
  });
}

double StockTest::cost(const std::string& product) {
  return db().run([&](db::Connection& c) {
    return c.one(c.render("SELECT cost FROM products WHERE id = {p1}"), {product},
                 [](const db::Row& r) { return r.real(0); });
  });
}

std::vector<BatchRow> StockTest::batches(const std::string& product) {
  return db().run([&](db::Connection& c) {
    // Ordering by id makes index 0 the layer written first, which tests rely on when they index
    // the result. A null buying mode is read as an empty string.
    return c.list(c.render("SELECT id, initial_quantity, remaining_quantity, unit_cost, COALESCE(buying_mode, ''), "
                           "created_at FROM inventory_batches WHERE product_id = {p1} ORDER BY id"),
                  {product}, [](const db::Row& r) {
                    return BatchRow{r.i64(0), r.real(1), r.real(2), r.real(3), r.text(4), r.text(5)};
                  });
  });
}

std::vector<double> StockTest::remaining(const std::string& product) {
  std::vector<double> out;
  for (const auto& b : batches(product)) out.push_back(b.remaining);
  return out;
}

std::int64_t StockTest::count(const std::string& sql) {
  return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.i64(0); }); });
}

void StockTest::expect_stock_invariant() {
  struct Product {
    std::string id;
    double stock;
  };
  auto products = db().run([](db::Connection& c) {
    // Services are left out because they may carry a stock figure with no layer behind it.
    return c.list("SELECT id, stock FROM products WHERE product_type <> 'service'", {},
                  [](const db::Row& r) { return Product{r.text(0), r.real(1)}; });
  });
  for (const auto& p : products) {
    double sum = 0;
    for (const auto& b : batches(p.id)) {
      EXPECT_GE(b.remaining, -1e-9) << p.id << " batch " << b.id;
      EXPECT_LE(b.remaining, b.initial + 1e-9) << p.id << " batch " << b.id;
      sum += b.remaining;
    }
    // A stock of -2 is compared as 0, so an oversold product must have empty layers.
    EXPECT_NEAR(sum, std::max(p.stock, 0.0), 1e-4) << p.id;
  }
}

void StockTest::in_tx(const std::function<void(db::Connection&)>& fn) {
  db().transact(db::TxMode::Deferred, [&](db::Connection& c) { fn(c); });
}

std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  // A marker instead of an empty string, so that a missing refusal reads clearly in the failure.
  // Exceptions that are not an Error pass through and fail the test.
  return "<no error>";
}

}  // namespace kr::test
