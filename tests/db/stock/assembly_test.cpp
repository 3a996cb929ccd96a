// Assembly on both dialects: recipes and their versions, builds with waste,
// breaks sharing the output's cost, document numbers per prefix and year,
// immutable documents and the refusals that write nothing. After every case
// each product's layers add up to max(stock, 0).
#include <gtest/gtest.h>

#include <algorithm>

#include "db/stock/assembly_post.h"
#include "db/stock/assembly_recipes.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using stock::AssemblyDocument;
using stock::AssemblyRecipe;
using stock::AssemblyRecipeItem;

// Drives recipes and assembly postings through the stock functions and checks the figures, the
// stored rows and the refusal texts. A case seeds products with matching layers, saves a recipe,
// then posts builds or breaks by the recipe's id; the fixture's helpers fill in the users and
// fixed names. Posting reads the recipe as last saved, so saving must come first. Cases declared
// with TEST_P run on both dialects, while the cost spread is tested on lines in memory.
class Assembly : public StockTest {
 protected:
  // The invariant is checked before the base class tears down, while the database can still be
  // queried. Without a db_ there is nothing to check.
  void TearDown() override {
    if (db_) expect_stock_invariant();
    StockTest::TearDown();
  }
  // Gives the product one layer equal to its stock, which the check in TearDown relies on. At zero
  // stock no layer is added, as the layers must then sum to 0.
  void stocked(const std::string& id, double stock, double cost) {
    add_product(id, stock, cost);
    if (stock > 0) add_batch(id, stock, stock, cost, "2024-01-01T00:00:00.000Z");
  }
  // Only fills the struct. With an empty id, saving creates a new recipe; with the id of a saved
  // one, it writes that recipe's next version.
  AssemblyRecipe recipe(const std::string& output, double output_quantity, std::vector<AssemblyRecipeItem> items,
                        const std::string& id = "") {
    AssemblyRecipe r;
    r.id = id;
    r.output_product_id = output;
    r.name = "Recette " + output;
    r.output_quantity = output_quantity;
    r.items = std::move(items);
    return r;
  }
  // Recipes are saved by u-1 and documents posted by u-2, so the event checks can tell the two
  // actors apart.
  AssemblyRecipe save(const AssemblyRecipe& r) { return stock::save_assembly_recipe_version(db(), r, "u-1", "Nadia"); }
  AssemblyDocument post(const std::string& recipe_id, const std::string& kind, double q) {
    stock::AssemblyPostRequest req;
    req.recipe_id = recipe_id;
    req.kind = kind;
    req.output_quantity = q;
    req.user_id = "u-2";
    req.user_name = "Sami";
    return stock::post_assembly_document(db(), req);
  }
  std::string year() { return now_timestamp_text().substr(0, 4); }
  // Rows a posting would add. It does not see a changed stock figure, so that has to be checked
  // apart.
  std::int64_t written() {
    return count("SELECT (SELECT COUNT(*) FROM assembly_documents) + (SELECT COUNT(*) FROM assembly_document_lines) "
                 "+ (SELECT COUNT(*) FROM inventory_batches)");
  }
};

