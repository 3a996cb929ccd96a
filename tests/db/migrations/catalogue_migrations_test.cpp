// Families and brand/aisle references settled at opening, and the family
// helpers the catalogue writes share.
#include <gtest/gtest.h>

#include "db/catalog/product_family.h"
#include "db/migrations/catalog_reference.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

// Runs the catalogue steps of a database opening against rows written by hand, in both dialects. A
// test arranges products, families or references through conn_, reopens the database, and reads
// back what the opening settled. One-time steps leave a row in schema_migrations, so deleting that
// row makes the next opening run the step again, while keeping it shows what an ordinary later
// opening does. The helpers splice their arguments straight into SQL: extra columns and values
// start with a comma, and optional values arrive as SQL text, either NULL or already quoted.
class CatalogueMigrations : public test::OpenDbTest {
 protected:
  void product(const std::string& id, const std::string& category, const std::string& extra_cols = "",
               const std::string& extra_vals = "") {
    conn_->execute("INSERT INTO products (id, name, category" + extra_cols + ") VALUES ('" + id + "', 'n', '" + category +
                   "'" + extra_vals + ")");
  }
  void family(const std::string& id, const std::string& name, int rank, const std::string& archived = "NULL",
              const std::string& merged = "NULL") {
    // Lowercasing works byte by byte and does not handle accented UTF-8 letters, so the names
    // passed to this helper are plain ASCII.
    std::string key = name;
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    conn_->execute("INSERT INTO product_families (id, name, normalized_name, rank, archived_at, merged_into_id) VALUES ('" +
                   id + "', '" + name + "', '" + key + "', " + std::to_string(rank) + ", " + archived + ", " + merged + ")");
  }
  // Gives name#rank|category, such as Boissons#1|Boissons, so one comparison covers the link, the
  // family's place and the category text rewritten on the product.
  std::string family_of(const std::string& product) {
    return text("SELECT f.name || '#' || f.rank || '|' || p.category FROM products p JOIN product_families f "
                "ON f.id = p.family_id WHERE p.id = '" + product + "'");
  }
  // Makes the next opening a first run of the families migration.
  void forget_families_migration() { conn_->execute("DELETE FROM schema_migrations WHERE id = 'product-families-v1'"); }
};

TEST_P(CatalogueMigrations, FirstRunSeedsFamiliesFromProfileThenCategories) {
  // The profile's categories are seeded first and in their order: Épicerie gets rank 0 and
  // Boissons rank 1. The products' own categories come after them.
  conn_->execute(
      "UPDATE store_profile SET profile_json = '{\"profileVersion\":2,\"catalog\":{\"categories\":[\"Épicerie\",\"Boissons\"]}}'");
  product("a", "Boissons");
  product("b", "boissons");
  product("c", "");
  forget_families_migration();
  reopen();
  EXPECT_EQ(family_of("a"), "Boissons#1|Boissons");
  // 'boissons' finds the family Boissons despite its case, and the product's category takes the
  // family's spelling.
  EXPECT_EQ(family_of("b"), "Boissons#1|Boissons");
  EXPECT_EQ(family_of("c"), "Sans famille#2|Sans famille");
  // No product uses this category; being listed in the profile is enough to get a family.
  EXPECT_EQ(text("SELECT name FROM product_families WHERE rank = 0"), "Épicerie");
}

TEST_P(CatalogueMigrations, MergedFamiliesAreFollowedAndBrokenChainsFallBackToTheCategory) {
  // The target goes in before the family merged into it, so the merge names an existing row.
  // 'dead' is archived without a target, which leaves its product nothing to follow.
  family("live", "Frais", 0);
  family("merged", "Laitier", 1, "'x'", "'live'");
  family("dead", "Ancien", 2, "'x'");
  // Its category names the target, so seeding does not bring 'merged' back.
  product("p-merged", "Frais", ", family_id", ", 'merged'");
  product("p-dead", "Conserves", ", family_id", ", 'dead'");
  // A chain of 17 merges is too long to follow.
  family("c0", "Fin", 3);
  // Each family points at the one before it, so c17 needs 17 steps to reach the live c0. Their
  // ranks run from 4 to 20.
  for (int i = 1; i <= 17; ++i)
    family("c" + std::to_string(i), "Chaine" + std::to_string(i), 3 + i, "'x'", "'c" + std::to_string(i - 1) + "'");
  product("p-long", "Longue", ", family_id", ", 'c17'");
  forget_families_migration();
  reopen();
  EXPECT_EQ(family_of("p-merged"), "Frais#0|Frais");
  // The highest rank so far is 20, held by c17, so the two families made from categories take 21
  // and 22.
  EXPECT_EQ(family_of("p-dead"), "Conserves#21|Conserves");
  EXPECT_EQ(family_of("p-long"), "Longue#22|Longue");
}

