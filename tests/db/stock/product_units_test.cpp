// Serial-numbered units on both dialects: registration, search, listing and
// withdrawal as case tables, and the marking of a sale's units.
#include <gtest/gtest.h>

#include <chrono>

#include "db/stock/product_units.h"
#include "db/stock/unit_marking.h"
#include "db/util/clock.h"
#include "tests/db/open/open_fixture.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

// Builds the reduced sale that marking reads. The refund fields are left at their defaults, so a
// test that needs a refund copies the sale and sets them on the copy.
stock::UnitSale sale_of(std::string id, std::string at, std::optional<std::string> client,
                        std::vector<stock::UnitSaleLine> lines) {
  stock::UnitSale s;
  s.id = std::move(id);
  s.timestamp = std::move(at);
  s.client_id = std::move(client);
  s.lines = std::move(lines);
  return s;
}

class ProductUnits : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so without this
    // check the inserts below would still run with no usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    add_product("p");
    add_product("q");
    add_product("svc", 0, 0, 0, "service");
  }
  // Flattens each unit to product/serial/status, so that one vector comparison checks which units
  // came back, their order and their state.
  std::vector<std::string> serials(const std::vector<stock::ProductUnit>& list) {
    std::vector<std::string> out;
    for (const auto& u : list) out.push_back(u.product_id + "/" + u.serial + "/" + u.status);
    return out;
  }
  std::vector<std::string> units_of(const std::optional<std::string>& product) {
    return serials(stock::load_product_units(db(), product));
  }
  // Finds one unit by its stored form, so callers pass "P1" and not "p1". A missing unit throws,
  // which fails the test instead of handing back a blank unit to compare.
  stock::ProductUnit unit(const std::string& product, const std::string& serial) {
    for (const auto& u : stock::load_product_units(db(), product))
      if (u.serial == serial) return u;
    throw std::runtime_error("no unit " + serial);
  }
};

TEST_P(ProductUnits, RegistrationCases) {
  // These three rows are what the "already recorded" case collides with. It lists sn-3 before
  // sn-2, and the message must keep that order rather than the order of registration.
  stock::register_product_units(db(), "p", {"SN-1", "SN-2", "SN-3"}, std::nullopt);
  struct Case {
    const char* name;
    std::string product;
    std::vector<std::string> serials;
    std::string error;
  };
  const Case refused[] = {
      {"same after normalising", "p", {" ab 12 cd ", "AB12CD"}, "Numéro saisi deux fois : AB12CD"},
      {"only blanks", "p", {" ", "", "\t"}, "Aucun numéro de série à enregistrer"},
      {"unknown product before the table", "ghost", {"SN-1"}, "Product does not exist"},
      {"service", "svc", {"X1"}, "Un service n'a pas de numéro de série"},
      {"already recorded, in input order", "p", {"new-1", "sn-3", "sn-2"}, "Déjà enregistré : SN-3, SN-2"},
  };
  // Taken after the seeding and compared once every case has been refused. It proves that a
  // refusal writes nothing, not even new-1, which was free but came with two recorded serials.
  const auto before = db().run([](db::Connection& c) { return database_snapshot(c); });
  for (const Case& k : refused) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text([&] { stock::register_product_units(db(), k.product, k.serials, std::nullopt); }), k.error);
  }
  EXPECT_EQ(db().run([](db::Connection& c) { return database_snapshot(c); }), before);

  // Blank entries among good ones are dropped, whereas a list of blanks alone is refused.
  // Normalising goes beyond ASCII: ß becomes SS, and the no-break and ideographic spaces are
  // removed like plain ones, leaving ABC.
  auto made = stock::register_product_units(db(), "p", {"sn-9", " ", "", "straße", "a\u00a0b\u3000c"}, "pur-1");
  EXPECT_EQ(serials(made), (std::vector<std::string>{"p/SN-9/in_stock", "p/STRASSE/in_stock", "p/ABC/in_stock"}));
  EXPECT_EQ(made[0].purchase_id, "pur-1");
  EXPECT_EQ(made[0].product_name, "Article p");
  // 24 characters is the length of a UTC stamp with milliseconds, such as
  // 2024-01-01T00:00:00.000Z.
  EXPECT_EQ(made[0].received_at.size(), 24u);
  EXPECT_EQ(unit("p", "SN-9"), made[0]);
  // Compared as text, so the order of the keys is fixed too, and an absent value must appear as
  // null rather than be left out.
  EXPECT_EQ(stock::product_unit_json(made[0]).dump(),
            R"({"productId":"p","productName":"Article p","serial":"SN-9","status":"in_stock","receivedAt":")" +
                made[0].received_at +
                R"(","purchaseId":"pur-1","saleId":null,"soldAt":null,"customerName":null,"warrantyUntil":null})");
  // The same serial under another product.
  stock::register_product_units(db(), "q", {"SN-1"}, std::nullopt);
  EXPECT_EQ(serials(stock::search_product_units(db(), "sn-1")), (std::vector<std::string>{"p/SN-1/in_stock", "q/SN-1/in_stock"}));
}

