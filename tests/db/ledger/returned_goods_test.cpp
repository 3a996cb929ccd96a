// Goods that come back and the stock's worth, on both dialects: a refund, a
// line refund and an exchange put their goods back at the cost they left
// at, so the cost layers, the ledger's stock account and every later draw
// agree; and the management pack values the stock as the ledger does,
// while a real gap between the two still shows.
#include <gtest/gtest.h>

#include "db/ledger/general_ledger.h"
#include "db/ledger/management_pack.h"
#include "db/ledger/manual_journals.h"
#include "db/sales/sale_exchange.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sale_store.h"
#include "db/stock/assembly_post.h"
#include "db/stock/assembly_recipes.h"
#include "db/stock/stock_entry.h"
#include "db/stock/stocktake.h"
#include "db/stock/stocktake_post.h"
#include "db/util/clock.h"
#include "tests/db/sales/open_till_fixture.h"
#include "tests/db/sales/sale_line.h"

namespace kr::test {
namespace {

constexpr const char* kDay = "2024-05-01";

class ReturnedGoods : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_day();
    add_product("jam", 0, 0, 100);
    add_product("ribbon", 0, 0, 5);
    add_product("tea", 0, 0, 20);
    add_product("basket", 0, 0, 150);
  }
  void enter(const std::string& product, double quantity, double unit_cost) {
    stock::add_stock_entry(db(), product, quantity, unit_cost, std::nullopt, "unit", 0, quantity * unit_cost, "u1",
                           "Ana");
  }
  sales::Sale sell(const std::string& id, std::vector<sales::SaleItem> items) {
    sales::Sale s = day_sale(id);
    for (const auto& it : items) s.subtotal += it.quantity * it.price;
    s.total = s.subtotal;
    s.items = std::move(items);
    sales::sale_post(db(), s, std::nullopt, false);
    return s;
  }
  sales::RefundRequest refund(const std::string& sale) {
    return {sale, "r1", "2024-05-01T12:00:00.000Z", "m1", "Chef", "Produit défectueux", {}};
  }
  std::string basket_recipe() {
    stock::AssemblyRecipe recipe;
    recipe.output_product_id = "basket";
    recipe.name = "Panier";
    recipe.output_quantity = 1;
    recipe.items = {{"jam", "", 1, 0}, {"ribbon", "", 1, 0}};
    return stock::save_assembly_recipe_version(db(), recipe, "u1", "Ana").id;
  }
  stock::AssemblyDocument assemble(const std::string& recipe, const std::string& kind) {
    stock::AssemblyPostRequest req;
    req.recipe_id = recipe;
    req.kind = kind;
    req.output_quantity = 1;
    req.user_id = "u1";
    req.user_name = "Ana";
    return stock::post_assembly_document(db(), req);
  }
  // What the layers hold, at their own costs.
  double layers_value() {
    return real("SELECT CAST(COALESCE(SUM(remaining_quantity * unit_cost), 0) AS DOUBLE PRECISION) "
                "FROM inventory_batches");
  }
  double ledger_stock() {
    for (const auto& row : ledger::build_general_ledger(db(), "0001-01-01", kDay).trialBalance)
      if (row.accountCode == "300000") return row.balance;
    return 0;
  }
  ledger::StockValuation stock_check() {
    return ledger::build_management_pack(db(), kDay, kDay, "2024-05-01T20:00:00.000Z").stockValuation;
  }
  double sold_cost(const std::string& sale, std::size_t line_no) {
    return db().run([&](db::Connection& c) { return sales::sale_get(c, sale)->items.at(line_no).cost; });
  }
};