TEST_P(Assembly, RecipeFiguresVersionsAndArchive) {
  stocked("A", 9, 3);
  stocked("B", 10, 5);
  add_product("P");
  // With 10 % waste one run takes 4.4 of A at 3 and 1 of B at 5, 18.2 in all, or 9.1 for each of
  // the 2 units made. A's 9 cover two full runs (9 / 4.4 = 2.05) and B's 10 cover ten, so A sets
  // the limit. The spaces around B are trimmed.
  AssemblyRecipe r = save(recipe("P", 2, {{"A", "", 4, 10}, {" B ", "", 1, 0}}));
  EXPECT_EQ(r.id.rfind("recipe-", 0), 0u);
  EXPECT_EQ(r.version, 1);
  EXPECT_NEAR(r.rolled_cost, 9.1, 1e-9);
  EXPECT_EQ(r.available_builds, 2);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[1].component_product_id, "B");
  EXPECT_EQ(r.items[1].component_product_name, "Article B");
  EXPECT_EQ(r.output_product_name, "Article P");
  const std::string json = json::to_json_text(r);
  // Compared up to rolledCost, which is checked with a tolerance above. This pins the key order,
  // the null note and whole doubles written as 2.0.
  EXPECT_EQ(json.substr(0, json.find("\"rolledCost\"")),
            R"({"id":")" + r.id + R"(","outputProductId":"P","outputProductName":"Article P","name":"Recette P",)"
            R"("outputQuantity":2.0,"note":null,"version":1,"availableBuilds":2.0,)");

  AssemblyDocument first = post(r.id, "build", 2);
  AssemblyRecipe edited = recipe("P", 1, {{"B", "", 1, 0}}, r.id);
  AssemblyRecipe v2 = save(edited);
  EXPECT_EQ(v2.version, 2);
  EXPECT_EQ(v2.items.size(), 1u);
  // A new version keeps the creation time of the recipe.
  EXPECT_EQ(v2.created_at, r.created_at);
  AssemblyDocument second = post(r.id, "build", 1);
  EXPECT_EQ(first.recipe_version, 1);
  EXPECT_EQ(second.recipe_version, 2);
  EXPECT_EQ(stock::load_assembly_recipes(db()).size(), 1u);

  stock::archive_assembly_recipe_row(db(), r.id, "u-1");
  EXPECT_TRUE(stock::load_assembly_recipes(db()).empty());
  // An archived recipe is answered like an unknown one, for archiving again as well as for
  // posting.
  EXPECT_EQ(error_text([&] { stock::archive_assembly_recipe_row(db(), r.id, "u-1"); }), "Recette introuvable");
  EXPECT_EQ(error_text([&] { post(r.id, "build", 1); }), "Recette introuvable");
  // The version goes on from 2 instead of starting over.
  EXPECT_EQ(save(edited).version, 3);  // saving again brings it back
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'assembly-recipe-saved' AND actor_id = 'u-1' "
                  "AND entity_id = '" + r.id + "'"),
            3);
  // The refused second archiving logged no event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'assembly-recipe-archived'"), 1);
}

