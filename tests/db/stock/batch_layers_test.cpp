// Stock-in, FIFO consumption and restore on both dialects: the worked
// examples as case tables, the order of layers by the instant their stamp
// denotes, and the invariant after each case.
#include <gtest/gtest.h>

#include <cmath>

#include "db/stock/batch_restore.h"
#include "db/stock/batch_time.h"
#include "db/stock/fifo_consume.h"
#include "db/stock/stock_in.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using stock::StockBatchInput;

class BatchLayers : public StockTest {};

StockBatchInput input(double q, double unit_cost, std::string created_at = "2024-05-01T10:00:00.000Z") {
  StockBatchInput in;
  in.quantity = q;
  in.unit_cost = unit_cost;
  in.buying_mode = "unit";
  in.total_cost = q * unit_cost;
  in.created_at = std::move(created_at);
  return in;
}

TEST_P(BatchLayers, StockInMovesStockAndWeightedAverage) {
  struct Case {
    const char* name;
    double stock, cost, q, unit_cost;
    double remaining, new_cost, new_stock;
  };
  const Case cases[] = {
      {"average", 4, 100, 6, 150, 6, 130, 10},
      {"deficit made up first", -3, 100, 10, 150, 7, 150, 7},
      {"deficit deeper than the receipt", -15, 100, 10, 150, 0, 150, -5},
      {"free goods keep the cost", 10, 80, 5, 0, 5, 80, 15},
      {"empty stock takes the unit cost", 0, 0, 4, 9, 4, 9, 4},
      {"positive stock at cost 0 takes the unit cost", 3, 0, 2, 7, 2, 7, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string id = std::string("p-") + k.name;
    add_product(id, k.stock, k.cost, 2.5);
    // Make the layers consistent with the starting stock.
    if (k.stock > 0) add_batch(id, k.stock, k.stock, k.cost, "2024-01-01T00:00:00.000Z");
    std::int64_t batch = 0;
    in_tx([&](db::Connection& c) { batch = stock::receive_stock_batch(c, id, input(k.q, k.unit_cost)); });
    auto rows = batches(id);
    ASSERT_EQ(rows.back().id, batch);
    EXPECT_DOUBLE_EQ(rows.back().initial, k.q);
    EXPECT_DOUBLE_EQ(rows.back().remaining, k.remaining);
    EXPECT_DOUBLE_EQ(cost(id), k.new_cost);
    EXPECT_DOUBLE_EQ(stock(id), k.new_stock);
  }
  expect_stock_invariant();
}

TEST_P(BatchLayers, StockInSalePriceAndRefusals) {
  add_product("p", 0, 0, 3.5);
  auto sale_price_of = [&](std::optional<double> given) {
    StockBatchInput in = input(1, 1);
    in.sale_price = given;
    std::int64_t id = 0;
    in_tx([&](db::Connection& c) { id = stock::receive_stock_batch(c, "p", in); });
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT sale_price FROM inventory_batches WHERE id = {p1}"), {id},
                   [](const db::Row& r) { return r.real(0); });
    });
  };
  EXPECT_EQ(sale_price_of(0.0), 0.0);
  EXPECT_EQ(sale_price_of(4.25), 4.25);
  EXPECT_EQ(sale_price_of(-1.0), 3.5);
  EXPECT_EQ(sale_price_of(std::nullopt), 3.5);
  EXPECT_EQ(sale_price_of(INFINITY), 3.5);

  add_product("svc", 0, 12, 0, "service");
  EXPECT_EQ(error_text([&] { in_tx([&](db::Connection& c) { stock::receive_stock_batch(c, "svc", input(1, 1)); }); }),
            "Un service ne peut pas recevoir de stock");
  EXPECT_EQ(error_text([&] { in_tx([&](db::Connection& c) { stock::receive_stock_batch(c, "ghost", input(1, 1)); }); }),
            sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE product_id <> 'p'"), 0);
}