TEST_P(CatalogueMigrations, LaterOpeningsSettleOnlyProductsWithoutFamily) {
  product("kept", "Boissons");
  reopen();  // settles 'kept'
  // The category text now disagrees with the family, but the product still has its family_id, and
  // that is what a later opening goes by.
  conn_->execute("UPDATE products SET category = 'Texte libre' WHERE id = 'kept'");
  product("new", "Snacks");
  reopen();
  EXPECT_EQ(text("SELECT category FROM products WHERE id = 'kept'"), "Texte libre");
  // Boissons holds rank 0, so rank 1 for Snacks also shows that no family was made for 'Texte
  // libre'.
  EXPECT_EQ(family_of("new"), "Snacks#1|Snacks");
}

TEST_P(CatalogueMigrations, LaterOpeningsSettleProductsNamingAMissingFamily) {
  family("f1", "Frais", 0);
  family("f2", "Sec", 1);
  product("in-f1", "Frais", ", family_id", ", 'f1'");
  product("in-f2", "Sec", ", family_id", ", 'f2'");
  // Settles the two sound products first, so that each opening in the loop has a single product to
  // repair.
  reopen();
  // Raw writes, the family link unchecked, that leave one product naming a
  // family that does not exist, at either end of the family ids in use and
  // between them.
  for (const char* gone : {"a-first", "f1z", "zz-last"}) {
    // Each dialect has its own way to skip the foreign-key check. Both settings belong to one
    // connection, so each turn sets them afresh.
    conn_->batch(sqlite() ? "PRAGMA foreign_keys = OFF" : "SET session_replication_role = replica");
    product(std::string("p-") + gone, std::string("Cat ") + gone, ", family_id", std::string(", '") + gone + "'");
    reopen();
  }
  // Each turn adds one family, named after the product's category rather than the missing id. With
  // ranks 0 and 1 taken by f1 and f2, the three get 2, 3 and 4.
  EXPECT_EQ(family_of("p-a-first"), "Cat a-first#2|Cat a-first");
  EXPECT_EQ(family_of("p-f1z"), "Cat f1z#3|Cat f1z");
  EXPECT_EQ(family_of("p-zz-last"), "Cat zz-last#4|Cat zz-last");
  // The products beside the broken one, in families that do exist, must come through all three
  // repairs untouched.
  EXPECT_EQ(family_of("in-f1"), "Frais#0|Frais");
  EXPECT_EQ(family_of("in-f2"), "Sec#1|Sec");
}

TEST_P(CatalogueMigrations, EnsureProductFamilyFindsRevivesOrCreates) {
  // An archived family with no merge target: looking it up by name should bring it back under its
  // old id instead of making a second one.
  family("f1", "Boissons", 4, "'x'", "NULL");
  const auto found = ensure_product_family(*conn_, "  boissons ");
  // The padded lower-case request matches on the normalized name, and the answer carries the
  // stored spelling.
  EXPECT_EQ(found, (FamilyRef{"f1", "Boissons"}));
  EXPECT_EQ(text("SELECT COALESCE(archived_at, 'live') FROM product_families WHERE id = 'f1'"), "live");
  const auto blank = ensure_product_family(*conn_, "   ");
  EXPECT_EQ(blank.name, "Sans famille");
  EXPECT_TRUE(blank.id.starts_with("family-"));
  // A blank name falls to the default family, created one above the highest rank in use: 4 + 1.
  EXPECT_EQ(text("SELECT CAST(rank AS TEXT) FROM product_families WHERE id = '" + blank.id + "'"), "5");
}