TEST_P(Assembly, RecipeRefusalsInOrder) {
  add_product("P");
  add_product("A");
  struct Case {
    AssemblyRecipe r;
    const char* error;
  };
  // recipe() always sets a name, so a blank one has to be put in afterwards.
  auto named = [&](std::string name, AssemblyRecipe r) {
    r.name = std::move(name);
    return r;
  };
  // Ids are compared after trimming: " P " is the output itself and " A" repeats "A". A waste of
  // exactly 100 is refused, while 99.9 passes at the end of the case.
  const Case cases[] = {
      {named("  ", recipe("P", 1, {{"A", "", 1, 0}})), "Le nom et l'article produit sont obligatoires"},
      {recipe(" ", 1, {{"A", "", 1, 0}}), "Le nom et l'article produit sont obligatoires"},
      {recipe("P", 0, {{"A", "", 1, 0}}), "La quantité produite doit être supérieure à zéro"},
      {recipe("P", 1, {}), "La recette doit contenir au moins un composant"},
      {recipe("P", 1, {{"A", "", 0, 0}}), "Chaque composant doit avoir une quantité positive"},
      {recipe("P", 1, {{" ", "", 1, 0}}), "Chaque composant doit avoir une quantité positive"},
      {recipe("P", 1, {{" P ", "", 1, 0}}), "Un article ne peut pas être son propre composant"},
      {recipe("P", 1, {{"A", "", 1, 0}, {" A", "", 1, 0}}), "Un composant ne peut apparaître qu'une fois"},
      {recipe("P", 1, {{"A", "", 1, 100}}), "La perte doit être comprise entre 0 et 100 %"},
      {recipe("P", 1, {{"A", "", 1, -0.5}}), "La perte doit être comprise entre 0 et 100 %"},
      {recipe("nope", 1, {{"A", "", 1, 0}}), "L'article produit est introuvable"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    EXPECT_EQ(error_text([&] { save(k.r); }), k.error);
  }
  // Any error will do for a component that does not exist; the text is left open.
  EXPECT_NE(error_text([&] { save(recipe("P", 1, {{"ghost", "", 1, 0}})); }), "<no error>");
  // Every build or break of a recipe writes and draws one line per
  // component in one transaction: its count is bounded as a document's.
  std::vector<AssemblyRecipeItem> many;
  // The <= makes one item more than the limit. None of these products exist, so the answer also
  // shows that the count is checked before the components are looked up.
  for (std::size_t i = 0; i <= kMaxDocumentLines; ++i) many.push_back({"c-" + std::to_string(i), "", 1, 0});
  EXPECT_EQ(error_text([&] { save(recipe("P", 1, many)); }), kTooManyDocumentLines);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assembly_recipes"), 0);
  EXPECT_EQ(save(recipe("P", 1, {{"A", "", 1, 99.9}})).version, 1);
}

TEST_P(Assembly, BuildConsumesWasteAndNumbersPerPrefix) {
  add_product("C", 10, 5);
  add_batch("C", 4, 4, 4, "2024-01-01T00:00:00.000Z");
  add_batch("C", 6, 6, 6, "2024-02-01T00:00:00.000Z");
  add_product("P");
  AssemblyRecipe r = save(recipe("P", 2, {{"C", "", 4, 5}}));
  // 3 units of a recipe making 2 are 1.5 runs: 6 of C plus 5 % waste, 6.3 drawn. The oldest layer
  // gives 4 at 4 and the next 2.3 at 6, which is 29.8.
  AssemblyDocument d = post(r.id, "build", 3);
  EXPECT_EQ(d.document_number, "FAB-" + year() + "-000001");
  EXPECT_EQ(d.id.rfind("assembly-", 0), 0u);
  EXPECT_EQ(d.user_id, "u-2");
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_NEAR(d.lines[0].quantity, 6, 1e-9);
  EXPECT_NEAR(d.lines[0].waste_quantity, 0.3, 1e-9);
  EXPECT_NEAR(d.lines[0].stock_delta, -6.3, 1e-9);
  EXPECT_NEAR(d.total_cost, 4 * 4 + 2.3 * 6, 1e-9);
  // The line's unit cost spreads the total over all that was drawn, waste included, whereas the
  // output layer spreads it over the 3 units made.
  EXPECT_DOUBLE_EQ(d.lines[0].unit_cost, d.total_cost / 6.3);
  EXPECT_NEAR(stock("C"), 3.7, 1e-9);
  EXPECT_EQ(stock("P"), 3);
  auto out = batches("P");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].buying_mode, "assembly_build");
  EXPECT_DOUBLE_EQ(out[0].unit_cost, d.total_cost / 3);
  EXPECT_EQ(out[0].created_at, d.created_at);

  EXPECT_EQ(post(r.id, "build", 1).document_number, "FAB-" + year() + "-000002");
  // Breaks count under their own prefix, so the first one gets 000001 after two builds.
  EXPECT_EQ(post(r.id, "break", 1).document_number, "DEM-" + year() + "-000001");
  auto docs = stock::load_assembly_documents(db());
  ASSERT_EQ(docs.size(), 3u);
  // Three documents of one millisecond have no order of their own: the
  // first one is looked up by its id.
  const auto first = std::find_if(docs.begin(), docs.end(), [&](const auto& x) { return x.id == d.id; });
  ASSERT_NE(first, docs.end());
  // The document read back must equal the one returned by the posting, field for field.
  EXPECT_EQ(json::to_json_text(*first), json::to_json_text(d));
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'assembly-built' AND actor_id = 'u-2'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'assembly-broken'"), 1);

  for (const char* sql : {"UPDATE assembly_documents SET note = 'x'", "DELETE FROM assembly_document_lines"}) {
    SCOPED_TRACE(sql);
    // Plain SQL goes around the stock functions, so the refusal has to come from the database. The
    // text is searched for, not compared whole.
    const std::string e = error_text([&] { db().run([&](db::Connection& c) { c.execute(sql); }); });
    EXPECT_NE(e.find("assembly documents are immutable"), std::string::npos) << e;
  }
}

