// Stock adjustments on both dialects: the reply, the row and the layer they
// write, and the refusals, each of which leaves the database as it was.
#include <gtest/gtest.h>

#include "db/stock/stock_adjust.h"
#include "tests/db/open/open_fixture.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class StockAdjust : public StockTest {
 protected:
  // The user is fixed to u-1 / Nadia, the values the reply and the stored row are compared with.
  stock::StockMovement adjust(const std::string& id, double delta, const std::string& reason = "recount",
                              std::optional<std::string> note = std::nullopt) {
    return stock::adjust_stock(db(), id, delta, reason, note, "u-1", "Nadia");
  }
  std::int64_t adjusted_events() {
    return count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'adjusted'");
  }
};

TEST_P(StockAdjust, IncreaseWritesRowLayerAndEvent) {
  add_product("p", 0, 4);
  stock::StockMovement m = adjust("p", 5, " recount ", "à la main");
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test.
  EXPECT_EQ(m.id.rfind("adjust-", 0), 0u);
  EXPECT_EQ(m.product_name, "Article p");
  EXPECT_EQ(m.reason, "recount");
  EXPECT_EQ(m.source_type, "adjustment");
  EXPECT_FALSE(m.source_id);
  // 5 units at the product's cost of 4.
  EXPECT_EQ(m.cost_value, 20);
  EXPECT_EQ(m.note, "à la main");
  const std::string json = stock::stock_movement_json(m).dump();
  // Compared as text, so key order and the writing of whole numbers as 5.0 are part of what is
  // checked. The id and the stamp differ from run to run and are spliced in from the reply.
  EXPECT_EQ(json, R"({"id":")" + m.id + R"(","product_id":"p","product_name":"Article p","delta":5.0,"reason":"recount",)"
                      R"("note":"à la main","user_id":"u-1","user_name":"Nadia","source_id":null,"source_type":"adjustment",)"
                      R"("created_at":")" + m.created_at + R"(","cost_value":20.0})");
  EXPECT_EQ(m.created_at.size(), 24u);
  EXPECT_EQ(m.created_at.back(), 'Z');

  auto rows = batches("p");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].initial, 5);
  EXPECT_EQ(rows[0].remaining, 5);
  EXPECT_EQ(rows[0].unit_cost, 4);
  EXPECT_EQ(rows[0].buying_mode, "adjustment");
  // The layer carries the very stamp of the reply, so the two can be matched.
  EXPECT_EQ(rows[0].created_at, m.created_at);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE reason = 'recount' AND stocktake_id IS NULL "
                  "AND cost_value = 20 AND delta = 5 AND user_name = 'Nadia'"),
            1);
  EXPECT_EQ(adjusted_events(), 1);
  EXPECT_EQ(stock("p"), 5);
  expect_stock_invariant();
}

TEST_P(StockAdjust, DecreasesAndIncreasesKeepTheLayers) {
  // From a stock of -2 an increase of 5 makes up the deficit first.
  add_product("neg", -2, 3);
  adjust("neg", 5);
  EXPECT_EQ(stock("neg"), 3);
  EXPECT_EQ(batches("neg")[0].initial, 5);
  // Two of the 5 units fill the deficit and leave 3 in the layer, while the initial quantity keeps
  // the full 5. A remaining quantity of 5 would break the match with the stock of 3.
  EXPECT_EQ(batches("neg")[0].remaining, 3);

  // A decrease is valued oldest layer first; one beyond the layers but within
  // the stock values the rest at the product's cost.
  add_product("p", 8, 11);
  add_batch("p", 3, 3, 10, "2024-01-01T00:00:00.000Z");
  add_batch("p", 4, 4, 12, "2024-02-01T00:00:00.000Z");
  // The first draw takes 3 at 10 and 1 at 12, which is 42, and leaves 3 units in the second layer.
  EXPECT_EQ(adjust("p", -4).cost_value, 42);
  // The stock is still 4 but the layers hold 3: those go at 12 and the fourth unit at the
  // product's cost of 11, 47 together.
  EXPECT_EQ(adjust("p", -4).cost_value, 3 * 12 + 11);
  EXPECT_EQ(stock("p"), 0);

  // The last 0.0001 beyond the stock is tolerated.
  add_product("edge", 5, 1);
  add_batch("edge", 5, 5, 1, "2024-01-01T00:00:00.000Z");
  adjust("edge", -5.00005);
  // The stock ends near -0.00005 with its layer used up. The invariant counts a negative stock as
  // 0, so it still holds.
  EXPECT_LT(stock("edge"), 0);
  // 0.0001 is accepted as a quantity, whereas 0.00005 is refused as zero in the next test.
  EXPECT_EQ(adjust("p", 0.0001).delta, 0.0001);
  expect_stock_invariant();
}

TEST_P(StockAdjust, RefusalsWriteNothing) {
  add_product("p", 5, 2);
  add_batch("p", 5, 5, 2, "2024-01-01T00:00:00.000Z");
  add_product("svc", 0, 9, 0, "service");
  struct Case {
    const char* product;
    double delta;
    const char* reason;
    std::string error;
  };
  const Case cases[] = {
      {"p", 0.00005, "x", "Adjustment quantity must be a non-zero number"},
      {"p", -0.00005, "x", "Adjustment quantity must be a non-zero number"},
      {"p", NAN, "x", "Adjustment quantity must be a non-zero number"},
      {"p", 1, " \t ", "An adjustment reason is required"},
      {"ghost", 1, "x", "Product does not exist"},
      {"p", -6, "x", "Only 5 units are available"},
      {"svc", -1, "x", "Un service ne peut pas avoir de correction de stock"},
      // An increase on a service meets the check of each dialect's path.
      {"svc", 1, "x", sqlite() ? "Un service ne peut pas avoir de correction de stock"
                               : "Un service ne peut pas recevoir de stock"},
  };
  // One snapshot is taken before the cases and one after them, so a row left behind by whichever
  // refusal makes the final comparison fail.
  const auto before = db().run([](db::Connection& c) { return database_snapshot(c); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    EXPECT_EQ(error_text([&] { adjust(k.product, k.delta, k.reason); }), k.error);
  }
  EXPECT_EQ(db().run([](db::Connection& c) { return database_snapshot(c); }), before);
}

// The last two values are ones that printf's %g would write with an exponent, as 1e+21 and 1e-05.
TEST(PlainNumberText, ShortestWithoutExponent) {
  EXPECT_EQ(stock::plain_number_text(3.0), "3");
  EXPECT_EQ(stock::plain_number_text(2.5), "2.5");
  EXPECT_EQ(stock::plain_number_text(-0.1), "-0.1");
  EXPECT_EQ(stock::plain_number_text(1e21), "1000000000000000000000");
  EXPECT_EQ(stock::plain_number_text(0.00001), "0.00001");
}

KR_BOTH_DIALECTS(StockAdjust);

}  // namespace
}  // namespace kr::test