TEST_P(CatalogueMigrations, BrandAndShelfTextsBecomeReferences) {
  // Uneven spaces and another case in p1's brand should still lead to the archived brand inserted
  // below. All the texts of p2 are blank in one way or another.
  product("p1", "X", ", brand, shelf", ", '  ifri  eau ', NULL");
  product("p2", "X", ", brand, shelf", ", '', '  '");
  conn_->execute(
      "INSERT INTO catalog_brands (id, name, normalized_name, rank, archived_at) VALUES ('b0', 'Ifri Eau', 'ifri eau', 0, 'x')");
  reopen();
  // The product's text is rewritten to the brand's stored name, and a NULL shelf stays NULL with
  // no aisle.
  EXPECT_EQ(text("SELECT brand_id || '|' || brand || '|' || COALESCE(shelf, 'null') || '|' || COALESCE(aisle_id, 'null') "
                 "FROM products WHERE id = 'p1'"),
            "b0|Ifri Eau|null|null");
  EXPECT_EQ(text("SELECT COALESCE(archived_at, 'live') FROM catalog_brands WHERE id = 'b0'"), "live");
  // Blanks end differently in the two columns: brand stays an empty string, while a shelf of
  // spaces becomes NULL. Neither makes a reference.
  EXPECT_EQ(text("SELECT COALESCE(brand_id, 'null') || '|' || brand || '|' || COALESCE(shelf, 'null') FROM products "
                 "WHERE id = 'p2'"),
            "null||null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_aisles"), 0);
}

TEST_P(CatalogueMigrations, NewReferencesTakeTheNextRank) {
  const auto first = ensure_catalog_reference(*conn_, CatalogRefKind::Brand, "Alpha");
  const auto second = ensure_catalog_reference(*conn_, CatalogRefKind::Brand, "Beta");
  // Both results are dereferenced below, so an empty one has to stop the test here.
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->id.starts_with("brand-"));
  EXPECT_EQ(count("SELECT rank FROM catalog_brands WHERE id = '" + first->id + "'"), 0);
  EXPECT_EQ(count("SELECT rank FROM catalog_brands WHERE id = '" + second->id + "'"), 1);
  // A name made of white space gives no reference at all, unlike a blank family name, which gets
  // the default family.
  EXPECT_FALSE(ensure_catalog_reference(*conn_, CatalogRefKind::Aisle, " \t "));
}

TEST_P(CatalogueMigrations, LegacyBatchesGetReceiptsOnceExceptNonPurchasesAndClosedDays) {
  product("p", "X");
  // Batches 1 and 2 count as purchases, a missing buying mode included. Batches 3 to 6 carry modes
  // that mark stock corrections or assemblies, and batch 7 would be a purchase but falls on the
  // closed day 2024-04-30.
  conn_->batch(
      "INSERT INTO business_days (business_date, state, opened_at) VALUES ('2024-04-30', 'closed', 'x');"
      "INSERT INTO inventory_batches (id, product_id, initial_quantity, remaining_quantity, unit_cost, created_at, "
      "buying_mode, total_cost) VALUES "
      "(1, 'p', 5, 5, 2, '2024-05-01T10:00:00.000Z', 'unit', 10),"
      "(2, 'p', 5, 5, 2, '2024-05-01T10:00:00.000Z', NULL, 10),"
      "(3, 'p', 5, 5, 2, '2024-05-01T10:00:00.000Z', 'adjustment', 10),"
      "(4, 'p', 5, 5, 2, '2024-05-01T10:00:00.000Z', 'stocktake', 10),"
      "(5, 'p', 5, 5, 2, '2024-05-01T10:00:00.000Z', 'assembly_build', 10),"
      "(6, 'p', 5, 5, 2, '2024-05-01T10:00:00.000Z', 'assembly_break', 10),"
      "(7, 'p', 5, 5, 2, '2024-04-30T10:00:00.000Z', 'unit', 10);"
      "DELETE FROM schema_migrations WHERE id = 'legacy-batch-receipts-v1';");
  reopen();
  const auto receipts = conn_->list("SELECT id FROM purchase_receipts ORDER BY id", {}, [](const Row& r) { return r.text(0); });
  EXPECT_EQ(receipts, (std::vector<std::string>{"legacy-batch-1", "legacy-batch-2"}));
  // One item and one batch link for each of the two receipts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_items"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_batch_links"), 2);
  EXPECT_EQ(text("SELECT note FROM purchase_receipts WHERE id = 'legacy-batch-1'"), "Import historique");
  // A batch added later is never turned into a purchase.
  conn_->execute("INSERT INTO inventory_batches (id, product_id, initial_quantity, remaining_quantity, unit_cost, "
                 "created_at, buying_mode) VALUES (8, 'p', 1, 1, 1, '2024-05-02T10:00:00.000Z', 'unit')");
  // Batch 8 looks just like a purchase, but the step is recorded as done, so the count below stays
  // at 2.
  reopen();
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 2);
}

