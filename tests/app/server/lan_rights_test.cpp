// Each write that a right guards, through the window's command and through
// its LAN route: a cashier whose account lacks the right is refused by both,
// each in its own words, with nothing written; once the account holds it,
// neither transport answers that refusal (what follows is the write's own
// business). One table, one row per write and transport pair.
#include <gtest/gtest.h>

#include "db/auth/permissions.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using json = nlohmann::json;

struct RightRow {
  const char* what;
  std::string_view right;
  // The window's command, its arguments (the token is added) and its refusal.
  std::string command;
  json args;
  std::string command_refusal;
  // The LAN route and its body.
  std::string method, path;
  json body;
};

// An article as the window's form sends it.
json article(const std::string& id) {
  json p = json::parse(R"({"barcodes":[],"name":"Article","category":"","brand":"","minStock":0,"unit":"",
    "plu":"","wholesaleEnabled":false,"wholesalePrice":0,"wholesaleMinQty":0,"vatRate":0,"supplier":"","image":"",
    "shortLabel":"","buttonColor":"","allowPriceOverride":false,"isActive":true,"packSize":1})");
  p["id"] = id;
  p["price"] = 3;
  p["cost"] = 1;
  p["stock"] = 10;
  return p;
}

std::vector<RightRow> right_rows() {
  const json pay = {{"id", ""}, {"amount", 5}, {"timestamp", "x"}, {"note", "monnaie"},
                    {"userId", "forged"}, {"userName", "forged"}};
  const json lan_pay = {{"amount", 5}, {"note", "monnaie"}, {"user_id", "forged"}, {"user_name", "forged"}};
  const auto typed = [](json movement, const char* type) {
    movement["type"] = type;
    return movement;
  };
  return {
      {"a pay-in", auth::perm::kPerformCashIn, "cash_create", {{"movement", typed(pay, "add")}},
       "Opération de caisse refusée", "POST", "/cash", typed(lan_pay, "add")},
      {"a pay-out", auth::perm::kPerformCashOut, "cash_create", {{"movement", typed(pay, "remove")}},
       "Opération de caisse refusée", "POST", "/cash", typed(lan_pay, "remove")},
      {"a stock adjustment", auth::perm::kViewProducts, "stock_adjust",
       {{"productId", "p1"}, {"delta", -1}, {"reason", "Casse"}, {"note", ""}}, "Ajustement de stock refusé", "POST",
       "/stock",
       {{"expected_cursor", nullptr}, {"product_id", "p1"}, {"product_name", "Savon"}, {"delta", -1},
        {"reason", "Casse"}, {"user_id", "forged"}, {"note", ""}}},
      {"a batch's expiry", auth::perm::kViewProducts, "inventory_batch_set_expiry",
       {{"batchId", 1}, {"expiryDate", "2026-01-31"}}, "Correction de lot refusée", "PUT", "/stock/batches/1/expiry",
       {{"expiry_date", "2026-01-31"}}},
      {"a stocktake", auth::perm::kViewProducts, "stocktake_create",
       {{"name", "Rayon"}, {"scopeKind", "all"}, {"blindCount", false}}, "Inventaire refusé", "POST", "/stocktakes",
       {{"name", "Rayon"}, {"scopeKind", "all"}}},
      {"a refund", auth::perm::kProcessRefund, "sales_refund", {{"saleId", "s-none"}, {"reason", "Défaut"}},
       "kr:permission.refunds", "POST", "/sync/refunds", {{"sale_id", "s-none"}, {"reason", "Défaut"}}},
      {"a new article", auth::perm::kViewProducts, "upsert_product", {{"product", article("p2")}},
       "Modification du catalogue refusée", "POST", "/products",
       {{"expectedCursor", nullptr}, {"id", "p2"}, {"name", "Article"}, {"price", 3}, {"cost", 1}}},
      {"an article's change", auth::perm::kViewProducts, "upsert_product", {{"product", article("p1")}},
       "Modification du catalogue refusée", "PATCH", "/products/p1", {{"expectedCursor", nullptr}, {"price", 3}}},
      {"an article sent to the bin", auth::perm::kViewProducts, "delete_product", {{"id", "p1"}},
       "Modification du catalogue refusée", "DELETE", "/products/p1", json::object()},
      {"a supplier's delivery", auth::perm::kViewPurchases, "purchase_create",
       {{"supplierName", "Grossiste"}, {"items", {{{"productId", "p1"}, {"quantity", 2}, {"unitCost", 1}}}},
        {"total", 2}, {"terms", {{"request_id", "bc-1"}}}},
       "Enregistrement de l'achat refusé", "POST", "/purchases",
       {{"supplier_name", "Grossiste"}, {"items", {{{"product_id", "p1"}, {"quantity", 2}, {"unit_cost", 1}}}},
        {"total", 2}, {"terms", {{"request_id", "bc-2"}}}}},
      {"archiving a supplier", auth::perm::kViewContacts, "delete_contact", {{"id", "s1"}},
       "Permission denied: canViewContacts", "DELETE", "/contacts/s1", json::object()},
  };
}

