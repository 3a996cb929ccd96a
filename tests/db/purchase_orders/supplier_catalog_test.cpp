// The supplier catalogue and the reorder suggestions built on it, on both
// dialects.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "db/purchase_orders/reorder_suggestions.h"
#include "db/purchase_orders/supplier_catalog.h"
#include "db/util/clock.h"
#include "tests/db/purchase_orders/purchase_order_fixture.h"

namespace kr::test {
namespace {

using purchase_orders::SupplierCatalogInput;
using purchase_orders::SupplierCatalogItem;

// Saves catalogue entries through the upsert, then checks the returned item, the row counts and
// what load, deactivate and the reorder computation give back. The helpers entry and terms build
// inputs, and a test changes the field it is about. The reorder tests also set a product's stock
// and minimum, add orders or sales, and run the computation under a fixed clock. Order matters
// there, since an entry is accepted only for a product that exists.
class SupplierCatalogTest : public PurchaseOrderTest {
 protected:
  // Lead time, target stock and price validity stay at the input's defaults. The pack size is 1
  // because 0 would be refused.
  static SupplierCatalogInput entry(const std::string& supplier, const std::string& product, double cost = 1,
                                    bool preferred = false) {
    SupplierCatalogInput in;
    in.supplier_id = supplier;
    in.product_id = product;
    in.units_per_pack = 1;
    in.minimum_order_packs = 1;
    in.unit_cost = cost;
    in.preferred = preferred;
    return in;
  }
  SupplierCatalogItem put(const SupplierCatalogInput& in) { return purchase_orders::supplier_catalog_upsert(db(), in); }
  std::int64_t preferred_of(const std::string& product) {
    return count("SELECT COUNT(*) FROM supplier_catalog_items WHERE preferred AND product_id = '" + product + "'");
  }
};

// The steps build on one another: five saves touch three pairs, s1/p1, s2/p1 and s1/p2, so three
// rows remain at the end.
TEST_P(SupplierCatalogTest, OnePreferredEntryPerProductAfterASave) {
  const auto a = put(entry("s1", "p1", 2, true));
  EXPECT_TRUE(a.id.starts_with("sci-"));
  EXPECT_EQ(a.supplier_name, "Grossiste");
  EXPECT_EQ(a.product_name, "Article p1");
  EXPECT_EQ(a.supplier_sku, "");
  EXPECT_TRUE(a.active);
  EXPECT_TRUE(a.updated_at.ends_with("+00:00"));
  auto b_in = entry("s2", "p1", 3, true);
  b_in.active = false;  // even an entry saved out of use takes the mark
  put(b_in);
  EXPECT_EQ(preferred_of("p1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_catalog_items WHERE preferred AND supplier_id = 's2'"), 1);
  put(entry("s1", "p1", 2, false));  // not preferred: the others stay as they are
  EXPECT_EQ(preferred_of("p1"), 1);

  // The pair, not the id, is what a save matches; a blank id counts as none.
  auto again = entry("s2", "p1", 4, true);
  // s2/p1 already has a row, so this save updates it: the cost goes from 3 to 4, and the returned
  // item carries the row's id, not the blank one sent.
  again.id = "";
  const auto stored = put(again);
  auto twice = entry("s1", "p2");
  twice.id = "  ";
  put(twice);
  EXPECT_EQ(stored.unit_cost, 4);
  EXPECT_NE(stored.id, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_catalog_items"), 3);

  // Archiving also drops the preferred mark: the count falls from 1 to 0, and no other entry of p1
  // is promoted.
  purchase_orders::supplier_catalog_deactivate(db(), stored.id);
  EXPECT_EQ(preferred_of("p1"), 0);
  EXPECT_EQ(error_text([&] { purchase_orders::supplier_catalog_deactivate(db(), "sci-none"); }),
            "Référence fournisseur introuvable");
  const auto list = purchase_orders::supplier_catalog_load(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].supplier_name, "Alpha");  // archived entries listed too, by supplier then product
  EXPECT_FALSE(list[0].active);
  EXPECT_EQ(list[1].product_id, "p1");
  EXPECT_EQ(list[2].product_id, "p2");
}

TEST_P(SupplierCatalogTest, BadEntriesWriteNothing) {
  const std::string terms = "Pack, minimum, délai, coût et stock cible doivent être valides";
  // A supplier of one space counts as missing, while " s1" is looked up as sent and not found: the
  // id is not trimmed to make it match.
  const std::vector<std::pair<std::function<void(SupplierCatalogInput&)>, std::string>> cases = {
      {[](auto& in) { in.supplier_id = " "; }, "Le fournisseur et le produit sont obligatoires"},
      {[](auto& in) { in.product_id = ""; }, "Le fournisseur et le produit sont obligatoires"},
      {[](auto& in) { in.units_per_pack = 0; }, terms},
      {[](auto& in) { in.minimum_order_packs = -1; }, terms},
      {[](auto& in) { in.lead_time_days = -1; }, terms},
      {[](auto& in) { in.unit_cost = -0.01; }, terms},
      {[](auto& in) { in.target_stock = std::nan(""); }, terms},
      {[](auto& in) { in.supplier_id = "c1"; }, "Fournisseur ou produit introuvable"},
      {[](auto& in) { in.supplier_id = " s1"; }, "Fournisseur ou produit introuvable"},
      {[](auto& in) { in.product_id = "nope"; }, "Fournisseur ou produit introuvable"},
  };
  for (const auto& [change, message] : cases) {
    auto in = entry("s1", "p1", 1, true);
    change(in);
    EXPECT_EQ(error_text([&] { put(in); }), message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_catalog_items"), 0);
  auto zero = entry("s1", "p1", 0);
  EXPECT_EQ(put(zero).unit_cost, 0);  // a free product and no target are allowed
}

TEST_P(SupplierCatalogTest, TheInputReadsObjectsAndShortArrays) {
  const auto in = purchase_orders::read_supplier_catalog_input(
      nlohmann::json::parse(R"([null,"s1","p1","ref",6,1,3,2.5,null,20])"));
  EXPECT_FALSE(in.preferred);
  EXPECT_TRUE(in.active);
  EXPECT_EQ(in.lead_time_days, 3);
  // A lead time is a whole number of days: 1.5 is refused, not cut to 1.
  EXPECT_EQ(error_text([] {
              purchase_orders::read_supplier_catalog_input(nlohmann::json::parse(
                  R"({"supplierId":"s1","productId":"p1","unitsPerPack":1,"minimumOrderPacks":1,"leadTimeDays":1.5,)"
                  R"("unitCost":1,"targetStock":0})"));
            }),
            "invalid type: floating point `1.5`, expected i64");
}

// Products r1..r9 with their minimum, stock and catalogue entries; one
// computation answers all of them.
struct ReorderCase {
  std::string product;
  double stock;
  double min_stock;
  std::vector<SupplierCatalogInput> entries;  // product filled in
  std::optional<double> packs;                // none: no suggestion
  double quantity = 0;
  std::string supplier = "";
};

// The product is left blank for the caller to fill in, since one table row may hold several
// entries. With a target of 0 the product's minimum serves as the target.
SupplierCatalogInput terms(const std::string& supplier, double target, double pack, double min_packs, double cost = 1,
                           bool preferred = false) {
  SupplierCatalogInput in;
  in.supplier_id = supplier;
  in.target_stock = target;
  in.units_per_pack = pack;
  in.minimum_order_packs = min_packs;
  in.unit_cost = cost;
  in.preferred = preferred;
  return in;
}

TEST_P(SupplierCatalogTest, ReorderSuggestionsAsOneTable) {
  using namespace std::chrono;
  ScopedClock clock(sys_days{2026y / March / 2} + 10h);
  // A product qualifies when its stock plus what is on order is at or below the minimum. The gap
  // to the target is divided by the pack size and rounded up: r2 lacks 20 - 10 = 10, or 1.67 packs
  // of 6, so 2 packs. A fractional minimum order is rounded up too: r3 lacks 1 but must take 2.5
  // packs, so 3. A target below the minimum gives way to it: r5 has target 5 and minimum 10, and
  // gets 10.
  const std::vector<ReorderCase> cases = {
      {"r1", 10, 10, {terms("s1", 0, 1, 1)}, std::nullopt},  // target 10: already there
      {"r2", 10, 10, {terms("s1", 20, 6, 1)}, 2, 12, "s1"},
      {"r3", 9, 10, {terms("s1", 10, 1, 2.5)}, 3, 3, "s1"},
      {"r4", 11, 10, {terms("s1", 20, 1, 1)}, std::nullopt},  // above the minimum
      {"r5", 0, 10, {terms("s1", 5, 1, 1, 9, true), terms("s2", 5, 1, 1, 1)}, 10, 10, "s1"},  // preferred wins
      {"r6", 0, 10, {terms("s1", 0, 1, 1, 2), terms("s2", 0, 1, 1, 3)}, 10, 10, "s1"},        // cheaper wins
      {"r7", 0, 10, {terms("s1", 0, 1, 1, 2), terms("s2", 0, 1, 1, 2)}, 10, 10, "s2"},        // Alpha sorts first
      {"r8", 0, 10, {}, std::nullopt},                                                        // no entry
      {"r9", 5, 10, {terms("s1", 20, 1, 1)}, 10, 10, "s1"},  // 5 more on order: 5 + 5 = 10 is at the minimum
  };
  for (const auto& c : cases) {
    add_product(c.product, c.stock, 0, 0, "stock", "Produit " + c.product);
    if (c.stock > 0) add_batch(c.product, c.stock, c.stock, 1, "2026-01-01T00:00:00Z");
    exec("UPDATE products SET min_stock = " + std::to_string(c.min_stock) + " WHERE id = '" + c.product + "'");
    for (auto e : c.entries) {
      e.product_id = c.product;
      put(e);
    }
  }
  // Approval makes these 5 count as on order. If the draft of 100 counted as well, r9 would stand
  // at 110, above its minimum, and get no suggestion.
  const auto open = save(input({{"r9", 5, 1}}));
  move(open.id, "approve");
  save(input({{"r9", 100, 1}}));  // a draft order is not on order
  // An archived entry is not a candidate.
  add_product("r10", 0, 0, 0, "stock", "Produit r10");
  exec("UPDATE products SET min_stock = 10 WHERE id = 'r10'");
  // With stock 0 and a minimum of 10, r10 would be suggested if its entry were active, so its
  // absence below comes from the archiving.
  purchase_orders::supplier_catalog_deactivate(db(), put([] {
                                                 auto e = terms("s1", 0, 1, 1);
                                                 e.product_id = "r10";
                                                 return e;
                                               }()).id);

  std::map<std::string, purchase_orders::ReorderSuggestion> got;
  std::vector<std::string> order;
  for (const auto& s : purchase_orders::reorder_suggestions_compute(db())) {
    got[s.product_id] = s;
    order.push_back(s.supplier_name + "/" + s.product_name);
  }
  for (const auto& c : cases) {
    const auto it = got.find(c.product);
    if (!c.packs) {
      EXPECT_EQ(it, got.end()) << c.product;
      continue;
    }
    ASSERT_NE(it, got.end()) << c.product;
    EXPECT_EQ(it->second.suggested_packs, *c.packs) << c.product;
    EXPECT_EQ(it->second.suggested_quantity, c.quantity) << c.product;
    EXPECT_EQ(it->second.supplier_id, c.supplier) << c.product;
  }
  EXPECT_FALSE(got.contains("r10"));
  // operator[] would add an empty suggestion for a missing key; the loop above has already
  // established that r2, r3 and r9 are present.
  EXPECT_EQ(got["r2"].target_stock, 20);
  EXPECT_EQ(got["r3"].minimum_order_packs, 2.5);
  EXPECT_EQ(got["r9"].on_order_quantity, 5);
  EXPECT_EQ(got["r2"].expected_date, "2026-03-02");
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha/Produit r7", "Grossiste/Produit r2", "Grossiste/Produit r3",
                                             "Grossiste/Produit r5", "Grossiste/Produit r6", "Grossiste/Produit r9"}));
}

TEST_P(SupplierCatalogTest, SalesDatesAndPricesInTheSuggestion) {
  using namespace std::chrono;
  // Thirty days back from this instant is 31 January, 10:00, the exact time of sale a, which so
  // tests the edge of the window.
  ScopedClock clock(sys_days{2026y / March / 2} + 10h);
  add_product("v1", 0, 0, 0, "stock", "Vendu");
  exec("UPDATE products SET min_stock = 5 WHERE id = 'v1'");
  auto e = terms("s1", 0, 1, 1);
  e.product_id = "v1";
  e.lead_time_days = 7;
  e.price_valid_until = "2026-03-01";
  put(e);
  // 60 sold in the window, since included; a fully refunded sale, one before
  // the window and one that does not read count for nothing.
  const std::string no = sqlite() ? "0" : "FALSE", yes = sqlite() ? "1" : "TRUE";
  // Sales a and b count. A NULL refund flag reads as not refunded, and a's timestamp ends in an
  // offset where the others end in Z. Sale e has no quantity and is passed over without failing
  // the computation.
  exec("INSERT INTO sales (id, timestamp, items_json, fully_refunded) VALUES "
       "('a', '2026-01-31T10:00:00+00:00', '[{\"id\":\"v1\",\"quantity\":40}]', NULL), "
       "('b', '2026-02-27T10:00:00.000Z', '[{\"id\":\"v1\",\"quantity\":20,\"price\":3}]', " + no + "), "
       "('c', '2026-02-27T11:00:00.000Z', '[{\"id\":\"v1\",\"quantity\":500}]', " + yes + "), "
       "('d', '2026-01-30T10:00:00.000Z', '[{\"id\":\"v1\",\"quantity\":500}]', " + no + "), "
       "('e', '2026-02-28T10:00:00.000Z', '[{\"id\":\"v1\"}]', " + no + ")");
  auto list = purchase_orders::reorder_suggestions_compute(db());
  ASSERT_EQ(list.size(), 1u);
  // 60 sold over 30 days is 2 a day. The target covers the 7 days of lead time on top of the
  // minimum: 2 * 7 + 5 = 19.
  EXPECT_EQ(list[0].daily_sales_velocity, 2);
  EXPECT_EQ(list[0].target_stock, 19);
  EXPECT_EQ(list[0].expected_date, "2026-03-09");
  EXPECT_TRUE(list[0].price_expired);

  // The clock's own date: a price is still valid on its last day.
  e.price_valid_until = "2026-03-02";
  e.lead_time_days = 4'000'000'000'000;  // past the calendar: written as its last day
  put(e);
  list = purchase_orders::reorder_suggestions_compute(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].price_expired);
  EXPECT_EQ(list[0].expected_date, "9999-12-31");
}

KR_BOTH_DIALECTS(SupplierCatalogTest);

}  // namespace
}  // namespace kr::test
