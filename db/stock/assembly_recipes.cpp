/*
 * Stores recipes as numbered versions and reads the active ones back with figures worked out from
 * current stock and cost. A save goes through check_recipe, then one transaction that looks for an
 * earlier identical request, locks, picks the next version and writes the recipe, version and item
 * rows. read_recipes serves the list, the read-back after a save and the answer to a repeated
 * request, so all three return the same shape. Archiving only sets a timestamp, which the shared
 * query filters on.
 */
#include "db/stock/assembly_recipes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/events/record_after_commit.h"
#include "db/requests/write_requests.h"
#include "db/stock/stock_locks.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::stock {
namespace {

// A component whose need per run is at or under this does not limit the number of builds.
constexpr double kTolerance = 0.0001;

// Ends inside the WHERE clause with a trailing space, so that read_recipes can append either
// another AND condition or the ORDER BY.
constexpr const char* kRecipesSql =
    "SELECT r.id, r.output_product_id, p.name, r.name, r.active_version, v.output_quantity, v.note, r.created_at, "
    "r.updated_at FROM assembly_recipes r JOIN products p ON p.id = r.output_product_id "
    "JOIN assembly_recipe_versions v ON v.recipe_id = r.id AND v.version = r.active_version "
    "WHERE r.archived_at IS NULL ";

// Both figures are derived on each read and never stored. Example: one item of 4 units with 5 %
// waste, at cost 3, with 22 in stock and a recipe yielding 10. The need is 4.2, so the rolled cost
// is 12.6 / 10 = 1.26 per output unit and floor(22 / 4.2) = 5 runs are possible.
void fill_figures(AssemblyRecipe& r) {
  double cost = 0;
  double builds = std::numeric_limits<double>::infinity();
  for (const auto& i : r.items) {
    const double need = (1 + i.waste_percent / 100) * i.quantity;
    cost += need * i.unit_cost;
    // The scarcest component decides, and only whole runs count.
    if (need > kTolerance) builds = std::min(builds, std::floor(i.stock / need));
  }
  // Relies on output_quantity being above 0, which check_recipe enforces on every save.
  r.rolled_cost = cost / r.output_quantity;
  // Still infinite when no item set a limit, for instance with no items; 0 is returned then, as
  // infinity has no JSON form.
  r.available_builds = std::isfinite(builds) ? builds : 0;
}

// The active recipes (one, when `id` is given) with their items.
std::vector<AssemblyRecipe> read_recipes(db::Connection& c, const std::optional<std::string>& id) {
  static const std::string all = std::string(kRecipesSql) + "ORDER BY r.name, r.id";
  static const std::string one_sqlite = std::string(kRecipesSql) + "AND r.id = ?1";
  static const std::string one_pg = std::string(kRecipesSql) + "AND r.id = $1";
  auto read = [](const db::Row& row) {
    AssemblyRecipe r;
    r.id = row.text(0);
    r.output_product_id = row.text(1);
    r.output_product_name = row.text(2);
    r.name = row.text(3);
    r.version = row.i64(4);
    r.output_quantity = row.real(5);
    r.note = row.opt_text(6);
    r.created_at = row.text(7);
    r.updated_at = row.text(8);
    return r;
  };
  // An id that is unknown or archived gives an empty list, which callers have to test before
  // taking the first element.
  std::vector<AssemblyRecipe> list =
      id ? c.list(c.pick(one_sqlite, one_pg), {*id}, read) : c.list(all, {}, read);
  for (auto& r : list) {
    // Items are read for the version just fetched, so those of earlier versions stay out of the
    // result.
    r.items = c.list(c.pick("SELECT i.component_product_id, p.name, i.quantity, i.waste_percent, p.stock, p.cost "
                            "FROM assembly_recipe_items i JOIN products p ON p.id = i.component_product_id "
                            "WHERE i.recipe_id = ?1 AND i.version = ?2 ORDER BY i.line_no",
                            "SELECT i.component_product_id, p.name, i.quantity, i.waste_percent, p.stock, p.cost "
                            "FROM assembly_recipe_items i JOIN products p ON p.id = i.component_product_id "
                            "WHERE i.recipe_id = $1 AND i.version = $2 ORDER BY i.line_no"),
                     {r.id, r.version}, [](const db::Row& row) {
                       return AssemblyRecipeItem{row.text(0), row.text(1), row.real(2),
                                                 row.real(3), row.real(4), row.real(5)};
                     });
    fill_figures(r);
  }
  return list;
}

// Changes the recipe as well as checking it: ids and name are trimmed in place, so the later
// comparisons, the request content and the stored rows all use the trimmed text.
void check_recipe(AssemblyRecipe& r) {
  r.output_product_id = std::string(trim_unicode_white_space(r.output_product_id));
  r.name = std::string(trim_unicode_white_space(r.name));
  if (r.output_product_id.empty() || r.name.empty()) fail("Le nom et l'article produit sont obligatoires");
  if (!std::isfinite(r.output_quantity) || r.output_quantity <= 0)
    fail("La quantité produite doit être supérieure à zéro");
  if (r.items.empty()) fail("La recette doit contenir au moins un composant");
  // Each build or break of the recipe draws and writes one line per
  // component in one transaction, holding those articles from the other
  // tills: bounded as a document's lines, before the per-item checks.
  if (r.items.size() > kMaxDocumentLines) fail(std::string(kTooManyDocumentLines));
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    auto& item = r.items[i];
    item.component_product_id = std::string(trim_unicode_white_space(item.component_product_id));
    if (item.component_product_id.empty() || !std::isfinite(item.quantity) || item.quantity <= 0)
      fail("Chaque composant doit avoir une quantité positive");
    if (item.component_product_id == r.output_product_id) fail("Un article ne peut pas être son propre composant");
    // Compares with the items before this one, which are already trimmed, so two ids differing
    // only in outer spaces count as duplicates. The work is quadratic but bounded by the size
    // check above.
    for (std::size_t j = 0; j < i; ++j)
      if (r.items[j].component_product_id == item.component_product_id)
        fail("Un composant ne peut apparaître qu'une fois");
    // 0 is accepted and 100 is refused.
    if (!std::isfinite(item.waste_percent) || item.waste_percent < 0 || item.waste_percent >= 100)
      fail("La perte doit être comprise entre 0 et 100 %");
  }
  // Bounds of what any caller may send, after the recipe's own rules.
  require_name(r.name);
  require_id(r.output_product_id);
  require_quantity(r.output_quantity);
  if (r.note) require_name(*r.note);
  for (const auto& item : r.items) {
    require_id(item.component_product_id);
    require_quantity(item.quantity);
  }
}

}  // namespace