class LanRights : public LanServerTest {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Savon', 10, 1, 2)");
    sql("INSERT INTO contacts (id, type, name, balance) VALUES ('s1', 'supplier', 'Grossiste', 0)");
    start();
  }
  // The cashier's account with the right set so; a new sign-in on each side.
  void grant(std::string_view right, bool held) {
    sql("UPDATE users SET permissions = '" + json{{std::string(right), held}}.dump() + "' WHERE role = 'cashier'");
    window_ = CommandTest::login("9473");
    const auto signed_in =
        http("POST", "/auth/login", {{"Content-Type", "application/json"}}, json{{"passkey", "9473"}}.dump());
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    lan_ = json::parse(signed_in.body)["token"];
  }
  CommandReply by_window(const RightRow& r) {
    json args = r.args;
    args["authToken"] = window_;
    return call(r.command, args);
  }
  HttpReply by_lan(const RightRow& r) {
    return http(r.method, r.path, {{"Authorization", "Bearer " + lan_}, {"Content-Type", "application/json"}},
                r.body.dump());
  }
  // What these writes touch.
  std::string written() {
    std::string out;
    for (const char* table : {"cash_movements", "stock_adjustments", "purchase_receipts", "products", "inventory_batches", "stocktake_sessions",
                              "sales", "contacts", "domain_events"})
      out += std::string(table) + ":" + std::to_string(count(std::string("SELECT COUNT(*) FROM ") + table)) + " ";
    out += std::to_string(
        count("SELECT CAST(ROUND(COALESCE(SUM(stock), 0) * 1000) AS INTEGER) FROM products WHERE id = 'p1'"));
    out += " " + std::to_string(count("SELECT COUNT(*) FROM contacts WHERE archived_at IS NOT NULL"));
    out += " " + std::to_string(count("SELECT CAST(ROUND(COALESCE(SUM(price), 0) * 1000) AS INTEGER) FROM products"));
    return out;
  }
  std::string window_, lan_;
};

TEST_F(LanRights, EachRightIsHeldToByEveryTransport) {
  for (const RightRow& r : right_rows()) {
    SCOPED_TRACE(r.what);
    const std::string lan_refusal = "Permission denied: " + std::string(r.right);
    grant(r.right, false);
    const std::string before = written();
    const auto window = by_window(r);
    EXPECT_FALSE(window.ok);
    EXPECT_EQ(window.body, r.command_refusal);
    const auto lan = by_lan(r);
    EXPECT_EQ(lan.status, 403u);
    EXPECT_EQ(lan.body, lan_refusal);
    EXPECT_EQ(written(), before);

    grant(r.right, true);
    EXPECT_NE(by_window(r).body, r.command_refusal);
    const auto allowed = by_lan(r);
    EXPECT_NE(allowed.body, lan_refusal) << allowed.status;
  }
}

// Each read a right guards, through the window's command and its LAN route:
// the costs of the stock, the recipes and the builds, the counts, the sales
// and the books. A cashier without the right is refused by both; once the
// account holds it, both answer.
struct ReadRow {
  const char* what;
  std::string_view right;
  std::string command;
  json args;
  std::string command_refusal;
  std::string path;
};

