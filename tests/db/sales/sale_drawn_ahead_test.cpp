// A sale's lines worked out before its products are locked (PostgreSQL)
// give the figures the lines drawn one by one under the lock give, to the
// last bit, on both dialects: the same cost of each line, stock and layers.
// And a sale whose layers another till changes while it waits for the lock
// still takes what the lock's state gives.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "db/sales/sale_post.h"
#include "db/sales/sale_store.h"
#include "db/stock/fifo_consume.h"
#include "db/stock/stock_locks.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using Lines = std::vector<std::pair<std::string, double>>;

struct Figures {
  std::vector<double> unit_costs;
  std::map<std::string, double> stock;
  std::map<std::string, std::vector<double>> remaining;
};

class SaleDrawnAhead : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ('ws1', 'u1', 'Ana', 'r1', '2024-05-01', 't', 'active', 0, 0)");
    });
  }

  static sales::Sale sale_of(const std::string& id, const Lines& lines) {
    sales::Sale s;
    s.id = id;
    s.timestamp = "2024-05-01T10:00:00.000Z";
    s.registerId = "r1";
    s.businessDate = "2024-05-01";
    s.sessionId = "ws1";
    s.paymentMethod = "card";
    s.clientNumber = 1;
    s.cashierId = "u1";
    s.cashierName = "Ana";
    for (const auto& [product, quantity] : lines) {
      sales::SaleItem it;
      it.id = product;
      it.name = "Article " + product;
      it.quantity = quantity;
      it.price = 10;
      s.items.push_back(it);
      s.subtotal += 10 * quantity;
    }
    s.total = s.subtotal;
    return s;
  }

  Figures state_after(const Lines& lines, const std::vector<double>& unit_costs) {
    Figures f{unit_costs, {}, {}};
    for (const auto& line : lines) {
      f.stock[line.first] = stock(line.first);
      f.remaining[line.first] = remaining(line.first);
    }
    return f;
  }

  // The lines drawn one after the other under the lock, and what that
  // leaves, in a transaction rolled back afterwards.
  Figures line_by_line(const Lines& lines) {
    Figures f;
    db().run([&](db::Connection& c) {
      db::Transaction tx(c);
      std::vector<std::string> ids;
      for (const auto& line : lines) ids.push_back(line.first);
      stock::lock_products_for_stock(c, ids);
      for (const auto& [product, quantity] : lines) {
        const double cost = stock::batches_consume_fifo_goods(c, product, quantity);
        f.unit_costs.push_back(quantity != 0 ? cost / quantity : 0);
      }
      for (const auto& line : lines) {
        f.stock[line.first] = c.one(c.render("SELECT stock FROM products WHERE id = {p1}"), {line.first},
                                    [](const db::Row& r) { return r.real(0); });
        f.remaining[line.first] = c.list(c.render("SELECT remaining_quantity FROM inventory_batches WHERE "
                                                  "product_id = {p1} ORDER BY id"),
                                         {line.first}, [](const db::Row& r) { return r.real(0); });
      }
    });
    return f;
  }

  void expect_same(const Figures& got, const Figures& want, const std::string& what) {
    EXPECT_EQ(got.unit_costs, want.unit_costs) << what;
    EXPECT_EQ(got.stock, want.stock) << what;
    EXPECT_EQ(got.remaining, want.remaining) << what;
  }

  // Posts the lines as one sale; its lines' unit costs as returned and as stored.
  std::vector<double> post(const std::string& id, const Lines& lines) {
    sales::Sale s = sale_of(id, lines);
    sales::sale_post(db(), s, std::nullopt, false);
    std::vector<double> costs;
    for (const auto& it : s.items) costs.push_back(it.cost);
    const auto stored = db().run([&](db::Connection& c) { return sales::sale_get(c, id); });
    std::vector<double> stored_costs;
    for (const auto& it : stored->items) stored_costs.push_back(it.cost);
    EXPECT_EQ(stored_costs, costs) << id;
    return costs;
  }
  // Posts `s` while another PC holds the lock of article "f": once the sale
  // is seen waiting for it, that PC runs `change` and commits. Answers the
  // sale's refusal, or "" when it was booked.
  std::string post_while_f_is_held(sales::Sale& s, const std::string& change) {
    auto other = connect();
    auto watcher = connect();
    other->batch("BEGIN");
    other->execute("SELECT id FROM products WHERE id = 'f' FOR UPDATE");
    std::string failure;
    std::thread till([&] {
      try {
        sales::sale_post(db(), s, std::nullopt, false);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waiting = false;
    while (!(waiting = watcher->exists("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                       "AND query LIKE 'SELECT id FROM products%FOR UPDATE'")) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting) << "the sale waits for the article's lock";
    other->batch(change);
    other->batch("COMMIT");
    till.join();
    return failure;
  }
};

TEST_P(SaleDrawnAhead, SameFiguresAsLineByLine) {
  add_product("a", 12, 11);
  add_batch("a", 3, 3, 10, "2024-01-01T00:00:00.000Z");
  add_batch("a", 5, 5, 12, "2024-02-01T00:00:00.000Z");
  add_batch("a", 4, 4, 9, "2023-12-01 08:00:00");  // older by its instant, later by id
  add_product("b", 12, 0.1);
  add_batch("b", 2, 2, 4.5, "2024-01-01T00:00:00.000Z");
  add_batch("b", 10, 10, 5, "2024-03-01T00:00:00.000Z");
  add_product("c", 5.7, 2);
  add_batch("c", 0.7, 0.7, 3.3, "2024-01-01T00:00:00.000Z");
  add_batch("c", 5, 5, 1.1, "2024-01-02T00:00:00.000Z");
  add_product("d", 1, 7);  // sold past its layers
  add_batch("d", 1, 1, 2, "2024-01-01T00:00:00.000Z");
  add_product("e", 0, 6);  // no layer at all
  struct Case {
    const char* what;
    Lines lines;
  };
  const Case cases[] = {
      {"several layers, oldest instant first", {{"a", 5}}},
      {"a layer running out mid-line", {{"b", 3}, {"c", 0.2}}},
      {"the same article twice, the first line emptying a layer", {{"a", 1}, {"b", 1}, {"a", 2.5}}},
      {"fractions over several layers", {{"c", 0.3}, {"c", 0.4}, {"c", 1.9}, {"b", 0.35}}},
      {"beyond the layers, into negative stock", {{"d", 3}, {"e", 2}, {"b", 1}}},
      {"a line of nothing", {{"a", 0}, {"b", 1}}},
      {"a return among the lines", {{"a", 1}, {"b", -2}}},
      {"every layer emptied exactly", {{"a", 5.5}, {"b", 7.65}}},
  };
  int n = 0;
  for (const Case& k : cases) {
    const Figures want = line_by_line(k.lines);
    const std::vector<double> costs = post("ahead-" + std::to_string(n++), k.lines);
    expect_same(state_after(k.lines, costs), want, k.what);
  }
  expect_stock_invariant();
}

// Another till holds the article while the sale, worked out already, waits
// for it, and changes its layers before it lets go: the sale takes what the
// layers hold then, drawn again where what it had worked out no longer holds.
TEST_P(SaleDrawnAhead, LayersChangedWhileWaitingForTheLock) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  add_product("f", 13, 8);
  const auto l1 = add_batch("f", 2, 2, 4, "2024-01-01T00:00:00.000Z");
  const auto l2 = add_batch("f", 10, 10, 5, "2024-02-01T00:00:00.000Z");
  const auto l3 = add_batch("f", 1, 1, 6, "2024-03-01T00:00:00.000Z");
  struct Case {
    const char* what;
    double quantity;
    std::string change;
    double unit_cost;
    std::vector<double> remaining;  // by layer id
  };
  const auto set = [](std::int64_t layer, const char* remaining, const char* stock_change) {
    return fmt::format("UPDATE inventory_batches SET remaining_quantity = {} WHERE id = {}; "
                       "UPDATE products SET stock = stock {} WHERE id = 'f'",
                       remaining, layer, stock_change);
  };
  const Case cases[] = {
      // Worked out as the 2 of the first layer, emptying it, and 1 of the next.
      {"the layer it empties drawn by the other till", 3, set(l1, "1.5", "- 0.5"), (1.5 * 4 + 1.5 * 5) / 3,
       {0, 8.5, 1}},
      // Worked out as the 8.5 of the second layer and the 1 of the third.
      {"the layer it empties refilled by the other till", 9.5, set(l2, "9", "+ 0.5"), (9 * 5 + 0.5 * 6) / 9.5,
       {0, 0, 0.5}},
      // Worked out as 0.2 of the 0.5 left: 0.3 are still there.
      {"the layer it draws from partly drawn by the other till", 0.2, set(l3, "0.3", "- 0.2"), 6, {0, 0, 0.3 - 0.2}},
      {"an older layer bought in", 1,
       "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
       "VALUES ('f', 1, 1, 2, '2020-01-01T00:00:00.000Z'); UPDATE products SET stock = stock + 1 WHERE id = 'f'",
       2, {0, 0, 0.3 - 0.2, 0}},
  };
  int n = 0;
  for (const Case& k : cases) {
    sales::Sale s = sale_of("waiting-" + std::to_string(n++), {{"f", k.quantity}});
    const std::string failure = post_while_f_is_held(s, k.change);
    ASSERT_EQ(failure, "") << k.what;
    EXPECT_DOUBLE_EQ(s.items[0].cost, k.unit_cost) << k.what;
    EXPECT_EQ(remaining("f"), k.remaining) << k.what;
  }
  expect_stock_invariant();
}

// Another PC deletes the article while the sale waits for its lock: the
// article is then in the recycle bin, which holds its stock, and the sale is
// refused rather than booked from nowhere.
TEST_P(SaleDrawnAhead, AnArticleDeletedWhileWaitingForTheLock) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  add_product("f", 3, 4, 0, "stock", "Figues");
  add_batch("f", 3, 3, 4, "2024-01-01T00:00:00.000Z", "opening");
  sales::Sale s = sale_of("waiting", {{"f", 1}});
  // What the deletion writes, on the PC that holds the lock.
  const std::string failure = post_while_f_is_held(
      s, "INSERT INTO archived_products (id, name, stock, archived_at, payload) VALUES ('f', 'Figues', 3, "
         "'2024-05-01T09:00:00.000Z', '{}'); DELETE FROM inventory_batches WHERE product_id = 'f'; "
         "DELETE FROM products WHERE id = 'f'");
  EXPECT_EQ(failure, "Article f : cet article a été supprimé, restaurez-le depuis la corbeille");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
}

KR_BOTH_DIALECTS(SaleDrawnAhead);

}  // namespace
}  // namespace kr::test