TEST_P(BatchLayers, ConsumptionDrawsOldestFirst) {
  struct Case {
    const char* name;
    double q;
    double cost;
    std::vector<double> remaining;
    double stock;
  };
  // Layers 3 at 10 then 5 at 12; the product's cost is 11.
  const Case cases[] = {
      {"within the layers", 4, 3 * 10 + 1 * 12, {0, 4}, 4},
      {"beyond the layers", 10, 3 * 10 + 5 * 12 + 2 * 11, {0, 0}, -2},
      {"exactly all", 8, 90, {0, 0}, 0},
      {"nothing", 0, 0, {3, 5}, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string id = std::string("p-") + k.name;
    add_product(id, 8, 11);
    add_batch(id, 3, 3, 10, "2024-01-01T00:00:00.000Z");
    add_batch(id, 5, 5, 12, "2024-02-01T00:00:00.000Z");
    double cost = -1;
    in_tx([&](db::Connection& c) { cost = stock::batches_consume_fifo(c, id, k.q); });
    EXPECT_NEAR(cost, k.cost, 1e-9);
    EXPECT_EQ(remaining(id), k.remaining);
    EXPECT_DOUBLE_EQ(stock(id), k.stock);
  }
  expect_stock_invariant();
}

TEST_P(BatchLayers, ConsumptionOfServicesAndOfNothing) {
  add_product("svc", 0, 6, 0, "service");
  double cost = 0;
  in_tx([&](db::Connection& c) { cost = stock::batches_consume_fifo(c, "svc", 2); });
  EXPECT_EQ(cost, 12);
  in_tx([&](db::Connection& c) { cost = stock::batches_consume_fifo(c, "svc", -2); });
  EXPECT_EQ(cost, -12);
  EXPECT_EQ(stock("svc"), 0);

  add_product("bare", 1, 7);
  in_tx([&](db::Connection& c) { cost = stock::batches_consume_fifo(c, "bare", 3); });
  EXPECT_EQ(cost, 21);
  EXPECT_EQ(stock("bare"), -2);
  in_tx([&](db::Connection& c) { cost = stock::batches_consume_fifo(c, "ghost", 3); });
  EXPECT_EQ(cost, 0);
}

// A sale's lines drawn together draw, cost and lower the stock exactly as
// the lines one after the other: a product on two lines, its second line
// past its layers, a line of 0, a product without layers and one unknown.
TEST_P(BatchLayers, LinesDrawnTogetherAsLineAfterLine) {
  // "a": layers 3 at 10 then 5 at 12, cost 11; "b": one layer 2 at 4.5,
  // cost 0.1; "c": no layer, cost 7.
  add_product("a", 8, 11);
  add_batch("a", 3, 3, 10, "2024-01-01T00:00:00.000Z");
  add_batch("a", 5, 5, 12, "2024-02-01T00:00:00.000Z");
  add_product("b", 2, 0.1);
  add_batch("b", 2, 2, 4.5, "2024-01-01T00:00:00.000Z");
  add_product("c", 1, 7);
  const std::vector<std::pair<std::string, double>> lines = {
      {"a", 4}, {"b", 0.3}, {"a", 6}, {"c", 2}, {"b", 0}, {"ghost", 1}, {"b", 1.9}};
  std::vector<double> costs;
  in_tx([&](db::Connection& c) { costs = stock::batches_consume_fifo_goods_lines(c, lines); });
  const std::vector<double> expected = {3 * 10 + 1 * 12, 0.3 * 4.5, 4 * 12 + 2 * 11, 2 * 7, 0, 0,
                                        1.7 * 4.5 + 0.2 * 0.1};
  ASSERT_EQ(costs.size(), expected.size());
  for (std::size_t i = 0; i < costs.size(); ++i) EXPECT_NEAR(costs[i], expected[i], 1e-9) << "line " << i;
  EXPECT_EQ(remaining("a"), (std::vector<double>{0, 0}));
  ASSERT_EQ(remaining("b").size(), 1u);
  EXPECT_NEAR(remaining("b")[0], 0, 1e-9);
  EXPECT_DOUBLE_EQ(stock("a"), 8 - 4 - 6);
  EXPECT_DOUBLE_EQ(stock("b"), 2 - 0.3 - 0 - 1.9);
  EXPECT_DOUBLE_EQ(stock("c"), -1);
  expect_stock_invariant();
}

// A sale of more lines and products than one statement takes draws as line
// after line too: twin products, one drawn line by line and one with the
// lines together, end with the same stocks, layers and costs to the last
// bit, whichever group of rows each line and layer falls in.
TEST_P(BatchLayers, ManyLinesDrawnTogetherAsLineAfterLine) {
  constexpr int kProducts = 130;
  for (const char* twin : {"one-", "all-"}) {
    for (int i = 0; i < kProducts; ++i) {
      const std::string id = twin + std::to_string(i);
      add_product(id, 10 + i * 0.1, 0.7 + i);
      add_batch(id, 2, 1.3 + (i % 3), 1.1 * i, "2024-01-01T00:00:00.000Z");
      if (i % 4 == 0) add_batch(id, 5, 5, 2.3 * i, "2024-02-01T00:00:00.000Z");
    }
  }
  // 248 lines: each product once, then every other one again and every
  // fourth a third time, past its layers for some, and a few of 0; and one
  // product on twenty more lines, more than one statement lowers it by.
  std::vector<std::pair<std::string, double>> one, all;
  const auto line = [&](int i, double q) {
    one.emplace_back("one-" + std::to_string(i), q);
    all.emplace_back("all-" + std::to_string(i), q);
  };
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < kProducts; i += round == 0 ? 1 : 2 * round) line(i, i % 11 == 0 ? 0 : 0.37 * (1 + (i + round) % 7));
  for (int k = 0; k < 20; ++k) line(5, 0.13 * (1 + k % 3));
  ASSERT_GT(all.size(), 200u);  // more than two statements' rows
  std::vector<double> line_costs, together;
  in_tx([&](db::Connection& c) {
    for (const auto& [id, q] : one) line_costs.push_back(stock::batches_consume_fifo_goods(c, id, q));
    together = stock::batches_consume_fifo_goods_lines(c, all);
  });
  ASSERT_EQ(together.size(), line_costs.size());
  for (std::size_t i = 0; i < line_costs.size(); ++i) EXPECT_EQ(together[i], line_costs[i]) << "line " << i;
  for (int i = 0; i < kProducts; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(stock("all-" + n), stock("one-" + n)) << n;
    EXPECT_EQ(remaining("all-" + n), remaining("one-" + n)) << n;
  }
}