TEST_P(CatalogueMigrations, FailedOneTimeStepRecordsNothingAndRunsAgain) {
  product("p", "Nouveau");
  forget_families_migration();
  // The refusal strikes when the step tries to create the family 'Nouveau', after the opening has
  // begun its work.
  conn_->batch(sqlite() ? "CREATE TRIGGER kr_test_refuse BEFORE INSERT ON product_families "
                          "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"
                        : "CREATE FUNCTION kr_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE EXCEPTION 'refused by test'; END$$;"
                          "CREATE TRIGGER kr_test_refuse BEFORE INSERT ON product_families FOR EACH ROW "
                          "EXECUTE FUNCTION kr_test_refuse();");
  EXPECT_EQ(open_error(), "refused by test");
  // A plain connection, because another opening would run into the trigger again before the state
  // could be read.
  conn_ = connect();
  // The record and the changes must stand or fall together: a record kept without its families
  // would stop the step from ever being tried again.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = 'product-families-v1'"), 0);
  EXPECT_EQ(text("SELECT COALESCE(family_id, 'none') FROM products WHERE id = 'p'"), "none");
  conn_->batch(sqlite() ? "DROP TRIGGER kr_test_refuse" : "DROP TRIGGER kr_test_refuse ON product_families");
  reopen();
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = 'product-families-v1'"), 1);
  // Rank 0 shows that the failed attempt left no family behind.
  EXPECT_EQ(family_of("p"), "Nouveau#0|Nouveau");
}

