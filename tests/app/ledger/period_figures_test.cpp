// What a final accounting period stores, through the dispatcher on both
// databases: its cost of goods and result are the income statement's for
// its days, stock corrections included, and its closing position is the one
// its last day ended on, whatever was sold back or paid the days after; a
// period opened once its first day has begun takes that day in whole.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/tills/tills_fixture.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

using nlohmann::json;

class PeriodFigures : public TillsFixture, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == db::Dialect::Postgres) KR_REQUIRE_PG();
    set_up(GetParam());
    exec("INSERT INTO products (id, name, stock, cost, price, vat_rate) VALUES ('A', 'Article A', 100, 40, 119, 19), "
         "('B', 'Article B', 10, 3.333, 5, 0)");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
  }
  std::string open_day(const std::string& day) {
    clock_on(day);
    token_ = manager();
    ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "Admin"},
                               {"openingFloat", 0}, {"businessDate", day}, {"authToken", token_}});
    return ok("session_start", {{"registerId", "x"}, {"businessDate", day}, {"authToken", token_}})["id"];
  }
  void sell(const std::string& id, const std::string& session, const std::string& day, const std::string& method) {
    const json items = json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1}, {"price", 119}}});
    json sale = {{"id", id},          {"items", items},         {"subtotal", 119},
                 {"discount", 0},     {"total", 119},           {"paymentMethod", method},
                 {"clientNumber", 1}, {"cashierName", "Admin"}, {"cashierId", "manager-1"},
                 {"businessDate", day}, {"sessionId", session}};
    if (method == "credit") sale["clientId"] = "c1";
    const json till = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                       {"clientCarts", json::object()}, {"updatedAt", "t"}};
    ok("sales_finalize_register_checkout", {{"payload", {{"sale", sale}, {"session", till}, {"authToken", token_}}}});
  }
  void close_day(const std::string& day, const std::string& session, double counted, double carried) {
    ok("session_end", {{"sessionId", session}, {"actualCash", counted}, {"note", "compté"}, {"authToken", token_}});
    const json draft = ok("closure_draft_get", {{"businessDate", day}, {"authToken", token_}});
    ok("closure_finalize", {{"closureId", "c-" + day}, {"businessDate", day}, {"note", ""},
                            {"registers", json::array({{{"registerId", draft["registers"][0]["registerId"]},
                                                        {"carried", carried}}})},
                            {"authToken", token_}});
  }
  std::string token_;
};

TEST_P(PeriodFigures, AFinalPeriodHoldsItsOwnDaysFigures) {
  // The till sold before the period was opened: the day is the period's
  // all the same, and the period opens on the stock before that sale.
  const std::string session = open_day("2025-03-01");
  sell("s-cash", session, "2025-03-01", "cash");
  const json opened = ok("accounting_period_open",
                         {{"name", "Mars"}, {"startDate", "2025-03-01"}, {"endDate", "2025-03-01"}, {"authToken", token_}});
  const std::string period = opened["period"]["id"];
  EXPECT_EQ(opened["period"]["openingInventoryValue"], 4033.33);  // 100 x 40 + 10 x 3.333
  sell("s-credit", session, "2025-03-01", "credit");
  // Three of B broken: 9.999 of stock lost.
  ok("stock_adjust", {{"productId", "B"}, {"delta", -3}, {"reason", "Casse"}, {"note", "vitrine"}, {"authToken", token_}});
  close_day("2025-03-01", session, 119, 19);

  // The next day takes both sales back and finds the period still open.
  const std::string next = open_day("2025-03-02");
  ok("sales_refund", {{"saleId", "s-cash"}, {"reason", "Produit défectueux"}, {"authToken", token_}});
  ok("sales_refund", {{"saleId", "s-credit"}, {"reason", "Produit défectueux"}, {"authToken", token_}});
  const json p = ok("accounting_period_finalize", {{"id", period}, {"note", ""}, {"authToken", token_}})["period"];

  const json books = ok("financial_statements_get", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-01"},
                                                     {"comparativeStartDate", "2025-02-01"},
                                                     {"comparativeEndDate", "2025-02-28"}, {"authToken", token_}});
  double cost_of_goods = 0;
  for (const json& l : books["profitLoss"]["expenses"])
    if (l["key"] == "600000") cost_of_goods = l["currentAmount"];
  EXPECT_NEAR(cost_of_goods, 40 + 40 + 10, 0.005);
  EXPECT_NEAR(p["costOfGoodsSold"].get<double>(), cost_of_goods, 0.005);
  EXPECT_NEAR(p["salesRevenue"].get<double>(), books["profitLoss"]["totalRevenue"].get<double>(), 0.005);
  EXPECT_NEAR(p["netProfit"].get<double>(), books["profitLoss"]["netProfit"].get<double>(), 0.005);
  // As the first day ended: two of A sold, three of B broken, Lina owing
  // her sale, the drawer's 19 and the safe's 100.
  EXPECT_NEAR(p["closingInventoryValue"].get<double>(), 98 * 40 + 23.33, 1e-9);
  EXPECT_EQ(p["closingCustomerReceivables"], 119);
  EXPECT_EQ(p["closingCashTotal"], 119);
  for (const char* key : {"closingInventoryValue", "closingCustomerReceivables", "closingCashTotal", "salesRevenue",
                          "costOfGoodsSold", "netProfit"}) {
    const double v = p[key];
    EXPECT_EQ(v, std::round(v * 100) / 100) << key;
  }
  (void)next;
}

KR_BOTH_DIALECTS(PeriodFigures);

}  // namespace
}  // namespace kr::test
