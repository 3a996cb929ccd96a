// Draft validation: codes, tags and packs brought into shape, and the
// refusals, without any database.
#include <gtest/gtest.h>

#include <cmath>

#include "db/catalog/product_draft.h"

namespace kr::db {
namespace {

// Passes product drafts built in memory through validate_product_draft, which rewrites the draft
// in place or throws an Error with the message for the user. Tests of accepted drafts read the
// changed fields afterwards; tests of refusals go through error_of, which turns the outcome into
// text, "<no error>" when nothing was thrown. Other exception types are not caught and fail the
// test.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

Product draft() {
  Product p;
  p.id = "p1";
  p.name = "Eau";
  return p;
}

TEST(ProductDraft, PlainCodesBecomeMetadata) {
  Product p = draft();
  // " 111 " is trimmed before codes are compared, so the single barcode "111" repeats it and adds
  // nothing. That field is then emptied, and the first code of the list becomes the primary one.
  p.barcodes = {" 111 ", "222"};
  p.barcode = "111";
  validate_product_draft(p);
  EXPECT_EQ(p.barcodes, (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(p.barcode, std::nullopt);
  ASSERT_EQ(p.barcode_metadata.size(), 2u);
  EXPECT_TRUE(p.barcode_metadata[0].primary);
  EXPECT_FALSE(p.barcode_metadata[1].primary);
}

TEST(ProductDraft, Tags) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // The two tags differ only after their 30th character. Cut to 30 they are equal, so one remains:
  // repeats must be looked for after the cut.
  const std::string l35a = std::string(30, 'a') + "bbbbb", l35b = std::string(30, 'a') + "ccccc";
  std::vector<std::string> thirteen;
  for (int i = 0; i < 13; ++i) thirteen.push_back("t" + std::to_string(i));
  std::vector<std::string> twelve(thirteen.begin(), thirteen.begin() + 12);
  // Six blanks, six times "x" and one "y" make 13 entries, yet "y" must survive: the limit of 12
  // counts the tags kept, not the entries read.
  std::vector<std::string> noise(6, "  ");
  for (int i = 0; i < 6; ++i) noise.push_back("x");
  noise.push_back("y");
  // Tags are compared without regard to case, accents included, and the first spelling stays. The
  // tag of 29 letters, a space and "bcd" keeps its space as the 30th character, because the cut
  // comes after the trimming.
  const Case cases[] = {
      {{"Promo", " promo ", "eau"}, {"Promo", "eau"}},
      {{std::string(40, 'z')}, {std::string(30, 'z')}},
      {{std::string(29, 'a') + " bcd"}, {std::string(29, 'a') + " "}},
      {{l35a, l35b}, {std::string(30, 'a')}},
      {{"  ", "a  \t b"}, {"a b"}},
      {thirteen, twelve},
      {noise, {"x", "y"}},
      {{"ÉTÉ", "été"}, {"ÉTÉ"}},
  };
  for (const auto& c : cases) {
    Product p = draft();
    p.tags = c.in;
    validate_product_draft(p);
    EXPECT_EQ(*p.tags, c.out);
  }
}

TEST(ProductDraft, PacksBecomePackCodes) {
  Product p = draft();
  p.barcodes = {"100"};
  // The pack has no single barcode, only a list in which "999" comes twice once trimmed.
  // Validation keeps it once and also copies it to the pack's single barcode.
  p.pack_variants = {PackVariant{" Six ", 6, 500, std::nullopt, {"999", " 999"}}};
  validate_product_draft(p);
  const PackVariant& pack = p.pack_variants->front();
  EXPECT_EQ(pack.name, "Six");
  EXPECT_EQ(pack.barcodes, std::vector<std::string>{"999"});
  EXPECT_EQ(pack.barcode, "999");
  ASSERT_EQ(p.barcode_metadata.size(), 2u);
  // The pack's code joins the product's codes after "100", carrying the pack's size of 6, and does
  // not take the primary place from it.
  EXPECT_EQ(p.barcode_metadata[1],
            (ProductBarcode{"999", "pack", 6, false, false, std::nullopt}));
  EXPECT_EQ(p.barcodes, (std::vector<std::string>{"100", "999"}));

  // As the only code, the pack code becomes the primary one.
  Product only = draft();
  only.pack_variants = {PackVariant{"Six", 6, 500, "999", {}}};
  validate_product_draft(only);
  EXPECT_TRUE(only.barcode_metadata.front().primary);
}

TEST(ProductDraft, Refusals) {
  struct Case {
    const char* name;
    std::function<void(Product&)> edit;
    const char* message;  // empty: accepted
  };
  // A pack needs at least 2 units, but a product measured in kg, g or l may have pieces of 1 or
  // 0.5; the unit is trimmed and its case ignored, as " KG " shows. NaN has a case of its own
  // because it compares false with any bound, so a check written as "less than 2" would let it
  // through. The last case has two faults and fixes which is reported: packs are checked before
  // codes.
  const Case cases[] = {
      {"blank pack name", [](Product& p) { p.pack_variants = {PackVariant{"  ", 6, 5}}; },
       "Le pack «  » doit avoir un nom, au moins 2 unités et un prix"},
      {"pack of one", [](Product& p) { p.pack_variants = {PackVariant{"Un", 1, 5}}; },
       "Le pack « Un » doit avoir un nom, au moins 2 unités et un prix"},
      {"piece of one kg",
       [](Product& p) {
         p.unit = "kg";
         p.pack_variants = {PackVariant{"Un", 1, 5}};
       },
       ""},
      {"half piece in KG",
       [](Product& p) {
         p.unit = " KG ";
         p.pack_variants = {PackVariant{"Demi", 0.5, 5}};
       },
       ""},
      {"piece without price",
       [](Product& p) {
         p.unit = "l";
         p.pack_variants = {PackVariant{"Demi", 0.5, 0}};
       },
       "La pièce « Demi » doit avoir un nom, un poids et un prix"},
      {"pack size NaN", [](Product& p) { p.pack_variants = {PackVariant{"X", std::nan(""), 5}}; },
       "Le pack « X » doit avoir un nom, au moins 2 unités et un prix"},
      {"pack price past the bounds", [](Product& p) { p.pack_variants = {PackVariant{"X", 2, 1e300}}; },
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {"pack size past the bounds", [](Product& p) { p.pack_variants = {PackVariant{"X", 1e300, 5}}; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue"},
      {"two packs one code",
       [](Product& p) { p.pack_variants = {PackVariant{"A", 6, 5, "7"}, PackVariant{"B", 12, 9, std::nullopt, {"7"}}}; },
       "Le code-barres 7 est donné à deux packs"},
      {"parcel of one", [](Product& p) { p.barcode_metadata = {ProductBarcode{"5", "pack", 1}}; },
       "Le colis « 5 » doit contenir plus d'une unité"},
      {"parcel past the bounds", [](Product& p) { p.barcode_metadata = {ProductBarcode{"5", "pack", 1e300}}; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue"},
      {"parcel of one, measured",
       [](Product& p) {
         p.unit = "g";
         p.barcode_metadata = {ProductBarcode{"5", "pack", 1}};
       },
       ""},
      {"kind Unit", [](Product& p) { p.barcode_metadata = {ProductBarcode{"5", "Unit"}}; },
       "Type de code-barres invalide pour « 5 »"},
      {"pack error first",
       [](Product& p) {
         p.barcode_metadata = {ProductBarcode{"5", "Unit"}};
         p.pack_variants = {PackVariant{"", 6, 5}};
       },
       "Le pack «  » doit avoir un nom, au moins 2 unités et un prix"},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh draft, since validation changes the one it is given.
    Product p = draft();
    c.edit(p);
    EXPECT_EQ(error_of([&] { validate_product_draft(p); }), *c.message ? c.message : "<no error>") << c.name;
  }
}

TEST(ProductDraft, KindsPrimaryAndRepeats) {
  Product p = draft();
  // Five entries give three codes. The blank one is dropped, and the pack "2" repeats " 2 " once
  // trimmed, so the earlier entry wins. Quantities 3 and 4 become 1, as only packs hold several
  // units, and the mode "PRICE" becomes "weight". Of the codes marked primary the first, "2",
  // keeps the mark: "3" loses it, and "1" does not gain it by being first in the list.
  p.barcode_metadata = {
      ProductBarcode{"1", "weighted", 3, false, true, "PRICE"},
      ProductBarcode{" 2 ", "unit", 4, true},
      ProductBarcode{"2", "pack", 6, true},
      ProductBarcode{"3", "unit", 1, true},
      ProductBarcode{"  ", "unit"},
  };
  validate_product_draft(p);
  ASSERT_EQ(p.barcode_metadata.size(), 3u);
  EXPECT_EQ(p.barcode_metadata[0], (ProductBarcode{"1", "weighted", 1, false, true, "weight"}));
  EXPECT_EQ(p.barcode_metadata[1], (ProductBarcode{"2", "unit", 1, true, true, std::nullopt}));
  EXPECT_FALSE(p.barcode_metadata[2].primary);
  EXPECT_EQ(p.barcodes, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace kr::db