// Purchases stamp seconds, other writers RFC 3339: the layers are drawn by
// the instant each stamp denotes, then by id, never by the raw text.
TEST_P(BatchLayers, LayersOrderByInstantThenId) {
  add_product("p", 6, 10);
  const auto purchase_2023 = add_batch("p", 2, 2, 1, "1700000000");              // 2023-11-14
  const auto build_2020 = add_batch("p", 2, 2, 2, "2020-01-01T00:00:00.000Z", "assembly_build");
  const auto twin_b = add_batch("p", 1, 1, 3, "2024-01-01T00:00:00+00:00");
  const auto twin_a = add_batch("p", 1, 1, 4, "2024-01-01T00:00:00.000Z");     // same instant, later id
  double cost = 0;
  in_tx([&](db::Connection& c) { cost = stock::batches_consume_fifo(c, "p", 3); });
  EXPECT_EQ(cost, 2 * 2 + 1 * 1);  // the 2020 build first, then the 2023 purchase
  EXPECT_EQ(remaining("p"), (std::vector<double>{1, 0, 1, 1}));
  in_tx([&](db::Connection& c) { stock::batches_consume_fifo(c, "p", 2); });
  EXPECT_EQ(remaining("p"), (std::vector<double>{0, 0, 0, 1}));  // equal instants: the lower id first
  (void)purchase_2023, (void)build_2020, (void)twin_a, (void)twin_b;
  expect_stock_invariant();
}

