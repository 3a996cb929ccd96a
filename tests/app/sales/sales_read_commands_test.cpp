// The sales reads through the dispatcher: arguments read by key
// (an integer argument refuses a fraction), replies in the records' JSON.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Checks the sales reads and three neighbours: the cost lookup that moves stock, the import of
// older history and the articles' last sale dates. SetUp writes one product with 5 in stock at a
// cost of 4 and one sale of 10 dated 2026-03-05, inside the ranges used below. The tests call each
// command with no token, a bad token or a real user, and compare exact error texts. Several of
// them rewrite the cashier's permissions between calls and go on with the token they already hold,
// so the command must follow the current rights.
class SalesReadCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    exec("INSERT INTO products (id, name, stock, cost) VALUES ('p1', 'Article', 5, 4)");
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, discount, total, payment_method, client_number, "
         "cashier_name, cashier_id, client_id, business_date) VALUES ('s1', '2026-03-05T10:00:00Z', "
         "'[{\"id\":\"p1\",\"name\":\"A\",\"quantity\":1,\"price\":10}]', 10, 0, 10, 'cash', 1, 'Ana', 'u1', 'c1', "
         "'2026-03-05')");
  }
};

// Runs the table with a manager's token, so what differs between cases is the arguments and not
// the rights.
TEST_F(SalesReadCommands, RepliesAndArgumentErrors) {
  struct Case {
    // With sales_between, reversed bounds still find the sale: from 2026-03-10 to 2026-03-01
    // covers 2026-03-05. The refused bounds include 2026-02-30, which has the right shape but is
    // no day, and +202-03-01, which has the right length but a sign among the digits.
    const char* name;
    // A limit of 0 still returns the customer's sale, while 10.5 is refused instead of being cut
    // to 10. A null aggregation is accepted like a missing one, but an unknown word such as year
    // is refused with the list of valid ones.
    nlohmann::json args;
    bool ok;
    // The figures report a cost of 0.0 although the product costs 4, as the seeded sale line names
    // no cost. resolve_sale_cost does use the product's cost: 2 x 4 = 8.0.
    std::string body;  // whole body for errors; a fragment for replies
  };
  const Case cases[] = {
      {"sales_list", {}, true, R"("id":"s1")"},
      {"sales_between", {{"from", "2026-03-10"}, {"to", "2026-03-01"}}, true, R"("id":"s1")"},
      // A bound that is not a real YYYY-MM-DD date is refused, not read as "every sale".
      {"sales_between", {{"from", "31/05/2026"}, {"to", "2026-03-01"}}, false, "sales:bad-range"},
      {"sales_between", {{"from", "2026-03-01"}, {"to", "2026-3-9"}}, false, "sales:bad-range"},
      {"sales_between", {{"from", "2026-02-30"}, {"to", "2026-03-01"}}, false, "sales:bad-range"},
      {"sales_between", {{"from", "+202-03-01"}, {"to", "2026-03-01"}}, false, "sales:bad-range"},
      {"sales_of_customer", {{"customerId", "c1"}, {"limit", 0}}, true, R"("id":"s1")"},
      {"sales_of_customer", {{"customerId", "c1"}, {"limit", 10.5}}, false,
       "invalid args `limit` for command `sales_of_customer`: invalid type: floating point `10.5`, expected i64"},
      {"sales_with_product", {{"productId", "p1"}, {"from", "2026-02-30"}, {"to", "2026-03-01"}}, false,
       "sales:bad-range"},
      {"sale_find", {{"id", ""}}, true, "null"},
      {"sale_find", {{"id", "s1"}}, true, R"("id":"s1")"},
      {"sales_changed_since", {{"after", 1000000}}, true, "null"},
      {"reports_sales_figures", {{"from", "2026-03-01"}, {"to", "2026-03-10"}}, true,
       R"("summary":{"grossRevenue":10.0,"netRevenue":10.0,"recognizedRevenue":10.0,"refunds":0.0,"cost":0.0,)"},
      {"reports_sales_figures", {{"from", "2026-03-01"}, {"to", "2026-03-10"}, {"aggregation", "month"}}, true,
       R"("periods":[{"key":"2026-03-01","grossRevenue":10.0,)"},
      {"reports_sales_figures", {{"from", "2026-03-01"}, {"to", "2026-03-10"}, {"aggregation", nullptr}}, true,
       R"("payments":[{"paymentMethod":"cash","grossRevenue":10.0,)"},
      {"reports_sales_figures", {{"from", "2026-03-01"}, {"to", "2026-03-10"}, {"aggregation", "year"}}, false,
       "invalid args `aggregation` for command `reports_sales_figures`: unknown variant `year`, expected one of "
       "`day`, `week`, `month`"},
      {"resolve_sale_cost", {{"productId", "p1"}, {"quantity", 2}}, true, "8.0"},
  };
  const std::string m = manager();
  for (const auto& c : cases) {
    // The empty braces of sales_list build a null value, which becomes an empty object here. The
    // copy also leaves the const case untouched when the token is added.
    nlohmann::json args = c.args.is_null() ? nlohmann::json::object() : c.args;
    args["authToken"] = m;
    const CallResult r = call(c.name, args);
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.body;
    if (c.ok) {
      EXPECT_NE(r.body.find(c.body), std::string::npos) << c.name << ": " << r.body;
    } else {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
  }
  // Called without arguments, so this read works without a token. Both an integer and null are
  // accepted, as the test does not fix whether a change has been recorded.
  const CallResult cursor = call("sales_cursor");
  ASSERT_TRUE(cursor.ok) << cursor.body;
  EXPECT_TRUE(cursor.json().is_number_integer() || cursor.json().is_null()) << cursor.body;
}

TEST_F(SalesReadCommands, SalesAndFiguresNeedTheRightTheScreensUse) {
  // The built-in cashier may see the sales history, not the figures.
  const std::string m = manager(), c = cashier();
  const nlohmann::json range = {{"from", "2026-03-01"}, {"to", "2026-03-10"}};
  // Takes the arguments by value, so the shared range and since objects stay free of a token and
  // can be used again for the calls that send none.
  auto with = [](nlohmann::json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  };
  // Here the token is a required argument: leaving it out is an argument error, while a malformed
  // one is a session error.
  EXPECT_EQ(call("sales_list").body,
            "invalid args `authToken` for command `sales_list`: command sales_list missing required key authToken");
  EXPECT_EQ(call("sales_list", with(nlohmann::json::object(), "x.y.z")).body, "Session expirée ou invalide");
  EXPECT_TRUE(call("sales_list", with(nlohmann::json::object(), c)).ok);
  // The journal's follow-up of that list carries the same whole sales.
  const nlohmann::json since = {{"after", 0}};
  EXPECT_EQ(call("sales_changed_since", since).body,
            "invalid args `authToken` for command `sales_changed_since`: command sales_changed_since missing required "
            "key authToken");
  EXPECT_EQ(call("sales_changed_since", with(since, "x.y.z")).body, "Session expirée ou invalide");
  EXPECT_TRUE(call("sales_changed_since", with(since, c)).ok);
  EXPECT_EQ(call("reports_sales_figures", range).body,
            "invalid args `authToken` for command `reports_sales_figures`: command reports_sales_figures missing required key authToken");
  EXPECT_EQ(call("reports_sales_figures", with(range, c)).body, "Consultation des chiffres refusée");
  // Swaps the cashier's two rights. The same token must now open the figures and close both sales
  // reads, which shows that each read checks its own right and that neither right implies the
  // other.
  exec("UPDATE users SET permissions = '{\"canViewDashboard\":true,\"canViewSalesHistory\":false}' WHERE id = 'cashier-1'");
  EXPECT_TRUE(call("reports_sales_figures", with(range, c)).ok);
  EXPECT_EQ(call("sales_list", with(nlohmann::json::object(), c)).body, "Consultation des ventes refusée");
  EXPECT_EQ(call("sales_changed_since", with(since, c)).body, "Consultation des ventes refusée");
  EXPECT_TRUE(call("reports_sales_figures", with(range, m)).ok);
}

// A range's pages feed the reports' activity and the dashboard: they need the
// right of one of those screens, not the sales history's.
TEST_F(SalesReadCommands, PagesOfARangeNeedTheReportsOrTheDashboard) {
  const std::string m = manager(), c = cashier();
  // The same range in two forms, by day and by time; both hold the seeded sale, so an accepted
  // call must return s1.
  const std::pair<const char*, nlohmann::json> reads[] = {
      {"sales_page_between", {{"from", "2026-03-01"}, {"to", "2026-03-10"}}},
      {"sales_page_in_times", {{"from", "2026-03-01T00:00:00.000Z"}, {"before", "2026-03-11T00:00:00.000Z"}}},
  };
  for (const auto& [name, range] : reads) {
    SCOPED_TRACE(name);
    // Clears what the previous round granted. Without it the second command would start with the
    // reports right still set, and the refusal expected below would not come.
    exec("UPDATE users SET permissions = NULL WHERE id = 'cashier-1'");
    auto with = [&](const std::string& token) {
      nlohmann::json args = range;
      args["authToken"] = token;
      return args;
    };
    // For these commands a missing token is an authentication refusal, not the missing key error
    // that sales_list gives.
    EXPECT_EQ(call(name, range).body, "Authentification requise");
    EXPECT_EQ(call(name, with("x.y.z")).body, "Session expirée ou invalide");
    EXPECT_EQ(call(name, with(c)).body, "Consultation des ventes refusée");  // holds the history's right
    // Each update replaces the whole permissions value, so each right is tried alone and either
    // one must be enough.
    for (const char* rights : {R"({"canViewDashboard":true})", R"({"canViewReports":true})"}) {
      exec(std::string("UPDATE users SET permissions = '") + rights + "' WHERE id = 'cashier-1'");
      const CallResult r = call(name, with(c));
      EXPECT_TRUE(r.ok) << rights << ": " << r.body;
      EXPECT_NE(r.body.find(R"("id":"s1")"), std::string::npos) << rights << ": " << r.body;
    }
    EXPECT_TRUE(call(name, with(m)).ok);
  }
}

// Costing a sale's quantity takes it out of stock: it needs a session that
// may move stock, and a quantity within bounds; a refusal moves nothing.
TEST_F(SalesReadCommands, CostingAQuantityIsAStockWrite) {
  const std::string m = manager(), c = cashier();
  // Takes the products right away from the cashier, so a valid session is refused for the stock
  // write itself.
  exec(R"(UPDATE users SET permissions = '{"canViewProducts":false}' WHERE id = 'cashier-1')");
  // With no token the key is left out altogether, which is not the same case as sending a bad one.
  auto args = [](std::optional<std::string> token, double quantity, const char* product = "p1") {
    nlohmann::json a = {{"productId", product}, {"quantity", quantity}};
    if (token) a["authToken"] = *token;
    return a;
  };
  // The bound applies to the absolute value, so both 1e12 and -2e6 are refused. These two use the
  // manager's token, so the quantity and not the right is what fails.
  struct Refused {
    nlohmann::json args;
    const char* text;
  } refused[] = {
      {args(std::nullopt, 1), "Authentification requise"},
      {args(std::string("x.y.z"), 1), "Session expirée ou invalide"},
      {args(c, 1), "Ajustement de stock refusé"},
      {args(m, 1e12), "Quantité invalide : au plus 1 000 000 en valeur absolue"},
      {args(m, -2e6), "Quantité invalide : au plus 1 000 000 en valeur absolue"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(call("resolve_sale_cost", r.args).body, r.text) << r.args.dump();
    // Read after each refusal, so a stock change is pinned to the call that caused it. rows() ends
    // a column with a bar and a row with a newline, hence 5.0| for the untouched stock.
    EXPECT_EQ(rows("SELECT CAST(stock AS TEXT) FROM products WHERE id = 'p1'"), "5.0|\n") << r.args.dump();
  }
  // Costs 2 x 4 = 8.0 and lowers the stock from 5 to 3.
  EXPECT_EQ(call("resolve_sale_cost", args(m, 2)).body, "8.0");
  EXPECT_EQ(rows("SELECT CAST(stock AS TEXT) FROM products WHERE id = 'p1'"), "3.0|\n");
}

// The history an older front end kept in the window is written as sent: a
// window with nobody signed in writes none of it.
TEST_F(SalesReadCommands, OlderHistoryComesFromASignedInWindow) {
  // One credit sale for a customer this setup does not create. Its id is the one looked up below
  // to tell whether the import wrote anything.
  const nlohmann::json history = {{"sales",
                                   {{{"id", "legacy-x"},
                                     {"timestamp", "2024-05-01T10:00:00.000Z"},
                                     {"items", nlohmann::json::array()},
                                     {"subtotal", 5000},
                                     {"discount", 0},
                                     {"total", 5000},
                                     {"paymentMethod", "credit"},
                                     {"clientNumber", 1},
                                     {"cashierName", "Amel"},
                                     {"cashierId", "u1"},
                                     {"clientId", "c-any"}}}}};
  EXPECT_EQ(call("sales_import_legacy_history", history).body, "Authentification requise");
  nlohmann::json forged = history;
  forged["authToken"] = "x.y.z";
  EXPECT_EQ(call("sales_import_legacy_history", forged).body, "Session expirée ou invalide");
  // Neither the missing token nor the bad one may have written the sale; no row gives an empty
  // string.
  EXPECT_EQ(rows("SELECT id FROM sales WHERE id = 'legacy-x'"), "");
  nlohmann::json signed_in = history;
  // The cashier's session is enough here, with no change made to its permissions.
  signed_in["authToken"] = cashier();
  const CallResult r = call("sales_import_legacy_history", signed_in);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(rows("SELECT id FROM sales WHERE id = 'legacy-x'"), "legacy-x|\n");
}

// Narrower than the pages of a range: the dashboard right does not open this read, only the
// reports right does for the cashier.
TEST_F(SalesReadCommands, ArticlesLastSalesNeedTheReports) {
  const std::string m = manager(), c = cashier();
  const nlohmann::json until = {{"until", "2026-03-10T23:59:59.999Z"}};
  auto with = [&](const std::string& token) {
    nlohmann::json args = until;
    args["authToken"] = token;
    return args;
  };
  EXPECT_EQ(call("items_last_sold", until).body, "Authentification requise");
  // The cashier starts with the sales history right, which is not enough here.
  EXPECT_EQ(call("items_last_sold", with(c)).body, "Consultation des ventes refusée");
  exec(R"(UPDATE users SET permissions = '{"canViewDashboard":true}' WHERE id = 'cashier-1')");
  EXPECT_EQ(call("items_last_sold", with(c)).body, "Consultation des ventes refusée");
  // Replaces the dashboard right instead of adding to it, so the success that follows comes from
  // the reports right alone.
  exec(R"(UPDATE users SET permissions = '{"canViewReports":true}' WHERE id = 'cashier-1')");
  { const CallResult r = call("items_last_sold", with(c)); EXPECT_TRUE(r.ok) << r.body; }
  EXPECT_TRUE(call("items_last_sold", with(m)).ok);
}

}  // namespace
}  // namespace kr::test