AssemblyRecipe save_assembly_recipe_version(db::DbState& db, AssemblyRecipe recipe, const std::string& user_id,
                                            const std::string& user_name,
                                            const std::optional<std::string>& request_id) {
  check_recipe(recipe);
  const std::string now = now_timestamp_text();
  // A blank id means a new recipe. A given id that is not stored yet is accepted too: the upsert
  // below inserts it as version 1.
  const bool fresh = trim_unicode_white_space(recipe.id).empty();
  // Only what the user decides goes into the request's content. Names, stock and costs of the
  // items are left out, since they come from the products and may differ between two sendings.
  nlohmann::json items = nlohmann::json::array();
  for (const auto& i : recipe.items)
    items.push_back({{"component", i.component_product_id}, {"quantity", i.quantity}, {"waste", i.waste_percent}});
  // Built before the new id is drawn, with an empty id for a new recipe: a generated id would
  // differ at each sending and make the same request look like another one.
  const db::WriteRequest request = db::write_request(
      request_id, "assembly-recipe",
      {{"id", fresh ? std::string() : recipe.id}, {"output", recipe.output_product_id}, {"name", recipe.name},
       {"outputQuantity", recipe.output_quantity},
       {"note", recipe.note ? nlohmann::json(*recipe.note) : nlohmann::json(nullptr)}, {"items", std::move(items)},
       {"user", user_id}});
  if (fresh) recipe.id = new_id("recipe");
  require_id(recipe.id);

  bool again = false;
  AssemblyRecipe saved = db.transact([&](db::Connection& c) {
    // The request's key comes first (see write_requests.h), then the recipe's.
    if (auto made = db::write_request_made(c, request)) {
      auto found = read_recipes(c, *made);
      // The query skips archived recipes, so repeating a save whose recipe has been archived since
      // ends in this refusal.
      if (found.empty()) fail("La recette sauvegardée est introuvable");
      again = true;
      return std::move(found.front());
    }
    // Taken before the next version number is computed, so two saves of one recipe cannot both
    // read the same maximum. It is released when the transaction ends.
    if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"kr:recipe:" + recipe.id});
    if (!c.exists(c.pick("SELECT 1 FROM products WHERE id = ?1", "SELECT 1 FROM products WHERE id = $1"),
                  {recipe.output_product_id}))
      fail("L'article produit est introuvable");
    // The recipe's rows refer to its output and components: their keys are
    // taken here in ascending id, not in the order the recipe lists them.
    {
      std::vector<std::string> ids{recipe.output_product_id};
      for (const auto& item : recipe.items) ids.push_back(item.component_product_id);
      hold_products_referenced(c, std::move(ids));
    }
    // Starts at 1 for a new recipe, as MAX over no rows is NULL. It counts from the highest stored
    // version, so saving an archived recipe continues its numbering.
    const std::int64_t version =
        c.one(c.pick("SELECT COALESCE(MAX(version), 0) + 1 FROM assembly_recipe_versions WHERE recipe_id = ?1",
                     "SELECT COALESCE(MAX(version), 0) + 1 FROM assembly_recipe_versions WHERE recipe_id = $1"),
              {recipe.id}, [](const db::Row& r) { return r.i64(0); });
    // On an existing id the update leaves created_at alone, moves active_version to the new number
    // and clears archived_at, which is how a save brings an archived recipe back.
    c.execute(c.render("INSERT INTO assembly_recipes (id, output_product_id, name, active_version, archived_at, "
                       "created_at, updated_at) VALUES ({p1}, {p2}, {p3}, {p4}, NULL, {p5}, {p5}) "
                       "ON CONFLICT (id) DO UPDATE SET output_product_id = excluded.output_product_id, "
                       "name = excluded.name, active_version = excluded.active_version, archived_at = NULL, "
                       "updated_at = excluded.updated_at"),
              {recipe.id, recipe.output_product_id, recipe.name, version, now});
    // Versions are inserted and not updated, so documents that name an earlier version still find
    // its quantities.
    c.execute(c.render("INSERT INTO assembly_recipe_versions (recipe_id, version, output_quantity, note, created_at, "
                       "created_by, created_by_name) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7})"),
              {recipe.id, version, recipe.output_quantity, recipe.note, now, user_id, user_name});
    const std::string item_sql =
        c.render("INSERT INTO assembly_recipe_items (recipe_id, version, line_no, component_product_id, quantity, "
                 "waste_percent) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6})");
    // Numbered from 1 in the order the caller listed them; both recipes and postings read items in
    // this order.
    std::int64_t line_no = 0;
    for (const auto& item : recipe.items)
      c.execute(item_sql, {recipe.id, version, ++line_no, item.component_product_id, item.quantity,
                           item.waste_percent});
    // Read through the same query as the list, so the answer carries product names, stock and
    // computed figures that the caller did not send.
    auto found = read_recipes(c, recipe.id);
    if (found.empty()) fail("La recette sauvegardée est introuvable");
    // Written in the same transaction as the recipe: either both are kept, or a new sending starts
    // from nothing.
    db::write_request_keep_made(c, request, recipe.id);
    return std::move(found.front());
  });
  // A repeated save returns without recording a second event.
  if (again) return saved;
  db::record_domain_event_after_commit(db, {db::event_kind::kStockAssemblyRecipeSaved, saved.id, user_id});
  return saved;
}

void archive_assembly_recipe_row(db::DbState& db, const std::string& id, const std::string& user_id) {
  require_id(id);
  const std::string now = now_timestamp_text();
  // One UPDATE both tests and changes the row. The condition on archived_at means a second
  // archiving touches nothing and keeps the first time; the row count then tells the refusal from
  // the success.
  const std::int64_t changed = db.run([&](db::Connection& c) {
    return c.execute(c.render("UPDATE assembly_recipes SET archived_at = {p1}, updated_at = {p1} "
                              "WHERE id = {p2} AND archived_at IS NULL"),
                     {now, id});
  });
  if (changed == 0) fail("Recette introuvable");
  // Reached only when a row was changed, after the update has run.
  db::record_domain_event_after_commit(db, {db::event_kind::kStockAssemblyRecipeArchived, id, user_id});
}

std::vector<AssemblyRecipe> load_assembly_recipes(db::DbState& db) {
  return db.run([](db::Connection& c) { return read_recipes(c, std::nullopt); });
}

}  // namespace kr::stock