// The code index is built once and then kept by its triggers: an opening
// rebuilds it only when its table is missing or its build record is gone,
// not at every start.
TEST_P(CatalogueMigrations, CodeIndexIsRebuiltOnlyWhenMissingOrMarkedStale) {
  // Two codes from two columns: the single barcode, whose spaces are to be trimmed, and one entry
  // of the JSON list.
  product("a", "x", ", barcode, barcodes", ", ' 111 ', '[\"222\"]'");
  const char* codes = "SELECT COUNT(*) FROM product_codes WHERE product_id = 'a'";
  EXPECT_EQ(count(codes), 2);
  // Drift the opening does not look for: the index is trusted as it is.
  conn_->execute("DELETE FROM product_codes");
  reopen();
  EXPECT_EQ(count(codes), 0);
  // Marked stale: rebuilt from the products, once.
  conn_->execute("DELETE FROM schema_migrations WHERE id = 'product-codes-index-v1'");
  reopen();
  EXPECT_EQ(count(codes), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = 'product-codes-index-v1'"), 1);
  // Missing: made again and filled.
  conn_->batch("DROP TABLE product_codes");
  reopen();
  EXPECT_EQ(count(codes), 2);
  EXPECT_EQ(text("SELECT MIN(code) || ',' || MAX(code) FROM product_codes"), "111,222");
}

// Brand and shelf links: once settled, an opening looks only at the
// products that triggers noted. Each raw write below must leave the database
// as a full pass over every product would: after the opening that reads the
// notes, a full pass finds nothing more to change.
TEST_P(CatalogueMigrations, NotedLinksSettleAsAFullPassWould) {
  struct Case {
    const char* what;
    const char* sql;
  };
  // The cases build on one another, so their order matters. The first creates the shelf B2 that
  // the last one alters, the renamed product creates the brand 'Autre' that is later merged, and
  // the merge target 'Hamoud' exists only after the rename before it.
  const Case cases[] = {
      {"new product with new texts", "INSERT INTO products (id, name, category, brand, shelf) "
                                     "VALUES ('n1', 'n', 'X', '  Nouvelle   marque ', ' B2 ')"},
      {"brand text in another case", "UPDATE products SET brand = 'IFRI' WHERE id = 'p1'"},
      {"link removed", "UPDATE products SET brand_id = NULL WHERE id = 'p2'"},
      {"blank shelf text", "UPDATE products SET shelf = '  ', aisle_id = NULL WHERE id = 'p3'"},
      {"product renamed to a linked id", "UPDATE products SET id = 'p1b', brand = 'Autre' WHERE id = 'p1'"},
      {"brand renamed without its products",
       "UPDATE catalog_brands SET name = 'Ifri Source', normalized_name = 'ifri source' WHERE name = 'Ifri'"},
      {"brand renamed with its products",
       "UPDATE catalog_brands SET name = 'Hamoud', normalized_name = 'hamoud' WHERE name = 'Hammoud';"
       "UPDATE products SET brand = 'Hamoud' WHERE brand = 'Hammoud'"},
      {"aisle archived", "UPDATE catalog_aisles SET archived_at = 'x' WHERE name = 'A1'"},
      {"brand merged", "UPDATE catalog_brands SET archived_at = 'x', merged_into_id = (SELECT id FROM catalog_brands "
                       "WHERE name = 'Hamoud') WHERE name = 'Autre'"},
      {"normalized name drifts", "UPDATE catalog_aisles SET normalized_name = 'zz' WHERE name = 'B2'"},
  };
  conn_->batch(
      "INSERT INTO products (id, name, category, brand, shelf) VALUES ('p1', 'n', 'X', 'Ifri', 'A1'), "
      "('p2', 'n', 'X', 'Hammoud', 'A1'), ('p3', 'n', 'X', 'Hammoud', 'A2'), ('p4', 'n', 'X', '', NULL)");
  reopen();
  const char* links = "SELECT COUNT(*) FROM products WHERE brand_id IS NOT NULL OR aisle_id IS NOT NULL";
  // p4 has neither brand nor shelf, so three of the four products are linked.
  ASSERT_EQ(count(links), 3);
  // Flattens the products and both reference tables into lines of text, with '-' for NULL, so that
  // one comparison covers links, texts, names and archive marks.
  auto catalogue = [&] {
    std::vector<std::string> rows;
    for (const char* sql : {"SELECT id || '|' || brand || '|' || COALESCE(shelf, '-') || '|' || COALESCE(brand_id, '-') "
                            "|| '|' || COALESCE(aisle_id, '-') FROM products ORDER BY id",
                            "SELECT id || '|' || name || '|' || normalized_name || '|' || COALESCE(archived_at, '-') "
                            "FROM catalog_brands ORDER BY id",
                            "SELECT id || '|' || name || '|' || normalized_name || '|' || COALESCE(archived_at, '-') "
                            "FROM catalog_aisles ORDER BY id"})
      conn_->each(sql, {}, [&](const Row& r) { rows.push_back(r.text(0)); });
    return rows;
  };
  for (const auto& c : cases) {
    conn_->batch(c.sql);
    reopen();
    const auto noted = catalogue();
    // A reference the opening brought back notes its products once more;
    // the next opening finds them settled and leaves no note.
    reopen();
    EXPECT_EQ(catalogue(), noted) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 0) << c.what;
    // Without the mark the next opening reads all products. It must find the same state as the
    // notes led to, and it sets the mark again, so the next case starts from notes once more.
    conn_->execute("DELETE FROM schema_migrations WHERE id = 'catalog-links-settled-v1'");
    reopen();
    EXPECT_EQ(catalogue(), noted) << c.what;
  }
  // The runs of spaces in '  Nouvelle   marque ' are reduced to single ones, both in the new
  // brand's name and in the product's own text.
  EXPECT_EQ(text("SELECT b.name || '|' || p.brand FROM products p JOIN catalog_brands b ON b.id = p.brand_id "
                 "WHERE p.id = 'n1'"),
            "Nouvelle marque|Nouvelle marque");
}

