// What a sale may carry into the core whoever sends it: bounded amounts,
// quantities, ids and names, known payment methods, discounts between
// nothing and the sum, the article's VAT rate and no refund state; and line
// prices at what the shop's own rules give an article unless the caller's
// rights allow less. Both dialects; every refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "db/pos_options/pos_options.h"
#include "db/sales/line_pricing.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_store.h"
#include "db/util/bounds.h"
#include "tests/db/stock/stock_fixture.h"
#include "tests/support/pinned_zone.h"

namespace kr::test {
namespace {

const std::string kPosted = "<no error>";

class SaleTrust : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    add_product("p1", 100, 4, 10);
    add_product("p2", 100, 4, 20);
    exec("UPDATE products SET vat_rate = 19, max_discount_percent = 20 WHERE id = 'p1'");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'u1', 'Ana', 'r1', '2024-05-01', 't', 'active', 0, 0)");
  }
  void exec(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  void setting(const std::string& key, const std::string& json) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ({p1}, {p2}, 't')"),
                {key, json});
    });
  }
  // One line of `id`, card paid, with its totals.
  static sales::Sale sale_of(const std::string& id, double quantity, double price, const std::string& line = "p1") {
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
    sales::SaleItem it;
    it.id = line;
    it.name = "Article " + line;
    it.quantity = quantity;
    it.price = price;
    s.items.push_back(it);
    s.subtotal = s.total = quantity * price;
    return s;
  }
  std::string post(sales::Sale s, std::optional<sales::PricingRights> rights = sales::PricingRights{}) {
    return error_text([&] { sales::sale_post(db(), s, std::nullopt, false, rights); });
  }
};

TEST_P(SaleTrust, BoundsMethodsAndDiscountsRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    std::function<void(sales::Sale&)> change;
    std::string error;
  };
  const std::string amount(kAmountOutOfBounds), quantity(kQuantityOutOfBounds), id(kIdInvalid),
      name(kNameTooLong), method = "Mode de paiement inconnu : espèces, carte, virement ou crédit",
      discount = "Remise invalide : entre 0 et le sous-total";
  const Case cases[] = {
      {"price past a billion", [](sales::Sale& s) { s.items[0].price = 1e9 + 1; s.total = s.subtotal = 1e9 + 1; }, amount},
      {"negative price past a billion", [](sales::Sale& s) { s.items[0].price = -2e9; s.total = s.subtotal = -2e9; }, amount},
      {"total past a billion", [](sales::Sale& s) { s.total = 1e20; }, amount},
      {"quantity past a million", [](sales::Sale& s) { s.items[0].quantity = 1e6 + 1; s.total = s.subtotal = 1e7 + 10; }, quantity},
      {"returned quantity past a million", [](sales::Sale& s) { s.items[0].quantity = -2e6; s.total = s.subtotal = -2e7; }, quantity},
      {"CASH", [](sales::Sale& s) { s.paymentMethod = "CASH"; }, method},
      {"padded cash", [](sales::Sale& s) { s.paymentMethod = " cash"; }, method},
      {"bitcoin", [](sales::Sale& s) { s.paymentMethod = "bitcoin"; }, method},
      {"mixed", [](sales::Sale& s) { s.paymentMethod = "mixed"; }, method},
      {"negative percent", [](sales::Sale& s) { s.discount = -50; s.total = 15; }, discount},
      {"percent past 100", [](sales::Sale& s) { s.discount = 150; s.total = -5; }, discount},
      {"fixed past the sum", [](sales::Sale& s) { s.discountType = "fixed"; s.discount = 30; s.total = 0; }, discount},
      {"long id", [](sales::Sale& s) { s.id = std::string(129, 'x'); }, id},
      {"control character in an id", [](sales::Sale& s) { s.items[0].id = "p1\n"; }, id},
      {"long customer id", [](sales::Sale& s) { s.clientId = std::string(100000, 'c'); }, id},
      {"long line name", [](sales::Sale& s) { s.items[0].name = std::string(501, 'n'); }, name},
      {"VAT below zero", [](sales::Sale& s) { s.items[0].vatRate = -19; }, "Taux de TVA invalide : entre 0 et 100"},
      {"VAT 1e308", [](sales::Sale& s) { s.items[0].vatRate = 1e308; }, "Taux de TVA invalide : entre 0 et 100"},
  };
  for (const Case& c : cases) {
    sales::Sale s = sale_of("t-1", 1, 10);
    c.change(s);
    EXPECT_EQ(post(s), c.error) << c.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);

  // At the limits everything passes: 500 characters of two bytes each, an
  // id of 128 bytes.
  sales::Sale edge = sale_of(std::string(128, 'e'), 1, 10);
  edge.items[0].name = std::string(1000, '\xC3');
  for (std::size_t i = 1; i < edge.items[0].name.size(); i += 2) edge.items[0].name[i] = '\xA9';
  EXPECT_EQ(post(edge), kPosted);
}