std::vector<ReadRow> read_rows() {
  return {
      {"the stock journal", auth::perm::kViewProducts, "stock_movements_list", json::object(),
       "Consultation du stock refusée", "/stock"},
      {"the cost layers", auth::perm::kViewProducts, "list_inventory_batches", json::object(),
       "Consultation du stock refusée", "/stock/batches"},
      {"the stocktakes", auth::perm::kViewProducts, "stocktakes_list", json::object(), "Inventaire refusé",
       "/stocktakes"},
      {"the recipes and their costs", auth::perm::kViewProducts, "assembly_recipes_list", json::object(),
       "Consultation du stock refusée", "/assemblies/recipes"},
      {"the builds and their costs", auth::perm::kViewProducts, "assembly_documents_list", json::object(),
       "Consultation du stock refusée", "/assemblies/documents"},
      {"the sales", auth::perm::kViewSalesHistory, "sales_list", json::object(), "Consultation des ventes refusée",
       "/sales"},
      {"the accounting periods", auth::perm::kViewReports, "accounting_periods_list", json::object(),
       "Accès aux clôtures comptables refusé", "/accounting-periods"},
  };
}

TEST_F(LanRights, EachReadIsHeldToByEveryTransport) {
  for (const ReadRow& r : read_rows()) {
    SCOPED_TRACE(r.what);
    const std::string lan_refusal = "Permission denied: " + std::string(r.right);
    const auto by_window = [&] {
      json args = r.args;
      args["authToken"] = window_;
      return call(r.command, args);
    };
    grant(r.right, false);
    const auto window = by_window();
    EXPECT_FALSE(window.ok);
    EXPECT_EQ(window.body, r.command_refusal);
    const auto lan = get(r.path, lan_);
    EXPECT_EQ(lan.status, 403u);
    EXPECT_EQ(lan.body, lan_refusal);

    grant(r.right, true);
    EXPECT_TRUE(by_window().ok);
    EXPECT_EQ(get(r.path, lan_).status, 200u);
  }
}

// Without the contacts' right a cashier picks a customer and sees what they
// owe, not how to reach them: the window's list leaves the phone, e-mail
// and address out, and so do the LAN's reading of one customer and its
// answer to a new customer whose id is taken.
TEST_F(LanRights, ACustomersDetailsStayWithTheContactsRight) {
  sql("INSERT INTO contacts (id, type, name, phone, email, address, balance) VALUES ('c1', 'client', 'Amina', "
      "'0550123456', 'amina@example.test', '12 rue des Lilas', 40)");
  const auto details = [](const json& k) {
    return k["phone"].get<std::string>() + "|" + k["email"].get<std::string>() + "|" +
           k["address"].get<std::string>() + "|" + std::to_string(k["balance"].get<double>());
  };
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "with the right" : "without the right");
    grant(auth::perm::kViewContacts, held);
    const std::string expected = held ? "0550123456|amina@example.test|12 rue des Lilas|40.000000" : "|||40.000000";
    const auto window = call("get_contacts", {{"authToken", window_}, {"id", "c1"}});
    ASSERT_TRUE(window.ok) << window.body;
    ASSERT_EQ(window.json().size(), 1u);
    EXPECT_EQ(details(window.json()[0]), expected);
    const auto one = get("/contacts/c1", lan_);
    ASSERT_EQ(one.status, 200u) << one.body;
    EXPECT_EQ(details(json::parse(one.body)), expected);
    if (held) continue;
    const auto taken = http("POST", "/contacts", {{"Authorization", "Bearer " + lan_}, {"Content-Type", "application/json"}},
                            json{{"id", "c1"}, {"type", "client"}, {"name", "Autre"}}.dump());
    ASSERT_EQ(taken.status, 200u) << taken.body;
    EXPECT_EQ(details(json::parse(taken.body)), expected);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'c1' AND phone = '0550123456' AND name = 'Amina'"), 1);
}

