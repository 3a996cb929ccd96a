// Variants made from the purchase screen, on both dialects: the copy of the
// parent, the label kept as given in the link, codes checked against the
// other products, and every refusal leaving no product behind.
#include <gtest/gtest.h>

#include "db/purchases/purchase_variants.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class PurchaseVariantTest : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // checked again here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    db().run([](db::Connection& c) {
      // The parent has a stock of 12, a code and a short label of its own, so a variant that
      // wrongly took any of them would show. The second product exists to own the code 333.
      c.execute("INSERT INTO products (id, name, barcodes, price, cost, stock, vat_rate, short_label) VALUES "
                "('tee', 'T-shirt', '[\"111\"]', 1500, 900, 12, 20, 'Tee'), ('mug', 'Tasse', '[\"333\"]', 5, 2, 1, "
                "20, '')");
    });
  }
  // Puts product ids and linked variant ids in one ordered string, so a comparison before and
  // after notices a product or a link left behind by a refused insert.
  std::string products() {
    return db().run([](db::Connection& c) {
      std::string out;
      c.each("SELECT id FROM products ORDER BY id", {}, [&](const db::Row& r) { out += r.text(0) + ";"; });
      c.each("SELECT product_id FROM purchase_product_variants ORDER BY product_id", {},
             [&](const db::Row& r) { out += r.text(0) + ";"; });
      return out;
    });
  }
};

TEST_P(PurchaseVariantTest, TheVariantCopiesItsParentUnderItsLabel) {
  // Label and code are both padded: the name and the barcode use the trimmed text, while the link
  // further down keeps " Rouge " with its spaces.
  const db::Product v = purchases::purchase_variant_insert(db(), "tee", " Rouge ", " 222 ");
  EXPECT_TRUE(v.id.starts_with("variant-")) << v.id;
  EXPECT_EQ(v.name, "T-shirt \u2014 Rouge");
  // The short label is the variant's full name, not the parent's "Tee", and the stock starts at 0
  // although the parent holds 12.
  EXPECT_EQ(v.short_label, v.name);
  EXPECT_EQ(v.stock, 0.0);
  EXPECT_EQ(v.barcodes, (std::vector<std::string>{"222"}));
  EXPECT_FALSE(v.sku);
  EXPECT_EQ(v.plu, "");
  EXPECT_EQ(v.price, 1500);
  EXPECT_EQ(v.cost, 900);
  EXPECT_EQ(v.vat_rate, 20);
  EXPECT_EQ(stock(v.id), 0);
  const auto links = purchases::purchase_variants_query(db());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].product_id, v.id);
  EXPECT_EQ(links[0].parent_id, "tee");
  EXPECT_EQ(links[0].label, " Rouge ");
  EXPECT_TRUE(links[0].attributes.empty());

  // A code of spaces alone counts as no code, so the list is empty rather than holding one blank
  // entry.
  const db::Product blank = purchases::purchase_variant_insert(db(), "tee", "Bleu", "   ");
  EXPECT_TRUE(blank.barcodes.empty());

  // The parent's packs come without their codes, which stay the parent's.
  db().run([](db::Connection& c) {
    c.execute(R"(UPDATE products SET pack_variants = '[{"name":"Carton","size":6,"price":80,"barcodes":["555"]}]' )"
              "WHERE id = 'tee'");
  });
  const db::Product packed = purchases::purchase_variant_insert(db(), "tee", "Vert", "");
  ASSERT_TRUE(packed.pack_variants);
  EXPECT_TRUE(packed.pack_variants->at(0).barcodes.empty());
}

TEST_P(PurchaseVariantTest, RefusalsLeaveNoProduct) {
  // Takes the label " Rouge " for this parent, which the last check of the test needs.
  purchases::purchase_variant_insert(db(), "tee", " Rouge ", "222");
  const std::string before = products();
  struct Case {
    const char* name;
    std::string parent, label, barcode, error;
  };
  // The code " 333" is refused as 333, so trimming comes before the search for an owner. The
  // parent counts as another product here: its own code 111 is refused too. For an unknown parent
  // the text is the dialect's own, hence the two wordings.
  const std::vector<Case> cases = {
      {"blank label", "tee", "  ", "", "Indiquez le nom de la variante"},
      {"parent's code", "tee", "Vert", "111",
       "Code-barres « 111 » déjà utilisé par « T-shirt ». Retirez-le d'abord de ce produit."},
      {"another product's code", "tee", "Vert", " 333", 
       "Code-barres « 333 » déjà utilisé par « Tasse ». Retirez-le d'abord de ce produit."},
      {"no parent", "ghost", "Vert", "", sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text([&] { purchases::purchase_variant_insert(db(), k.parent, k.label, k.barcode); }), k.error);
    EXPECT_EQ(products(), before);
  }
  // The same label again fails on the link's unique key.
  EXPECT_FALSE(error_text([&] { purchases::purchase_variant_insert(db(), "tee", " Rouge ", ""); }).empty());
  EXPECT_EQ(products(), before);
}

// TEST_P bodies run only for a suite that is instantiated with its parameters, so without this
// line none of the cases above would run.
KR_BOTH_DIALECTS(PurchaseVariantTest);

}  // namespace
}  // namespace kr::test