TEST_P(ReturnedGoods, GoBackAtTheCostTheyLeftAt) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{11});
  enter("jam", 10, 50);
  enter("jam", 10, 60);
  enter("ribbon", 10, 2.4);
  enter("tea", 10, 8);
  sell("s1", {line("jam", 1, 100)});   // the first jam, at 50
  sell("s2", {line("jam", 10, 100)});  // nine more at 50 and one at 60
  EXPECT_DOUBLE_EQ(sold_cost("s2", 0), 51);

  // The refund of s1 brings its jam back at 50: the next draw takes it at
  // 50 again, as a basket of one jam and one ribbon shows.
  sales::sale_refund_post(db(), refund("s1"));
  EXPECT_DOUBLE_EQ(layers_value(), ledger_stock());
  const std::string recipe = basket_recipe();
  EXPECT_NEAR(assemble(recipe, "build").total_cost, 52.40, 1e-9);

  // A line refund: the two jams of s3 left at 60 and come back at 60; the
  // tea stays sold.
  sell("s3", {line("jam", 2, 100), line("tea", 1, 20)});
  EXPECT_DOUBLE_EQ(sold_cost("s3", 0), 60);
  sales::sale_refund_items_post(db(), refund("s3"), {"jam"});
  EXPECT_DOUBLE_EQ(layers_value(), ledger_stock());

  // An exchange: s4's two teas come back at 8 and one jam goes out in
  // their place, drawn at 60.
  sell("s4", {line("tea", 2, 20)});
  sales::ExchangeRequest x;
  x.attemptId = "x1";
  x.sourceSaleId = "s4";
  x.returnedItemIds = {"tea"};
  x.replacements = {{"jam", 1}};
  x.registerId = "r1";
  x.timestamp = "2024-05-01T12:30:00.000Z";
  x.operatorId = "m1";
  x.operatorName = "Chef";
  x.reason = "Erreur de choix";
  const auto exchanged = sales::sale_exchange_post(db(), x);
  EXPECT_DOUBLE_EQ(exchanged.exchange.replacementSale.items.at(0).cost, 60);
  EXPECT_DOUBLE_EQ(layers_value(), ledger_stock());

  // 20 jams bought, 14 sold, 3 back, 1 in the basket: 8 left, all at 60;
  // 9 ribbons at 2.40, the basket at 52.40, 9 teas at 8.
  EXPECT_NEAR(ledger_stock(), 8 * 60 + 9 * 2.4 + 52.4 + 9 * 8, 1e-6);
  EXPECT_EQ(stock("jam"), 8);
  expect_stock_invariant();

  // Over the counter, a tea comes back and a jam goes out for less: money
  // is given back, but more stock left than came in.
  sell("s5", {line("tea", -1, 20), line("jam", 1, 10)});
  EXPECT_DOUBLE_EQ(layers_value(), ledger_stock());
}

// A shop that bought one article at two costs, counted it, built and broke
// a basket and took a return: its pack's stock check reconciles with the
// ledger, and an amount the ledger holds beside the goods still shows.
TEST_P(ReturnedGoods, ThePackValuesTheStockAsTheLedgerDoes) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{11});
  enter("jam", 10, 50);
  enter("jam", 3, 60);
  enter("ribbon", 5, 2.4);
  const auto take = stock::open_stocktake(db(), "Inventaire", "products", std::nullopt, false, "u1", "Ana", {"jam"});
  stock::count_stocktake_line(db(), take.session.id, "jam", 12, std::string("Casse"), std::nullopt, "u1", "Ana");
  stock::submit_stocktake_counts(db(), take.session.id, "u1", "Ana");
  stock::post_stocktake_counts(db(), take.session.id, "u1", "Ana");
  const std::string recipe = basket_recipe();
  assemble(recipe, "build");
  assemble(recipe, "build");
  assemble(recipe, "break");
  sell("s1", {line("jam", 4, 100)});
  sales::sale_refund_post(db(), refund("s1"));

  // Jam's average cost would value it otherwise than its layers do.
  const auto check = stock_check();
  EXPECT_NEAR(check.operationalValue, layers_value(), 0.005);
  EXPECT_EQ(check.ledgerBalance, check.operationalValue);
  EXPECT_TRUE(check.reconciled) << check.difference;
  double lines = 0;
  for (const auto& l : check.lines) lines += l.value;
  EXPECT_NEAR(lines, check.operationalValue, 0.005);

  ledger::GlManualJournalDraft gap{kDay, "OD-1", "Écart", {{"300000", "Stock", 10, 0}, {"890000", "Stock", 0, 10}}};
  ledger::post_manual_journal(db(), gap, "m1", "Chef", "2024-05-01T13:00:00.000Z");
  const auto after = stock_check();
  EXPECT_FALSE(after.reconciled);
  EXPECT_EQ(after.difference, -10);
}

KR_BOTH_DIALECTS(ReturnedGoods);

}  // namespace
}  // namespace kr::test