TEST_P(ProductUnits, SearchCases) {
  stock::register_product_units(db(), "p", {"AB1", "AB12", "XAB123", "AB12Z", "A_B%9", "AXB%9", "AB1\\"}, std::nullopt);
  struct Case {
    std::string query;
    std::vector<std::string> serials;
  };
  const Case cases[] = {
      {"ab1", {"p/AB1/in_stock"}},  // under 4 characters: equal only
      {"ab12", {"p/AB12/in_stock", "p/AB12Z/in_stock", "p/XAB123/in_stock"}},
      {"a_b%", {"p/A_B%9/in_stock"}},  // wildcards match themselves
      {"ab1\\", {"p/AB1\\/in_stock"}},
      {"  ", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    EXPECT_EQ(serials(stock::search_product_units(db(), k.query)), k.serials);
  }
  // 25 serials match the query, and the search answers at most 20 of them.
  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("LOT-" + std::to_string(100 + i));
  stock::register_product_units(db(), "q", many, std::nullopt);
  EXPECT_EQ(stock::search_product_units(db(), "lot-").size(), 20u);
}

TEST_P(ProductUnits, ListingAndWithdrawal) {
  {
    // The clock is pinned so that the two receptions lie 100 seconds apart. On the real clock they
    // could share a stamp, and the tie by serial would then put B before C.
    ScopedClock at(SystemTime(std::chrono::seconds(1'700'000'000)));
    stock::register_product_units(db(), "p", {"B", "A"}, std::nullopt);
  }
  {
    ScopedClock at(SystemTime(std::chrono::seconds(1'700'000'100)));
    stock::register_product_units(db(), "p", {"C"}, std::nullopt);
  }
  stock::register_product_units(db(), "q", {"Q1"}, std::nullopt);
  stock::UnitSale sale = sale_of("s-1", "2024-01-01T00:00:00.000Z", std::nullopt, {{"p", "Article p", 1, {"a"}, std::nullopt}});
  db().run([&](db::Connection& c) { stock::mark_units_sold(c, sale); });
  // In stock first, newest reception first, ties by serial; then the sold.
  EXPECT_EQ(units_of(std::string("p")), (std::vector<std::string>{"p/C/in_stock", "p/B/in_stock", "p/A/sold"}));
  // Three units of p and one of q: no product means no filter. An empty string is still a filter,
  // and it matches no product.
  EXPECT_EQ(units_of(std::nullopt).size(), 4u);
  EXPECT_TRUE(units_of(std::string("")).empty());

  const char* refusal = "Ce numéro est vendu ou inconnu : il ne peut pas être retiré";
  // Withdrawal looks for the product and serial together among units in stock. A is sold and Q1
  // exists only under q, so both get the same refusal.
  EXPECT_EQ(error_text([&] { stock::remove_product_unit_row(db(), "p", "A"); }), refusal);
  EXPECT_EQ(error_text([&] { stock::remove_product_unit_row(db(), "p", "Q1"); }), refusal);
  stock::remove_product_unit_row(db(), "p", " c ");
  EXPECT_EQ(units_of(std::string("p")), (std::vector<std::string>{"p/B/in_stock", "p/A/sold"}));
}

TEST_P(ProductUnits, MarkingFollowsTheSale) {
  stock::register_product_units(db(), "p", {"P1", "P2"}, std::nullopt);
  stock::register_product_units(db(), "q", {"Q1"}, std::nullopt);
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name) VALUES ('cl-1', 'customer', 'Mme Benali')");
  });
  auto mark = [&](const stock::UnitSale& s) { db().run([&](db::Connection& c) { stock::mark_units_sold(c, s); }); };
  // Each line tests something different: two serials sharing one warranty date, a line without
  // warranty, and a product id absent from the products table. The serials are typed loosely and
  // must match the normalised rows.
  stock::UnitSale sale = sale_of("s-1", "2024-02-01T10:00:00.000Z", "cl-1",
                                 {{"p", "Pain", 2, {"p1", " p2 "}, "2025-02-01"},
                                  {"q", "Quiche", 1, {"q1"}, std::nullopt},
                                  {"ghost", "Objet", 1, {"sn-9"}, std::nullopt}});
  mark(sale);
  auto p1 = unit("p", "P1");
  EXPECT_EQ(p1.status, "sold");
  EXPECT_EQ(p1.sale_id, "s-1");
  EXPECT_EQ(p1.sold_at, "2024-02-01T10:00:00.000Z");
  EXPECT_EQ(p1.customer_name, "Mme Benali");
  EXPECT_EQ(p1.warranty_until, "2025-02-01");
  // A serial never registered is created sold, on the line's own name.
  auto sn9 = unit("ghost", "SN-9");
  EXPECT_EQ(sn9.received_at, "2024-02-01T10:00:00.000Z");
  EXPECT_EQ(sn9.product_name, "Objet");
  EXPECT_FALSE(sn9.purchase_id);
  // Writing the same sale again succeeds.
  mark(sale);
  // A partial refund of q gives Q1 back; a line of quantity 0 marks nothing.
  stock::UnitSale partial = sale;
  partial.refunded_items = std::vector<std::string>{"q"};
  // P1 was sold by the earlier marking, so a quantity of 0 has to release it, not merely skip it.
  // Only SN-9 is still claimed by the sale after this call.
  partial.lines[0].quantity = 0;
  mark(partial);
  EXPECT_EQ(unit("q", "Q1").status, "in_stock");
  EXPECT_FALSE(unit("q", "Q1").sale_id);
  EXPECT_EQ(unit("p", "P1").status, "in_stock");
  EXPECT_EQ(unit("ghost", "SN-9").status, "sold");
  // A full refund releases every unit of the sale.
  stock::UnitSale full = sale;
  // The lines keep their serials and quantities, so the flag alone must release the units. SN-9 is
  // the one checked because the partial refund had already freed the others.
  full.fully_refunded = true;
  mark(full);
  EXPECT_EQ(unit("ghost", "SN-9").status, "in_stock");
  // A sale without any serial touches nothing, not even its earlier units.
  mark(sale);
  stock::UnitSale bare = sale;
  for (auto& l : bare.lines) l.serials.clear();
  mark(bare);
  EXPECT_EQ(unit("p", "P1").status, "sold");
}

TEST_P(ProductUnits, ASerialIsSoldOnce) {
  stock::register_product_units(db(), "p", {"P1"}, std::nullopt);
  // Runs in a transaction, unlike the marking in the test above, so that a refusal halfway through
  // a sale also undoes what its earlier serials wrote.
  auto mark = [&](const stock::UnitSale& s) {
    return error_text([&] { db().transact([&](db::Connection& c) { stock::mark_units_sold(c, s); }); });
  };
  EXPECT_EQ(mark(sale_of("s-1", "t", std::nullopt, {{"p", "Pain", 1, {"p1"}, std::nullopt}})), "<no error>");
  const std::string twice = "P1 est déjà vendu : il ne peut pas l'être deux fois";
  EXPECT_EQ(mark(sale_of("s-2", "t", std::nullopt, {{"p", "Pain", 1, {"p1"}, std::nullopt}})), twice);
  // Both entries normalise to Z9, so the sale collides with itself although no such unit was
  // registered. The empty list for q at the end shows that no Z9 row survives.
  EXPECT_EQ(mark(sale_of("s-3", "t", std::nullopt, {{"q", "Q", 1, {"z9", "Z 9"}, std::nullopt}})),
            "Z9 est déjà vendu : il ne peut pas l'être deux fois");
  // Refused sales left nothing behind.
  EXPECT_EQ(unit("p", "P1").sale_id, "s-1");
  EXPECT_TRUE(units_of(std::string("q")).empty());
}

// Covers the overload that takes a full sale record. X-1 was never registered, so marking creates
// it as sold, and the refund then leaves it in stock instead of deleting the row.
TEST_P(ProductUnits, SaleRecordMarksItsUnits) {
  sales::Sale sale;
  sale.id = "s-9";
  sale.timestamp = "2024-04-01T08:00:00.000Z";
  sales::SaleItem line;
  line.id = "p";
  line.name = "Pain";
  line.quantity = 1;
  line.serials = {"x-1"};
  line.warrantyUntil = "2026-04-01";
  sale.items = {line};
  db().run([&](db::Connection& c) { stock::mark_units_sold(c, sale); });
  EXPECT_EQ(unit("p", "X-1").warranty_until, "2026-04-01");
  sale.fullyRefunded = true;
  db().run([&](db::Connection& c) { stock::mark_units_sold(c, sale); });
  EXPECT_EQ(unit("p", "X-1").status, "in_stock");
}

// TEST_P only declares the tests; they run once the suite is instantiated with its parameters,
// here the two dialects.
KR_BOTH_DIALECTS(ProductUnits);

}  // namespace
}  // namespace kr::test
