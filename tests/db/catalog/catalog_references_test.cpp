// Brands and aisles on both dialects: counts, create-or-find, renames with
// their history, merges; each bad input leaves the tables as they were.
#include <gtest/gtest.h>

#include <regex>

#include "db/catalog/catalog_references.h"
#include "db/catalog/product_write.h"
#include "db/events/domain_events.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::db {
namespace {

using test::error_of;

// Creates, renames and merges brands and aisles, then compares the tables as short strings.
// product() goes through the regular product save, which links a typed brand to the reference of
// that name. A product thus holds both a brand text and a brand_id, and several tests change one
// of them directly in SQL to show that counts, renames and merges follow the id, not the text.
class CatalogReferences : public test::AuthTest {
 protected:
  void product(const std::string& id, const std::string& brand, bool active = true) {
    nlohmann::json v = {{"id", id}, {"barcodes", nlohmann::json::array()}, {"name", id}, {"category", ""},
                        {"brand", brand}, {"price", 0}, {"cost", 0}, {"stock", 0}, {"minStock", 0}, {"unit", ""},
                        {"plu", ""}, {"wholesaleEnabled", false}, {"wholesalePrice", 0}, {"wholesaleMinQty", 0},
                        {"vatRate", 0}, {"supplier", ""}, {"image", ""}, {"shortLabel", ""}, {"buttonColor", ""},
                        {"allowPriceOverride", false}, {"isActive", active}, {"packSize", 1}};
    save_product(db(), read_catalog_product_arg(v), ProductActor{});
  }
  // Entries keep the order of the list and each ends in a space, so an expected string such as
  // "Ifri Eaux=2 Cevital=0 " checks order as well as counts.
  std::string listed(const std::string& kind = "brand") {
    std::string out;
    for (const auto& r : list_catalog_references(db(), kind)) out += r.name + "=" + std::to_string(r.product_count) + " ";
    return out;
  }
  // Gives text and link together as "text|id", with "-" for a product that has no link.
  std::string brand_of(const std::string& id) {
    return db().run([&](Connection& c) {
      return c.one(c.render("SELECT brand || '|' || COALESCE(brand_id, '-') FROM products WHERE id = {p1}"), {id},
                   [](const Row& r) { return r.text(0); });
    });
  }
  std::string history() {
    return db().run([](Connection& c) {
      std::string out;
      c.each("SELECT kind, old_name, new_name FROM catalog_reference_history ORDER BY id", {},
             [&](const Row& r) { out += r.text(0) + ":" + r.text(1) + ">" + r.text(2) + " "; });
      return out;
    });
  }
};

TEST_P(CatalogReferences, BadInputWritesNothing) {
  // The calls are stored as functions so that each one throws inside error_of. Merging "x" into
  // "x" under the bad kind "Brand" expects the error about identical values, so the ids are
  // compared before the kind is checked.
  const struct {
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {[&] { list_catalog_references(db(), "Brand"); }, "Type de référence catalogue invalide"},
      {[&] { list_catalog_references(db(), " brand"); }, "Type de référence catalogue invalide"},
      {[&] { rename_catalog_reference(db(), "brand", std::nullopt, "  \t "); }, "Le nom est obligatoire"},
      {[&] { rename_catalog_reference(db(), "shelf", std::nullopt, "A"); }, "Type de référence catalogue invalide"},
      {[&] { rename_catalog_reference(db(), "brand", "nope", "A"); }, "Valeur introuvable"},
      {[&] { rename_catalog_reference(db(), "brand", std::nullopt, std::string(501, 'a')); },
       "Texte trop long : 500 caractères au plus"},
      {[&] { merge_catalog_refs(db(), "Brand", "x", "x"); }, "Choisissez deux valeurs différentes"},
      {[&] { merge_catalog_refs(db(), "brand", "x", "y"); }, "Valeur cible introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.error);
  // One sum covers both tables: counts cannot be negative, so 0 means neither got a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_brands") + count("SELECT COUNT(*) FROM catalog_reference_history"), 0);
}

TEST_P(CatalogReferences, CreateFindsByNormalisedNameAndCountsLinkedProducts) {
  // Outer blanks are dropped and the inner run shrinks to one space, which gives "Ifri Eaux".
  const CatalogReference ifri = rename_catalog_reference(db(), "brand", std::nullopt, "  Ifri   Eaux ");
  EXPECT_EQ(catalog_reference_to_json(ifri),
            R"({"id":")" + ifri.id + R"(","name":"Ifri Eaux","kind":"brand","productCount":0})");
  EXPECT_TRUE(std::regex_match(ifri.id, std::regex("brand-[0-9]+-[0-9a-f]+"))) << ifri.id;
  // A blank id counts as no id, so this is a create that finds the existing brand despite the
  // different case.
  const CatalogReference same = rename_catalog_reference(db(), "brand", "   ", "IFRI eaux");
  EXPECT_EQ(same.id, ifri.id);
  EXPECT_EQ(same.name, "IFRI eaux");  // the name as sent; the stored one stays
  rename_catalog_reference(db(), "brand", std::nullopt, "Cevital");
  EXPECT_TRUE(std::regex_match(rename_catalog_reference(db(), "aisle", std::nullopt, "R1").id,
                               std::regex("aisle-[0-9]+-[0-9a-f]+")));

  product("p1", "ifri eaux");
  // An inactive product still counts towards its brand, hence the 2 below.
  product("p2", "Ifri Eaux", false);
  product("p3", "");
  // This gives p3 the text "Cevital" but no link, so Cevital must stay at 0.
  db().run([](Connection& c) { c.execute("UPDATE products SET brand = 'Cevital' WHERE id = 'p3'"); });
  EXPECT_EQ(listed(), "Ifri Eaux=2 Cevital=0 ");
  EXPECT_EQ(listed("aisle"), "R1=0 ");
}

TEST_P(CatalogReferences, RenameRewritesProductsAndKeepsHistory) {
  const std::string id = rename_catalog_reference(db(), "brand", std::nullopt, "Ifri").id;
  rename_catalog_reference(db(), "brand", std::nullopt, "Cevital");
  product("p1", "Ifri");
  // The text goes stale while the link stays, so the rename can find p1 only through its brand_id.
  db().run([](Connection& c) { c.execute("UPDATE products SET brand = 'stale' WHERE id = 'p1'"); });

  // The returned count is 0 although p1 is linked; the list is where the linked products are
  // counted.
  EXPECT_EQ(rename_catalog_reference(db(), "brand", id, "Ifri").product_count, 0);
  EXPECT_EQ(history(), "");  // unchanged name: no history, products still rewritten
  EXPECT_EQ(brand_of("p1"), "Ifri|" + id);
  // A change of case alone is a real rename: it adds a history row and rewrites the product.
  rename_catalog_reference(db(), "brand", id, "IFRI");
  EXPECT_EQ(history(), "brand:Ifri>IFRI ");
  EXPECT_EQ(brand_of("p1"), "IFRI|" + id);

  // "cevital" matches the other brand once case is ignored, so the rename is refused. The checks
  // after it show that history, product and list all kept their earlier state.
  EXPECT_FALSE(error_of([&] { rename_catalog_reference(db(), "brand", id, "cevital"); }).empty());
  EXPECT_EQ(history(), "brand:Ifri>IFRI ");
  EXPECT_EQ(brand_of("p1"), "IFRI|" + id);
  EXPECT_EQ(listed(), "IFRI=1 Cevital=0 ");
}

TEST_P(CatalogReferences, MergeRepointsLinkedProductsAndRetiresTheSource) {
  const std::string a = rename_catalog_reference(db(), "brand", std::nullopt, "Ifri").id;
  const std::string b = rename_catalog_reference(db(), "brand", std::nullopt, "Ifri Eaux").id;
  product("p1", "Ifri");
  product("p2", "Ifri");
  product("p3", "Ifri Eaux");
  // p2 loses its link but keeps the text "Ifri", to show that a merge does not match on text.
  db().run([](Connection& c) { c.execute("UPDATE products SET brand_id = NULL WHERE id = 'p2'"); });

  // An unknown source moves nothing and is no error, unlike an unknown target.
  EXPECT_EQ(merge_catalog_refs(db(), "brand", "nobody", b), 0);
  // Of the two products reading "Ifri", only p1 is still linked, so one is moved.
  EXPECT_EQ(merge_catalog_refs(db(), "brand", a, b), 1);
  EXPECT_EQ(brand_of("p1"), "Ifri Eaux|" + b);
  EXPECT_EQ(brand_of("p2"), "Ifri|-");  // text only: not the source's product
  EXPECT_EQ(listed(), "Ifri Eaux=2 ");
  // A merged source is retired: its id can no longer be a merge target or be renamed.
  EXPECT_EQ(error_of([&] { merge_catalog_refs(db(), "brand", b, a); }), "Valeur cible introuvable");
  EXPECT_EQ(error_of([&] { rename_catalog_reference(db(), "brand", a, "X"); }), "Valeur introuvable");

  // Saving the merged name again brings the source back with its id.
  EXPECT_EQ(rename_catalog_reference(db(), "brand", std::nullopt, "ifri").id, a);
  // The revived brand starts empty: p1 stays with the merge target, and p2's matching text does
  // not link it again.
  EXPECT_EQ(listed(), "Ifri=0 Ifri Eaux=2 ");

  std::vector<std::string> events;
  for (const auto& e : domain_events_after(db(), 0, 100))
    if (e.action.starts_with("catalog")) events.push_back(e.action + " " + e.entity_id.value_or("-"));
  // The last two events are the revival and, before it, the merge, filed under the target's id.
  // The refused merge and rename in between must have left no catalog event.
  EXPECT_EQ(events.back(), "catalog-reference-saved " + a);
  EXPECT_EQ(events[events.size() - 2], "catalog-references-merged " + b);
}

KR_BOTH_DIALECTS(CatalogReferences);

}  // namespace
}  // namespace kr::db