TEST_P(Assembly, BreakSharesTheOutputCost) {
  add_product("A", 0, 10);
  add_product("B", 0, 5);
  stocked("P", 2, 15);
  AssemblyRecipe r = save(recipe("P", 1, {{"A", "", 1, 50}, {"B", "", 2, 0}}));
  // Two P at 15 give 30 to share. A weighs 2 x 10 and B 4 x 5, so each gets 15: 7.5 a unit for A
  // and 3.75 for B. A's 50 % waste adds nothing to its weight.
  AssemblyDocument d = post(r.id, "break", 2);
  EXPECT_DOUBLE_EQ(d.total_cost, 30);
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(d.lines[0].quantity, 2);
  EXPECT_EQ(d.lines[0].waste_quantity, 0);  // a break has no waste
  EXPECT_DOUBLE_EQ(d.lines[0].unit_cost, 7.5);
  EXPECT_EQ(d.lines[1].quantity, 4);
  EXPECT_DOUBLE_EQ(d.lines[1].unit_cost, 3.75);
  EXPECT_EQ(d.lines[1].stock_delta, 4);
  EXPECT_EQ(stock("P"), 0);
  EXPECT_EQ(stock("A"), 2);
  EXPECT_EQ(batches("B")[0].buying_mode, "assembly_break");
}

TEST(AssemblyCostSpread, ByWeightThenQuantity) {
  using L = stock::AssemblyDocumentLine;
  std::vector<L> lines = {{"a", "", 2, 0, 0, 2}, {"b", "", 6, 0, 0, 6}, {"c", "", 0.00005, 0, 0, 0}};
  // 16 over a quantity of about 8 is 2 a unit for a and b. The third line's quantity is itself
  // under the tolerance and gets no cost.
  stock::spread_break_cost(lines, {0, -1, 1}, 16);  // no weight above the tolerance: by quantity
  EXPECT_NEAR(lines[0].unit_cost, 2, 1e-4);
  EXPECT_NEAR(lines[1].unit_cost, 2, 1e-4);
  EXPECT_EQ(lines[2].unit_cost, 0);
  std::vector<L> tiny = {{"a", "", 0.00004, 0, 0, 0}};
  // When every line is that small the cost stays 0; dividing would give 16 / 0.00004 = 400000 a
  // unit.
  stock::spread_break_cost(tiny, {0}, 16);
  EXPECT_EQ(tiny[0].unit_cost, 0);
}

TEST_P(Assembly, PostRefusalsWriteNothing) {
  stocked("C", 4.6, 1);
  stocked("P", 1, 2);
  // One build takes 4 plus 10 %, 4.4 of C: the 4.6 held covers one build but not the 8.8 of two.
  AssemblyRecipe r = save(recipe("P", 1, {{"C", "", 4, 10}}));
  // Taken after the seeding and the save, so the later comparison sees just what the refused
  // postings wrote.
  const std::int64_t before = written();
  struct Case {
    const char* kind;
    double q;
    const char* error;
  };
  const Case cases[] = {
      {"Build", 1, "Type d'assemblage invalide"},
      {"build", 0, "La quantité doit être supérieure à zéro"},
      {"build", -1, "La quantité doit être supérieure à zéro"},
      {"build", 2, "Stock insuffisant pour Article C: 4.600 disponible, 8.800 requis"},
      {"break", 1.5, "Seulement 1.000 unités finies sont disponibles"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    // The kind is matched by case, so "Build" is refused.
    EXPECT_EQ(error_text([&] { post(r.id, k.kind, k.q); }), k.error);
  }
  EXPECT_EQ(error_text([&] { post("nope", "build", 1); }), "Recette introuvable");
  // A recipe whose quantities are each within bounds but not their ratio:
  // one unit of P broken would stock 1e18 of C.
  AssemblyRecipe tiny = save(recipe("P", 1e-12, {{"C", "", 1e6, 0}}));
  EXPECT_EQ(error_text([&] { post(tiny.id, "break", 1); }), kQuantityOutOfBounds);
  EXPECT_EQ(written(), before);
  EXPECT_EQ(stock("C"), 4.6);
  // Within the tolerance the build passes: 4.6 needed of 4.59995 held.
  db().run([](db::Connection& c) { c.execute("UPDATE products SET stock = 4.59995 WHERE id = 'C'"); });
  // The layer is lowered along with the stock, or TearDown's check would fail.
  db().run([](db::Connection& c) { c.execute("UPDATE inventory_batches SET initial_quantity = 4.59995, remaining_quantity = 4.59995 WHERE product_id = 'C'"); });
  // 4.6 / 4.4 units at 4.4 each need 4.6, which is 0.00005 more than is held.
  EXPECT_EQ(post(r.id, "build", 4.6 / 4.4).kind, "build");
}

KR_BOTH_DIALECTS(Assembly);

}  // namespace
}  // namespace kr::test