TEST_P(CatalogueMigrations, SettledWritesNoteNothingAndUnnotedDriftWaitsForAFullPass) {
  conn_->execute("INSERT INTO products (id, name, category, brand, shelf) VALUES ('p1', 'n', 'X', 'Ifri', 'A1')");
  reopen();
  const std::string brand = text("SELECT brand_id FROM products WHERE id = 'p1'");
  const std::string aisle = text("SELECT aisle_id FROM products WHERE id = 'p1'");
  // p2 arrives with links that match its texts and p3 with neither texts nor links, so there is
  // nothing to settle in either and the triggers stay quiet.
  conn_->execute("INSERT INTO products (id, name, category, brand, shelf, brand_id, aisle_id) VALUES "
                 "('p2', 'n', 'X', 'Ifri', 'A1', '" + brand + "', '" + aisle + "'), ('p3', 'n', 'X', '', NULL, NULL, NULL)");
  // Text and link are cleared in one statement; a link removed while its text stayed would need
  // settling.
  conn_->execute("UPDATE products SET brand = '', brand_id = NULL WHERE id = 'p1'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 0);
  // A drift the notes do not hold is trusted as it is by the next opening,
  // which therefore read no other product; the full pass after the mark is
  // removed settles it.
  conn_->execute("UPDATE products SET brand = 'Autre' WHERE id = 'p2'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 1);
  // Throws the note away while the mark stays, leaving a drift that the next opening has no way to
  // know of.
  conn_->execute("DELETE FROM catalog_link_checks");
  reopen();
  EXPECT_EQ(text("SELECT brand_id FROM products WHERE id = 'p2'"), brand);
  conn_->execute("DELETE FROM schema_migrations WHERE id = 'catalog-links-settled-v1'");
  reopen();
  // When text and link disagree, the full pass goes by the text: the brand 'Autre' is created and
  // p2 is moved to it.
  EXPECT_EQ(text("SELECT b.name FROM products p JOIN catalog_brands b ON b.id = p.brand_id WHERE p.id = 'p2'"), "Autre");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = 'catalog-links-settled-v1'"), 1);
}

// A database from before the notes: no table, no triggers, no mark. Its first
// opening reads every product, then installs the notes and sets the mark.
TEST_P(CatalogueMigrations, DatabaseWithoutNotesIsSettledByAFullPass) {
  // The triggers go before the table they write to, or the insert below would fail on a missing
  // table. In PostgreSQL they also go before their functions, which cannot be dropped while a
  // trigger uses them.
  conn_->batch(sqlite() ? "DROP TRIGGER kr_catalog_links_insert; DROP TRIGGER kr_catalog_links_update;"
                          "DROP TRIGGER kr_catalog_links_brand_update; DROP TRIGGER kr_catalog_links_brand_delete;"
                          "DROP TRIGGER kr_catalog_links_aisle_update; DROP TRIGGER kr_catalog_links_aisle_delete;"
                        : "DROP TRIGGER kr_catalog_product_links ON products;"
                          "DROP TRIGGER kr_catalog_brand_links ON catalog_brands;"
                          "DROP TRIGGER kr_catalog_aisle_links ON catalog_aisles;"
                          "DROP FUNCTION kr_catalog_product_links(); DROP FUNCTION kr_catalog_reference_links();");
  conn_->batch("DROP TABLE catalog_link_checks;"
               "DELETE FROM schema_migrations WHERE id = 'catalog-links-settled-v1';"
               "INSERT INTO products (id, name, category, brand, shelf) VALUES ('p1', 'n', 'X', ' ifri ', 'A1'), "
               "('p2', 'n', 'X', 'IFRI', '  ')");
  reopen();
  // The join on brand_id yields a row only if ' ifri ' and 'IFRI' ended up on the same brand. Its
  // name is the trimmed spelling of p1, which p2 then takes over.
  EXPECT_EQ(text("SELECT b.name || '|' || p1.brand || '|' || p2.brand || '|' || COALESCE(p2.shelf, 'null') || '|' || "
                 "COALESCE(p2.aisle_id, 'null') FROM products p1 JOIN products p2 ON p2.brand_id = p1.brand_id "
                 "JOIN catalog_brands b ON b.id = p1.brand_id WHERE p1.id = 'p1' AND p2.id = 'p2'"),
            "ifri|ifri|ifri|null|null");
  EXPECT_EQ(text("SELECT a.name FROM products p JOIN catalog_aisles a ON a.id = p.aisle_id WHERE p.id = 'p1'"), "A1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = 'catalog-links-settled-v1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 0);
  // A write after the opening leaves a note, which shows that the triggers were put back and not
  // just the table.
  conn_->execute("UPDATE products SET shelf = 'A9' WHERE id = 'p1'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 1);
  // The notes table lost under a kept mark: made again, with a full pass.
  conn_->batch("DROP TABLE catalog_link_checks");
  reopen();
  // The note about A9 was lost with the table, so only a pass over the products themselves can
  // have found the new shelf.
  EXPECT_EQ(text("SELECT a.name FROM products p JOIN catalog_aisles a ON a.id = p.aisle_id WHERE p.id = 'p1'"), "A9");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 0);
}

// Parameterized tests need an instantiation to run, so a new TEST_P on this fixture is covered by
// this line as well.
KR_BOTH_DIALECTS(CatalogueMigrations);

}  // namespace
}  // namespace kr::db