// Goods come back at the cost they left at: into the drawn layers of that
// cost, newest first, and what those cannot take into a layer of its own,
// so the layers hold the value the books take back.
TEST_P(BatchLayers, RestoreComesBackAtItsLeavingCost) {
  struct Layer {
    double initial, remaining, unit_cost;
  };
  struct Case {
    const char* name;
    double stock;
    std::vector<Layer> before;  // oldest first
    double q, unit_cost;
    std::vector<double> after;  // each layer's remaining, a new one last
    double new_layer_cost;      // of the new layer, when there is one
    double new_stock;
  };
  const Case cases[] = {
      {"into the drawn layer of its cost", 5, {{12, 2, 10}, {5, 3, 12}}, 4, 10, {6, 3}, 0, 9},
      {"newest of that cost first", 5, {{12, 2, 10}, {5, 3, 10}}, 5, 10, {5, 5}, 0, 10},
      {"the rest in a layer of its own", 5, {{12, 2, 10}, {5, 3, 12}}, 12, 10, {12, 3, 2}, 10, 17},
      {"a cost no layer has", 5, {{12, 2, 10}, {5, 3, 12}}, 3, 11, {2, 3, 3}, 11, 8},
      {"a layer never drawn takes nothing", 4, {{4, 4, 1}}, 2, 1, {4, 2}, 1, 6},
      {"negative stock layers only what rises above 0", -3, {{12, 0, 10}, {5, 0, 10}}, 5, 10, {0, 2}, 0, 2},
      {"deficit deeper than the return layers nothing", -8, {{12, 0, 10}, {5, 0, 10}}, 5, 10, {0, 0}, 0, -3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string id = std::string("p-") + k.name;
    add_product(id, k.stock, 10);
    int month = 1;
    for (const Layer& l : k.before)
      add_batch(id, l.initial, l.remaining, l.unit_cost, "2024-0" + std::to_string(month++) + "-01T00:00:00.000Z");
    in_tx([&](db::Connection& c) { stock::batches_restore_for_refund(c, id, k.q, k.unit_cost); });
    EXPECT_EQ(remaining(id), k.after);
    EXPECT_DOUBLE_EQ(stock(id), k.new_stock);
    const auto rows = batches(id);
    if (rows.size() > k.before.size()) {
      EXPECT_DOUBLE_EQ(rows.back().unit_cost, k.new_layer_cost);
      EXPECT_DOUBLE_EQ(rows.back().initial, rows.back().remaining);
    }
  }
  add_product("svc", 0, 1, 0, "service");
  in_tx([&](db::Connection& c) { stock::batches_restore_for_refund(c, "svc", 2, 1); });
  EXPECT_EQ(stock("svc"), 0);
  EXPECT_TRUE(batches("svc").empty());
  expect_stock_invariant();
}

// A negative consumption puts goods back at the product's cost, the cost it
// answers, whatever the layers they fill were bought at.
TEST_P(BatchLayers, NegativeConsumptionPutsBack) {
  add_product("p", 1, 10);
  add_batch("p", 4, 1, 10, "2024-01-01T00:00:00.000Z");
  add_product("q", 1, 11);
  add_batch("q", 4, 1, 10, "2024-01-01T00:00:00.000Z");
  double cost = 0, other = 0;
  in_tx([&](db::Connection& c) {
    cost = stock::batches_consume_fifo(c, "p", -2);
    other = stock::batches_consume_fifo(c, "q", -2);
  });
  EXPECT_EQ(cost, -20);
  EXPECT_EQ(stock("p"), 3);
  EXPECT_EQ(remaining("p"), std::vector<double>{3});
  EXPECT_EQ(other, -22);
  EXPECT_EQ(remaining("q"), (std::vector<double>{1, 2}));
  EXPECT_EQ(batches("q").back().unit_cost, 11);
  expect_stock_invariant();
}

KR_BOTH_DIALECTS(BatchLayers);

TEST(BatchTime, ReadsBothStampsAsInstants) {
  EXPECT_EQ(stock::batch_time("1704067200"), stock::batch_time("2024-01-01T00:00:00Z"));
  EXPECT_EQ(stock::batch_time("2024-01-01T01:00:00+01:00"), stock::batch_time("2024-01-01T00:00:00.000Z"));
  EXPECT_LT(stock::batch_time("2024-01-01T00:00:00.001Z"), stock::batch_time("2024-01-01T00:00:00.002Z"));
  EXPECT_LT(stock::batch_time("2020-01-01T00:00:00.000Z"), stock::batch_time("1700000000"));
  // What cannot be placed in time comes after everything readable.
  EXPECT_TRUE(stock::batch_time("hier").unreadable);
  EXPECT_LT(stock::batch_time("9999999999"), stock::batch_time("hier"));
  EXPECT_TRUE(stock::batch_time("2024-01-01 00:00:00").unreadable);
}

}  // namespace
}  // namespace kr::test