// An article's prices are the catalogue's: whoever may post deliveries but not
// write the catalogue posts and corrects invoices that leave the article's
// sale and wholesale prices as they are, through either transport; the same
// invoice with prices the article already holds goes through, and once the
// catalogue right is held the invoice sets them.
TEST_F(LanRights, ADeliverySetsNoPriceWithoutTheCatalogueRight) {
  const auto line = [](double sale_price) {
    return json{{"productId", "p1"}, {"quantity", 2}, {"unitCost", 1}, {"salePrice", sale_price}};
  };
  const auto delivery = [&](const std::string& request, double sale_price, const json& wholesale) {
    return json{{"supplierName", "Grossiste"},
                {"items", {line(sale_price)}},
                {"total", 2},
                {"terms", {{"request_id", request}, {"wholesale_prices", wholesale}}},
                {"authToken", window_}};
  };
  const auto lan_delivery = [&](const std::string& request, double sale_price, const json& wholesale) {
    const json body = {{"supplier_name", "Grossiste"},
                       {"items", {{{"product_id", "p1"}, {"quantity", 2}, {"unit_cost", 1}, {"sale_price", sale_price}}}},
                       {"total", 2},
                       {"terms", {{"request_id", request}, {"wholesale_prices", wholesale}}}};
    return http("POST", "/purchases", {{"Authorization", "Bearer " + lan_}, {"Content-Type", "application/json"}},
                body.dump());
  };
  const auto prices = [&] {
    return std::to_string(count("SELECT CAST(ROUND(price * 1000) AS INTEGER) FROM products WHERE id = 'p1'")) + "/" +
           std::to_string(count("SELECT CAST(ROUND(wholesale_price * 1000) AS INTEGER) FROM products WHERE id = 'p1'"));
  };
  grant(auth::perm::kViewPurchases, true);
  const std::string before = written();
  struct Case {
    const char* what;
    double sale_price;
    json wholesale;
  };
  const Case refused[] = {
      {"a lower sale price", 0.5, json::object()},
      {"a wholesale price", 2, {{"p1", 1.5}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const auto window = call("purchase_create", delivery("bc-w", c.sale_price, c.wholesale));
    EXPECT_FALSE(window.ok);
    EXPECT_EQ(window.body, "Modification du catalogue refusée");
    const auto lan = lan_delivery("bc-l", c.sale_price, c.wholesale);
    EXPECT_EQ(lan.status, 403u);
    EXPECT_EQ(lan.body, "Permission denied: canViewProducts");
    EXPECT_EQ(written(), before);
    EXPECT_EQ(prices(), "2000/0");
  }

  // The prices the article holds: the delivery goes through.
  const auto same = call("purchase_create", delivery("bc-1", 2, {{"p1", 0}}));
  ASSERT_TRUE(same.ok) << same.body;
  EXPECT_EQ(lan_delivery("bc-2", 2, json::object()).status, 200u);
  EXPECT_EQ(prices(), "2000/0");

  // A correction keeps the article's wholesale price too.
  const json posted = json::parse(same.body);
  json correction = {{"id", posted["id"]},
                     {"supplierName", "Grossiste"},
                     {"items", {line(2)}},
                     {"terms", {{"wholesale_prices", {{"p1", 1.5}}}}},
                     {"amountPaid", 0},
                     {"authToken", window_}};
  const auto corrected = call("purchase_update", correction);
  EXPECT_FALSE(corrected.ok);
  EXPECT_EQ(corrected.body, "Modification du catalogue refusée");
  EXPECT_EQ(prices(), "2000/0");
  correction["terms"]["wholesale_prices"] = {{"p1", 0}};
  const auto kept = call("purchase_update", correction);
  EXPECT_TRUE(kept.ok) << kept.body;

  // With the catalogue's right the invoice sets the prices.
  sql("UPDATE users SET permissions = '{\"canViewPurchases\":true,\"canViewProducts\":true}' WHERE role = 'cashier'");
  window_ = CommandTest::login("9473");
  const auto priced = call("purchase_create", delivery("bc-3", 0.5, {{"p1", 1.5}}));
  ASSERT_TRUE(priced.ok) << priced.body;
  EXPECT_EQ(prices(), "500/1500");
}

}  // namespace
}  // namespace kr::test