TEST_P(SaleTrust, VatFromTheArticleAndNoRefundStateFromTheCaller) {
  sales::Sale s = sale_of("t-vat", 1, 10);
  s.items[0].vatRate = 5;
  s.fullyRefunded = true;
  s.refundedItems = std::vector<std::string>{"p1"};
  ASSERT_EQ(post(s), kPosted);
  auto stored = db().run([](db::Connection& c) { return sales::sale_get(c, "t-vat"); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->items[0].vatRate, 19);
  EXPECT_FALSE(stored->fullyRefunded.value_or(false));
  EXPECT_FALSE(stored->refundedItems && !stored->refundedItems->empty());
}

TEST_P(SaleTrust, LinePricesFollowTheArticleUnlessARightAllowsLess) {
  const sales::PricingRights none, free_price{true, false, false}, discount{false, true, false}, gift{false, false, true};
  struct Case {
    const char* what;
    double quantity, price;
    sales::PricingRights rights;
    bool passes;
    std::string line = "p1";
  };
  const std::string refused = sales::price_refused_text("Article p1");
  const Case cases[] = {
      {"shelf price", 1, 10, none, true},
      {"above the shelf price", 1, 12, none, true},
      {"0.50 for a 10.00 article", 1, 0.5, none, false},
      {"free price right", 1, 0.5, free_price, true},
      {"discount within the 20 % cap", 1, 8, discount, true},
      {"discount past the cap", 1, 7.9, discount, false},
      {"discount without the right", 1, 8, none, false},
      {"gift at 0 with its right", 1, 0, gift, true},
      {"gift without its right", 1, 0, discount, false},
      {"a return priced below the shelf", -1, 0.5, none, true},
      {"a return at the shelf price", -1, 10, none, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    sales::Sale s = sale_of("t-" + std::to_string(++n), c.quantity, c.price, c.line);
    EXPECT_EQ(post(s, c.rights), c.passes ? kPosted : refused) << c.what;
  }
  // A line given back above the article's price paid out what it never
  // cost (a unit of 10 back at 5000): that is a free price.
  EXPECT_EQ(post(sale_of("t-back-high", -1, 5000), none), sales::return_price_refused_text("Article p1"));
  EXPECT_EQ(post(sale_of("t-back-high", -1, 5000), discount), sales::return_price_refused_text("Article p1"));
  EXPECT_EQ(post(sale_of("t-back-free", -1, 12), free_price), kPosted);

  // The article lets its price be set at the till, but not below nothing;
  // nor does a service, priced per sale: a line at -90 beside one at 100
  // gave 90 back on a sale of 10 without any right.
  exec("UPDATE products SET allow_price_override = TRUE WHERE id = 'p2'");
  EXPECT_EQ(post(sale_of("t-open", 1, 1, "p2")), kPosted);
  // A service sells at its price, as an article does, unless its plan has
  // the till price it per sale (a top-up, a repair).
  add_product("svc", 0, 0, 5, "service");
  EXPECT_EQ(post(sale_of("t-svc", 1, 3, "svc")), sales::price_refused_text("Article svc"));
  setting("service-plans-v1", R"({"svc":{"kind":"topup","brackets":[{"from":100,"fee":10}]}})");
  EXPECT_EQ(post(sale_of("t-svc", 1, 3, "svc")), kPosted);
  for (const char* line : {"p2", "svc"}) {
    sales::Sale back = sale_of(std::string("t-below-") + line, 1, 100);
    back.items.push_back(back.items[0]);
    back.items[1].id = line;
    back.items[1].name = std::string("Article ") + line;
    back.items[1].price = -90;
    back.subtotal = back.total = 10;
    EXPECT_EQ(post(back, none), sales::price_refused_text(back.items[1].name)) << line;
    EXPECT_EQ(post(back, free_price), kPosted) << line;
  }

  // A line of no article is a free price only.
  EXPECT_EQ(post(sale_of("t-misc", 1, 0.1, "misc-1")), sales::unknown_article_text("misc-1"));
  EXPECT_EQ(post(sale_of("t-misc", 1, 0.1, "misc-1"), free_price), kPosted);
  // Unchecked callers keep their prices.
  EXPECT_EQ(post(sale_of("t-unchecked", 1, 0.5), std::nullopt), kPosted);
}

// Each rule on an article of its own, so that no other rule explains a pass.
TEST_P(SaleTrust, TheShopsRulesGiveLowerPrices) {
  exec("UPDATE products SET wholesale_enabled = TRUE, wholesale_price = 8, wholesale_min_qty = 5, "
       "pack_variants = '[{\"name\":\"Carton\",\"size\":6,\"price\":42}]' WHERE id = 'p1'");
  add_product("p3", 100, 1, 5);
  add_product("p4", 100, 1, 10);
  add_product("p5", 100, 1, 30);
  add_product("p6", 100, 1, 10);
  for (const char* dated : {"p7", "p8", "p9", "p10", "p12", "p13", "p14", "p15", "p16", "p17", "p18", "p19", "p20", "p21", "p22"})
    add_product(dated, 100, 1, 10);
  // The sale's moment, 2024-05-01 (a Wednesday) at 10:00, in the shop's time.
  PinnedZone zone("UTC0");
  // Sold by the kilo, with a piece of 0.7 kg at 60.
  add_product("p11", 100, 1, 100);
  exec("UPDATE products SET unit = 'kg', pack_variants = '[{\"name\":\"Pièce\",\"size\":0.7,\"price\":60}]' "
       "WHERE id = 'p11'");
  exec("INSERT INTO contacts (id, name, type) VALUES ('c1', 'Client', 'customer')");
  exec("INSERT INTO price_lists (id, name) VALUES ('l1', 'Pro')");
  exec("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l1', 'p2', 12)");
  exec("INSERT INTO contact_price_lists (contact_id, price_list_id) VALUES ('c1', 'l1')");
  // A list of lower priority the customer is also on: the till never prices
  // from it while the first holds the article.
  exec("UPDATE price_lists SET priority = 10 WHERE id = 'l1'");
  exec("INSERT INTO price_lists (id, name, priority) VALUES ('l2', 'Gros', 0)");
  exec("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l2', 'p2', 5)");
  exec("INSERT INTO contact_price_lists (contact_id, price_list_id) VALUES ('c1', 'l2')");
  // Tariffs that name no customer, picked by the cashier for a line: one in force, one ended.
  exec("INSERT INTO price_lists (id, name) VALUES ('l3', 'Comptoir')");
  exec("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l3', 'p19', 6)");
  exec("INSERT INTO price_lists (id, name, effective_to) VALUES ('l4', 'Salon', '2024-04-30')");
  exec("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l4', 'p20', 6)");
  setting("sales-rules-v1",
          R"({"campaigns":[{"id":"k1","active":false},{"id":"k2","active":true,"endsAt":"2024-04-20T23:59"}],)"
          R"("promotions":[)"
          R"({"id":"r1","productId":"p2","mode":"percent","value":25,"active":true},)"
          // The sale's day is 2024-05-01: a day's grace either side.
          R"({"id":"r4","productId":"p7","mode":"percent","value":50,"active":true,"endsAt":"2024-04-29T18:00"},)"
          R"({"id":"r5","productId":"p8","mode":"percent","value":50,"active":true,"endsAt":"2024-04-30T18:00"},)"
          R"({"id":"r6","productId":"p9","mode":"percent","value":50,"active":true,"startsAt":"2024-05-03T08:00"},)"
          R"({"id":"r15","productId":"p21","mode":"percent","value":50,"active":true,"startsAt":"2024-05-04T08:00"},)"
          R"({"id":"r16","productId":"p22","mode":"percent","value":50,"active":true,"endsAt":"2024-05-02T18:00"},)"
          R"({"id":"r7","productId":"p10","mode":"percent","value":50,"active":true,"campaignId":"k2"},)"
          // Repeat windows: Mondays; Wednesdays 9 to 11; 12 to 13; 8:30 to 9:30
          // (ended half an hour before the sale: the cart may have been priced
          // then); from Tuesday 22:00 to 10:30 the day after.
          R"({"id":"r8","productId":"p12","mode":"percent","value":50,"active":true,"weekdays":[1]},)"
          R"({"id":"r9","productId":"p13","mode":"percent","value":50,"active":true,"weekdays":[3],)"
          R"("timeFrom":"09:00","timeTo":"11:00"},)"
          R"({"id":"r10","productId":"p14","mode":"percent","value":50,"active":true,"timeFrom":"12:00","timeTo":"13:00"},)"
          R"({"id":"r11","productId":"p15","mode":"percent","value":50,"active":true,"timeFrom":"08:30","timeTo":"09:30"},)"
          R"({"id":"r12","productId":"p16","mode":"percent","value":50,"active":true,"weekdays":[2],)"
          R"("timeFrom":"22:00","timeTo":"10:30"},)"
          // Two minutes that ended two minutes before the sale
          // (the case's sale is at 10:00); days the till does not read, so
          // every day.
          R"({"id":"r13","productId":"p17","mode":"percent","value":50,"active":true,"timeFrom":"09:56","timeTo":"09:58"},)"
          R"({"id":"r14","productId":"p18","mode":"percent","value":50,"active":true,"weekdays":[7,"1"]},)"
          R"({"id":"r2","productId":"p2","mode":"fixed","value":1,"active":true,"campaignId":"k1"},)"
          R"({"id":"r3","productId":"p4","mode":"quantity","value":0,"active":true,)"
          R"("quantityOffer":{"kind":"buy-get-free","buy":2,"free":1}}],)"
          R"("bundles":[{"id":"b1","price":20,"active":true,"components":[)"
          R"({"productId":"p5","quantity":1},{"productId":"p6","quantity":1}]}]})");
  setting("loose-sale-values-v1", R"({"p3":3})");
  struct Case {
    const char* what;
    std::string line;
    double quantity, price;
    bool with_customer;
    bool passes;
    // A second line sold beside it, when it needs one.
    const char* other = nullptr;
    double other_quantity = 0, other_price = 0;
  };
  const Case cases[] = {
      {"wholesale from 5", "p1", 5, 8, false, true},
      {"wholesale below 5", "p1", 4, 8, false, false},
      {"units of a pack", "p1", 6, 7, false, true},
      {"fewer units than a pack", "p1", 5, 7, false, false},
      // A pack of 6 at 42 and one unit more at 10: 52 for 7.
      {"a pack and one more at the pack's price", "p1", 7, 7, false, false},
      {"a pack and one more", "p1", 7, 52.0 / 7, false, true},
      // The till sends three pieces as 0.7 x 3 = 2.0999999999999996 kg.
      {"three pieces of 0.7 kg at the piece's price", "p11", 0.7 * 3, 60 / 0.7, false, true},
      {"one piece below the piece's price", "p11", 0.7, 80, false, false},
      {"price list of the customer", "p2", 1, 12, true, true},
      {"price list without the customer", "p2", 1, 12, false, false},
      {"a lower list's cheaper price", "p2", 1, 5, true, false},
      {"a tariff of no customer, picked for the line", "p19", 1, 6, false, true},
      {"a tariff of no customer that has ended", "p20", 1, 6, false, false},
      {"active promotion", "p2", 1, 15, false, true},
      {"promotion of an inactive campaign", "p2", 1, 1, false, false},
      {"a promotion ended two days before", "p7", 1, 5, false, false},
      {"a promotion ended the day before", "p8", 1, 5, false, true},
      {"a promotion starting in two days", "p9", 1, 5, false, false},
      {"a promotion of a campaign ended", "p10", 1, 5, false, false},
      {"a Monday's promotion on a Wednesday", "p12", 1, 5, false, false},
      {"a Wednesday morning's promotion", "p13", 1, 5, false, true},
      {"a lunchtime promotion in the morning", "p14", 1, 5, false, false},
      {"a promotion ended half an hour before", "p15", 1, 5, false, true},
      {"a night's promotion from the evening before", "p16", 1, 5, false, true},
      {"a window of two minutes that just ended", "p17", 1, 5, false, true},
      {"weekdays the till does not read", "p18", 1, 5, false, true},
      {"remembered loose value", "p3", 3, 3, false, true},
      {"below the loose value", "p3", 1, 1.5, false, false},
      {"2+1 offered", "p4", 3, 10.0 * 2 / 3, false, true},
      {"2+1 offered on 2 units", "p4", 2, 10.0 * 2 / 3, false, false},
      // One whole group and two units more: the two at the article's price.
      {"2+1 on 5 units at the group's price", "p4", 5, 10.0 * 2 / 3, false, false},
      {"2+1 on 5 units, one group and two more", "p4", 5, 8, false, true},
      // The bundle p5 + p6 at 20 shares as 15 and 5.
      {"bundle share", "p5", 1, 15, false, true, "p6", 1, 5},
      {"below the bundle share", "p5", 1, 14, false, false, "p6", 1, 5},
      {"a bundle's share without the rest of the bundle", "p5", 1, 15, false, false},
      {"two at the share for one whole bundle", "p5", 2, 15, false, false, "p6", 1, 5},
      {"one at the share and one at its price", "p5", 2, 22.5, false, true, "p6", 1, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    sales::Sale s = sale_of("r-" + std::to_string(++n), c.quantity, c.price, c.line);
    if (c.other) {
      sales::SaleItem it = s.items[0];
      it.id = c.other;
      it.name = std::string("Article ") + c.other;
      it.quantity = c.other_quantity;
      it.price = c.other_price;
      s.items.push_back(it);
      s.subtotal = s.total = s.total + c.other_quantity * c.other_price;
    }
    if (c.with_customer) s.clientId = "c1";
    EXPECT_EQ(post(s), c.passes ? kPosted : sales::price_refused_text("Article " + c.line)) << c.what;
  }
  // The business day of 1 May left open, sold on 4 May: the offers' days
  // are the sale's moment's, as the till judges them. The promotion ended on
  // 2 May prices nothing; one begun on 4 May does.
  for (const auto& [line, passes] : {std::pair{"p22", false}, std::pair{"p21", true}}) {
    sales::Sale s = sale_of(std::string("r-open-") + line, 1, 5, line);
    s.timestamp = "2024-05-04T10:00:00.000Z";
    EXPECT_EQ(post(s), passes ? kPosted : sales::price_refused_text(std::string("Article ") + line)) << line;
  }
  // The bundle's two units at the share, on two lines beside one p6: one
  // whole bundle, so one share; the second p5 sells at its price.
  sales::Sale split = sale_of("r-split", 1, 15, "p5");
  split.items.push_back(split.items[0]);
  sales::SaleItem p6 = split.items[0];
  p6.id = "p6";
  p6.name = "Article p6";
  p6.price = 5;
  split.items.push_back(p6);
  split.subtotal = split.total = 35;
  EXPECT_EQ(post(split), sales::price_refused_text("Article p5"));
  split.id = "r-split-2";
  split.items[1].price = 30;
  split.subtotal = split.total = 50;
  EXPECT_EQ(post(split), kPosted);
  // A line that passes by a right of its own leaves the share to the
  // bundle's line, whichever comes first: a p5 given, or at 20 % off (its
  // cap), before the bundle's p5 and p6.
  exec("UPDATE products SET max_discount_percent = 20 WHERE id = 'p5'");
  int order = 0;
  for (const double first : {0.0, 24.0})
    for (const bool bundle_first : {false, true}) {
      sales::Sale s = sale_of("r-order-" + std::to_string(++order), 1, first, "p5");
      sales::SaleItem share = s.items[0];
      share.price = 15;
      sales::SaleItem other = share;
      other.id = "p6";
      other.name = "Article p6";
      other.price = 5;
      if (bundle_first) s.items.insert(s.items.begin(), {share, other});
      else s.items.insert(s.items.end(), {share, other});
      s.subtotal = s.total = first + 20;
      sales::PricingRights rights;
      rights.discount = rights.gift = true;
      EXPECT_EQ(post(s, rights), kPosted) << first << (bundle_first ? " after the bundle" : " before the bundle");
    }
}

// A bundle's share needs the bundle's other units, each in one bundle and
// sold at its share or above: one unit made up two bundles, and one sold at
// its own promotion's price made up a bundle too, so a line took both
// offers at once. A = 60 and B = 40 make X at 80 (shares 48 and 32), C = 60
// and B make Y at 80; B alone is on promotion at 20.
TEST_P(SaleTrust, EachUnitMakesUpOneBundleAtItsShare) {
  add_product("qa", 100, 1, 60);
  add_product("qb", 100, 1, 40);
  add_product("qc", 100, 1, 60);
  add_product("qd", 100, 1, 40);
  PinnedZone zone("UTC0");
  setting("sales-rules-v1",
          R"({"promotions":[{"id":"r1","productId":"qb","mode":"fixed","value":20,"active":true}],)"
          R"("bundles":[{"id":"x","price":80,"active":true,"components":[)"
          R"({"productId":"qa","quantity":1},{"productId":"qb","quantity":1}]},)"
          R"({"id":"y","price":80,"active":true,"components":[)"
          R"({"productId":"qc","quantity":1},{"productId":"qb","quantity":1}]},)"
          // C = 60 and D = 40 make Z at 70 (shares 42 and 28).
          R"({"id":"z","price":70,"active":true,"components":[)"
          R"({"productId":"qc","quantity":1},{"productId":"qd","quantity":1}]},)"
          R"({"id":"w","price":80,"active":true,"components":[)"
          R"({"productId":"qa","quantity":1},{"productId":"qd","quantity":1}]},)"
          // C and B make V at 70 too (shares 42 and 28).
          R"({"id":"v","price":70,"active":true,"components":[)"
          R"({"productId":"qc","quantity":1},{"productId":"qb","quantity":1}]}]})");
  struct Line {
    const char* id;
    double quantity, price;
  };
  struct Case {
    const char* what;
    std::vector<Line> lines;
    const char* refused;  // the line refused, or none
  };
  const Case cases[] = {
      {"A at its share beside B at its price", {{"qa", 1, 48}, {"qb", 1, 40}}, nullptr},
      {"A and B at their shares", {{"qa", 1, 48}, {"qb", 1, 32}}, nullptr},
      {"B at its promotion makes up no bundle", {{"qa", 1, 48}, {"qb", 1, 20}}, "qa"},
      {"one B for two bundles", {{"qa", 1, 48}, {"qc", 1, 48}, {"qb", 1, 40}}, "qc"},
      {"two Bs for two bundles", {{"qa", 1, 48}, {"qc", 1, 48}, {"qb", 2, 40}}, nullptr},
      // Two menus sharing D at other shares, as the till lays them out: Z
      // (C 42, D 28), then W (A 48, D 32).
      {"two bundles sharing an article at other shares", {{"qc", 1, 42}, {"qd", 1, 28}, {"qa", 1, 48}, {"qd", 1, 32}},
       nullptr},
      {"the same with one D", {{"qc", 1, 42}, {"qd", 1, 28}, {"qa", 1, 48}}, "qa"},
      // The till lays the menus out in the order they were added: W first.
      {"the same menus the other way round", {{"qa", 1, 48}, {"qd", 1, 32}, {"qc", 1, 42}, {"qd", 1, 28}}, nullptr},
      // The shared article first, at the dearer menu's share.
      {"the shared article first", {{"qd", 1, 32}, {"qa", 1, 48}, {"qc", 1, 42}, {"qd", 1, 28}}, nullptr},
      // The B at 35 serves V (C 42) or X (A 48), not both; the B at its
      // promotion serves neither.
      {"a shared unit at another offer makes up neither menu",
       {{"qc", 1, 42}, {"qb", 1, 35}, {"qb", 1, 20}, {"qa", 1, 48}},
       "qa"},
  };
  int n = 0;
  for (const Case& c : cases) {
    sales::Sale s = sale_of("b-" + std::to_string(++n), 1, 1);
    s.items.clear();
    s.subtotal = 0;
    for (const Line& l : c.lines) {
      sales::SaleItem it;
      it.id = l.id;
      it.name = std::string("Article ") + l.id;
      it.quantity = l.quantity;
      it.price = l.price;
      s.items.push_back(it);
      s.subtotal += l.quantity * l.price;
    }
    s.total = s.subtotal;
    EXPECT_EQ(post(s), c.refused ? sales::price_refused_text(std::string("Article ") + c.refused) : kPosted) << c.what;
  }
}

// With weighted-average pricing on, the till sells at the average of the
// batches' sale prices, as the catalogue lists the article: that price
// needs no right, a lower one still does, and a return at it too.
TEST_P(SaleTrust, TheListedAveragePriceIsTheShopsOwn) {
  add_product("p3", 0, 100, 200);
  // Each sale moves the layers, and the average with them: every case
  // starts from 10 at 180 and 10 at 200.
  auto layers = [&] {
    exec("DELETE FROM inventory_batches WHERE product_id = 'p3'");
    exec("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
         "created_at) VALUES ('p3', 10, 10, 100, 180, 't1'), ('p3', 10, 10, 100, 200, 't2')");
    exec("UPDATE products SET stock = 20 WHERE id = 'p3'");
  };
  const struct {
    const char* what;
    double quantity, price;
    bool passes;
  } cases[] = {
      {"a sale at the average", 1, 190, true},
      {"a sale below the average", 1, 150, false},
      {"a return at the average", -1, 190, true},
  };
  for (bool weighted : {false, true}) {
    pos::PosOptions o;
    o.weighted_average_pricing = weighted;
    pos::pos_options_write(db(), o);
    int n = 0;
    for (const auto& c : cases) {
      // Off, the article's price is 200; on, it is listed at 190. A return
      // at 190 is below both.
      const bool passes = c.passes && (weighted || c.quantity < 0);
      sales::Sale s = sale_of(std::string("w-") + (weighted ? "on-" : "off-") + std::to_string(++n), c.quantity,
                              c.price, "p3");
      layers();
      EXPECT_EQ(post(s), passes ? kPosted
                                : (c.quantity < 0 ? sales::return_price_refused_text("Article p3")
                                                  : sales::price_refused_text("Article p3")))
          << c.what << (weighted ? " (on)" : " (off)");
    }
  }
  // The price cut after the batches came in: the till lists 190 still, and
  // a return at it needs no right.
  layers();
  exec("UPDATE products SET price = 170 WHERE id = 'p3'");
  EXPECT_EQ(post(sale_of("w-cut", -1, 190, "p3")), kPosted);
}

// With weighted-average pricing the till lists an article at its layers'
// average and prices its offers from there: a promotion, a quantity offer,
// the units beyond a pack and a bundle's shares all start from the listed
// price, not from the one the article was saved at. p3 is saved at 200 and
// listed at 190 (10 at 180, 10 at 200); p4 is saved at 100 and listed at 80.
TEST_P(SaleTrust, OffersStartFromTheListedAverage) {
  add_product("p3", 0, 100, 200);
  add_product("p4", 0, 50, 100);
  add_product("p5", 0, 50, 100);
  add_product("p6", 0, 50, 100);
  exec("UPDATE products SET pack_variants = '[{\"name\":\"Carton\",\"size\":6,\"price\":420}]' WHERE id = 'p6'");
  auto layers = [&] {
    exec("DELETE FROM inventory_batches");
    exec("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
         "created_at) VALUES ('p3', 10, 10, 100, 180, 't1'), ('p3', 10, 10, 100, 200, 't2'), "
         "('p4', 20, 20, 50, 80, 't1'), ('p5', 20, 20, 50, 80, 't1'), ('p6', 20, 20, 50, 80, 't1')");
    exec("UPDATE products SET stock = 20");
  };
  setting("sales-rules-v1",
          R"({"promotions":[{"id":"r1","productId":"p3","mode":"percent","value":10,"active":true},)"
          R"({"id":"r2","productId":"p4","mode":"quantity","value":0,"active":true,)"
          R"("quantityOffer":{"kind":"buy-get-free","buy":2,"free":1}}],)"
          R"("bundles":[{"id":"b1","price":120,"active":true,"components":[)"
          R"({"productId":"p3","quantity":1},{"productId":"p5","quantity":1}]}]})");
  pos::PosOptions o;
  o.weighted_average_pricing = true;
  pos::pos_options_write(db(), o);
  struct Case {
    const char* what;
    std::vector<std::tuple<const char*, double, double>> lines;  // article, quantity, price
    bool passes;
  };
  const Case cases[] = {
      {"10 % off the listed 190", {{"p3", 1, 171}}, true},
      {"below 10 % off the listed 190", {{"p3", 1, 170}}, false},
      {"2+1 at the listed 80", {{"p4", 3, 160.0 / 3}}, true},
      {"2+1 below the listed 80", {{"p4", 3, 150.0 / 3}}, false},
      // A carton of 6 at 420 and one unit more at the listed 80.
      {"a carton and one more", {{"p6", 7, 500.0 / 7}}, true},
      {"a carton and one more below", {{"p6", 7, 490.0 / 7}}, false},
      // 190 and 80 make 120: shares 84 and 36.
      {"the bundle's shares of the listed prices", {{"p3", 1, 120.0 * 190 / 270}, {"p5", 1, 120.0 * 80 / 270}}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    layers();
    sales::Sale s = sale_of("avg-" + std::to_string(++n), 1, 0);
    s.items.clear();
    s.total = 0;
    for (const auto& [id, quantity, price] : c.lines) {
      sales::SaleItem it;
      it.id = id;
      it.name = std::string("Article ") + id;
      it.quantity = quantity;
      it.price = price;
      s.items.push_back(it);
      s.total += quantity * price;
    }
    s.subtotal = s.total;
    const std::string first = std::string("Article ") + std::get<0>(c.lines.front());
    EXPECT_EQ(post(s), c.passes ? kPosted : sales::price_refused_text(first)) << c.what;
  }
}

TEST_P(SaleTrust, TicketDiscountNeedsTheRightAndStaysWithinTheCaps) {
  const sales::PricingRights discount{false, true, false};
  sales::Sale s = sale_of("d-1", 2, 20, "p2");
  s.discount = 10;
  s.total = 36;
  EXPECT_EQ(post(s), "Remise refusée : le droit d'appliquer une remise est requis");
  EXPECT_EQ(post(s, discount), kPosted);
  // p1 admits 20 % at most: a fixed 9 on 40 of lines is 22.5 %.
  sales::Sale capped = sale_of("d-2", 1, 10, "p1");
  capped.items.push_back(capped.items[0]);
  capped.items[1].id = "p2";
  capped.items[1].price = 30;
  capped.discountType = "fixed";
  capped.discount = 9;
  capped.subtotal = 40;
  capped.total = 31;
  EXPECT_EQ(post(capped, discount), "Remise refusée : « Article p1 » admet au plus 20 % de remise");
  capped.discount = 8;
  capped.total = 32;
  EXPECT_EQ(post(capped, discount), kPosted);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 2);
}

KR_BOTH_DIALECTS(SaleTrust);

}  // namespace
}  // namespace kr::test
