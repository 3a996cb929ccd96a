// The variant matrix on both dialects: the grid's refusals, variants copied
// from the root parent, links, and all-or-nothing against stored labels,
// SKUs and codes.
#include <gtest/gtest.h>

#include <regex>

#include "db/catalog/product_listing.h"
#include "db/catalog/product_write.h"
#include "db/catalog/recycle_bin.h"
#include "db/catalog/variant_matrix.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::db {
namespace {

using test::error_of;
using Rows = std::vector<ProductVariantMatrixRow>;

class VariantMatrix : public test::AuthTest {
 protected:
  void SetUp() override {
    test::AuthTest::SetUp();
    nlohmann::json v = {{"id", "tee"}, {"barcodes", {"100"}}, {"name", "T-shirt"}, {"category", "Habits"},
                        {"brand", "Kav"}, {"price", 900}, {"cost", 400}, {"stock", 2}, {"minStock", 1},
                        {"unit", ""}, {"plu", "77"}, {"wholesaleEnabled", false}, {"wholesalePrice", 0},
                        {"wholesaleMinQty", 0}, {"vatRate", 19}, {"supplier", ""}, {"image", ""},
                        {"shortLabel", "TS"}, {"buttonColor", ""}, {"allowPriceOverride", false},
                        {"isActive", true}, {"packSize", 1}, {"sku", "TEE-1"}};
    save_product(db(), read_catalog_product_arg(v), ProductActor{});
  }
  static ProductVariantMatrixRow row(std::string label, double price = 1000, double stock = 5,
                                     std::string barcode = "", std::string sku = "") {
    ProductVariantMatrixRow r;
    r.label = std::move(label);
    r.price = price;
    r.stock = stock;
    r.barcode = std::move(barcode);
    r.sku = std::move(sku);
    return r;
  }
  std::int64_t products() { return count("SELECT COUNT(*) FROM products"); }
  std::vector<Product> post(const std::string& parent, const Rows& rows) {
    return product_variant_matrix_post(db(), parent, rows, ProductActor{"u-m", "Mia"});
  }
};

TEST_P(VariantMatrix, RefusalsWriteNothing) {
  post("tee", {row("Rouge"), row("Été", 0, 0, "", "ÉCRAN-01")});
  const std::int64_t before = products();
  const struct {
    Rows rows;
    std::string error;
  } cases[] = {
      {{}, "La matrice doit contenir entre 1 et 100 variantes"},
      {Rows(101, row("x")), "La matrice doit contenir entre 1 et 100 variantes"},
      {{row("  ")}, "Chaque variante doit avoir un libellé"},
      {{row("M"), row(" m ")}, "Variante en double : m"},
      {{row("S", -1)}, "Prix ou stock invalide pour S"},
      {{row("S", 0, -0.5)}, "Prix ou stock invalide pour S"},
      {{row("S", 0, 1e15)}, "Prix ou stock invalide pour S"},
      {{row("S", 5e9)}, "Prix ou stock invalide pour S"},
      {{row("S", 0, 0, "", std::string(501, 's'))}, "Texte trop long : 500 caractères au plus"},
      {{[] {
         auto r = row("S");
         r.attributes = {{"Taille", std::string(501, 'S')}};
         return r;
       }()},
       "Texte trop long : 500 caractères au plus"},
      {{row("S", 0, 0, "", "a1"), row("L", 0, 0, "", " A1 ")}, "Référence en double : A1"},
      {{row("S"), row("rouge")}, "La variante « rouge » existe déjà"},
      {{row("S", 0, 0, "", " tee-1 ")}, "La référence « tee-1 » existe déjà"},
      // Letters beyond ASCII are compared in lower case on both databases.
      {{row("ÉTÉ")}, "La variante « ÉTÉ » existe déjà"},
      {{row("S", 0, 0, "", "écran-01")}, "La référence « écran-01 » existe déjà"},
      {{row("S", 0, 0, "100")}, "Code-barres « 100 » déjà utilisé par « T-shirt ». Retirez-le d'abord de ce produit."},
      {{row("S", 0, 0, "55"), row("L", 0, 0, "55")},
       "Code-barres « 55 » déjà utilisé par « T-shirt — S ». Retirez-le d'abord de ce produit."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { post("tee", c.rows); }), c.error);
  EXPECT_FALSE(error_of([&] { post("nobody", {row("S")}); }).empty());
  EXPECT_EQ(products(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_product_variants"), 2);
}

// A variant's first stock is in the books as a new article's is: a layer at
// the parent's cost and its opening row, so that its sales draw a cost the
// books hold.
TEST_P(VariantMatrix, AVariantsStockEntersAsOpeningStock) {
  const auto made = post("tee", {row("L", 1000, 5), row("XL", 1000, 0)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = '" + made[0].id +
                  "' AND reason = 'opening_balance' AND delta = 5 AND user_name = 'Mia'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE product_id = '" + made[0].id +
                  "' AND ABS(remaining_quantity - 5) < 0.001 AND ABS(unit_cost - 400) < 0.001"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = '" + made[1].id + "'"), 0);
}

// A parent that kept a cost below 0 from before that was refused gives its
// new variants none: their opening stock would enter the books below zero.
TEST_P(VariantMatrix, AVariantTakesNoCostBelowZero) {
  db().run([](db::Connection& c) { c.execute("UPDATE products SET cost = -5 WHERE id = 'tee'"); });
  const auto made = post("tee", {row("L", 1000, 5)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = '" + made[0].id + "' AND cost = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE product_id = '" + made[0].id + "' AND unit_cost < 0"), 0);
}

// A variant takes its parent's packs, not their codes: under the parent's
// carton code it could not be saved again, nor told apart at the till.
TEST_P(VariantMatrix, AVariantTakesThePacksButNotTheirCodes) {
  Product tee = product_by_id(db(), "tee", false).value();
  tee.pack_variants = std::vector<PackVariant>{{"Carton", 6, 5000, std::nullopt, {"555"}}};
  save_product(db(), tee, ProductActor{});
  const Product v = post("tee", {row("XL", 1000, 0, "777")})[0];
  ASSERT_TRUE(v.pack_variants);
  ASSERT_EQ(v.pack_variants->size(), 1u);
  EXPECT_EQ((*v.pack_variants)[0].name, "Carton");
  EXPECT_TRUE((*v.pack_variants)[0].barcodes.empty());
  EXPECT_EQ(error_of([&] { save_product(db(), v, ProductActor{}); }), "<no error>");
}

TEST_P(VariantMatrix, VariantsCopyTheRootParentAndLinkToIt) {
  ProductVariantMatrixRow xl = row(" XL ", 0, 0, " 321 ", " tee-xl ");
  xl.attributes = {{"taille", "XL"}};
  ProductVariantMatrixRow off = row("S");
  off.active = false;
  const auto made = post("tee", {xl, off});
  ASSERT_EQ(made.size(), 2u);
  const Product& v = made[0];
  EXPECT_TRUE(std::regex_match(v.id, std::regex("variant-[0-9]+-[0-9a-f]+"))) << v.id;
  EXPECT_EQ(v.name, "T-shirt — XL");
  EXPECT_EQ(v.short_label, "TS XL");
  EXPECT_EQ(v.barcodes, std::vector<std::string>{"321"});
  EXPECT_EQ(v.sku, std::optional<std::string>("tee-xl"));
  EXPECT_EQ(v.plu, "");
  EXPECT_EQ(v.cost, 400);
  EXPECT_EQ(v.category, "Habits");
  EXPECT_EQ(v.brand, "Kav");
  EXPECT_EQ(v.status, std::optional<std::string>("active"));
  EXPECT_TRUE(made[1].barcodes.empty());
  EXPECT_FALSE(made[1].is_active);
  EXPECT_EQ(made[1].status, std::optional<std::string>("inactive"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = '" + v.id + "' AND stock = 0"), 1);

  // A variant named as the parent files the new ones under the root.
  const auto more = post(v.id, {row("M")});
  EXPECT_EQ(more[0].name, "T-shirt — M");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_product_variants WHERE parent_id = 'tee'"), 3);
  EXPECT_EQ(db().run([&](Connection& c) {
              return c.one(c.render("SELECT attributes_json FROM purchase_product_variants WHERE product_id = {p1}"),
                           {v.id}, [](const Row& r) { return r.text(0); });
            }),
            R"({"taille":"XL"})");

  // A deleted variant no longer holds its label.
  delete_product_to_bin(db(), made[1].id, "");
  EXPECT_EQ(post("tee", {row("s")}).size(), 1u);
  Rows hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(row("n" + std::to_string(i)));
  EXPECT_EQ(post("tee", hundred).size(), 100u);
}

KR_BOTH_DIALECTS(VariantMatrix);

}  // namespace
}  // namespace kr::db
