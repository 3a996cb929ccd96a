// Stock that moves outside sales and purchases reaches the books: a shop
// that brings its opening stock in by an import and a new article, receives
// a stock entry, squares a stocktake and builds and breaks an assembly
// keeps a stock account equal to its valued stock, on both dialects. Sending
// a write again after a lost reply, or reading the books again, posts
// nothing twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "db/catalog/product_import.h"
#include "db/frame/pg_connection.h"
#include "db/catalog/product_record.h"
#include "db/catalog/product_write.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/management_pack.h"
#include "db/stock/assembly_post.h"
#include "db/stock/assembly_recipes.h"
#include "db/stock/stock_adjust.h"
#include "db/stock/stock_entry.h"
#include "db/stock/stock_journal.h"
#include "db/stock/stocktake.h"
#include "db/stock/stocktake_post.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

constexpr const char* kDay = "2025-03-01";

db::Product article(const std::string& id, const std::string& name, double stock, double cost) {
  nlohmann::json v = {{"id", id}, {"barcodes", nlohmann::json::array()}, {"name", name}, {"category", "Épicerie"},
                      {"brand", ""}, {"price", cost * 2}, {"cost", cost}, {"stock", stock}, {"minStock", 0},
                      {"unit", ""}, {"plu", ""}, {"wholesaleEnabled", false}, {"wholesalePrice", 0},
                      {"wholesaleMinQty", 0}, {"vatRate", 0}, {"supplier", ""}, {"image", ""}, {"shortLabel", ""},
                      {"buttonColor", ""}, {"allowPriceOverride", false}, {"isActive", true}, {"packSize", 1}};
  return db::read_catalog_product_arg(v);
}

class StockInTheBooks : public AuthTest {
 protected:
  // What each kind of journal moves on an account, over the day.
  std::map<std::string, double> moved(const std::string& account) {
    std::map<std::string, double> out;
    for (const auto& j : ledger::derive_gl_journals(db(), kDay, kDay))
      for (const auto& l : j.lines)
        if (l.accountCode == account) out[j.sourceKind] += l.debit - l.credit;
    return out;
  }
  std::vector<std::string> journal_ids() {
    std::vector<std::string> ids;
    for (const auto& j : ledger::derive_gl_journals(db(), kDay, kDay)) ids.push_back(j.id);
    return ids;
  }
  ledger::StockValuation stock_check() {
    return ledger::build_management_pack(db(), kDay, kDay, "2025-03-01T20:00:00.000Z").stockValuation;
  }
  stock::AssemblyDocument assemble(const std::string& recipe, const std::string& kind, double quantity,
                                   std::optional<std::string> request_id = std::nullopt) {
    stock::AssemblyPostRequest req;
    req.request_id = std::move(request_id);
    req.recipe_id = recipe;
    req.kind = kind;
    req.output_quantity = quantity;
    req.user_id = "u1";
    req.user_name = "Ana";
    return stock::post_assembly_document(db(), req);
  }
  const db::ProductActor actor_{"u1", "Ana"};
};

TEST_P(StockInTheBooks, TheStockAccountEqualsTheValuedStock) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  // Opening stock: 20 flour at 5 and 10 sugar at 8 imported, a cake with
  // none yet, and a new article typed in with 4 at 2.5.
  const std::vector<db::Product> opening = {article("flour", "Farine", 20, 5), article("sugar", "Sucre", 10, 8),
                                            article("cake", "Gâteau", 0, 0)};
  ASSERT_EQ(db::import_products(db(), opening, actor_), 3);
  db::save_product(db(), article("salt", "Sel", 4, 2.5), actor_);
  // The same list sent again after a lost reply brings nothing more in.
  ASSERT_EQ(db::import_products(db(), opening, actor_), 3);
  EXPECT_EQ(moved("890000"), (std::map<std::string, double>{{"stock_opening", -190}}));

  // A stock entry of 10 flour at 5, a stocktake that finds one sugar
  // missing, then 3 cakes built of 2 flour and 1 sugar each and one broken.
  for (int sent = 0; sent < 2; ++sent)  // the second after a lost reply
    stock::add_stock_entry(db(), "flour", 10, 5, std::nullopt, "unit", 50, 50, "u1", "Ana", "req-entry");
  const auto take = stock::open_stocktake(db(), "Inventaire", "products", std::nullopt, false, "u1", "Ana", {"sugar"});
  stock::count_stocktake_line(db(), take.session.id, "sugar", 9, std::string("Casse"), std::nullopt, "u1", "Ana");
  stock::submit_stocktake_counts(db(), take.session.id, "u1", "Ana");
  for (int sent = 0; sent < 2; ++sent)  // the second after a lost reply
    EXPECT_EQ(stock::post_stocktake_counts(db(), take.session.id, "u1", "Ana").session.status, "posted");
  stock::AssemblyRecipe recipe;
  recipe.output_product_id = "cake";
  recipe.name = "Gâteau maison";
  recipe.output_quantity = 1;
  recipe.items = {{"flour", "", 2, 0}, {"sugar", "", 1, 0}};
  const auto saved = stock::save_assembly_recipe_version(db(), recipe, "u1", "Ana");
  const auto built = assemble(saved.id, "build", 3, "req-build");
  // The build sent again after a lost reply answers its document and builds
  // nothing more; the same id for another build is refused.
  const auto again = assemble(saved.id, "build", 3, "req-build");
  EXPECT_EQ(again.id, built.id);
  EXPECT_EQ(again.document_number, built.document_number);
  EXPECT_EQ(error_of([&] { assemble(saved.id, "build", 2, "req-build"); }), "Identifiant de requête déjà utilisé");
  assemble(saved.id, "break", 1);
  EXPECT_DOUBLE_EQ(built.total_cost, 54);

  // Flour 26 at 5, sugar 7 at 8, cakes 2 at 18, salt 4 at 2.5.
  const auto check = stock_check();
  EXPECT_EQ(check.operationalValue, 232);
  EXPECT_EQ(check.ledgerBalance, 232);
  EXPECT_TRUE(check.reconciled) << check.difference;
  // Opening stock against the opening account, the entry as a purchase, the
  // missing sugar to the cost of goods; an assembly moves value within the
  // stock and leaves its balance as it was.
  EXPECT_EQ(moved("300000"), (std::map<std::string, double>{{"assembly_break", 0},
                                                             {"assembly_build", 0},
                                                             {"purchase", 50},
                                                             {"stock_opening", 190},
                                                             {"stocktake", -8}}));
  std::map<std::string, double> assembled;
  for (const auto& j : ledger::derive_gl_journals(db(), kDay, kDay))
    if (j.sourceKind.starts_with("assembly_"))
      for (const auto& l : j.lines) assembled[j.sourceKind + (l.debit > 0 ? " +" : " -")] += l.debit + l.credit;
  EXPECT_EQ(assembled, (std::map<std::string, double>{{"assembly_break +", 18},
                                                      {"assembly_break -", 18},
                                                      {"assembly_build +", 54},
                                                      {"assembly_build -", 54}}));
  // The books are derived from what was written: reading them again gives
  // the same journals.
  EXPECT_EQ(journal_ids(), journal_ids());
}

// An import that lowers a counted quantity takes the difference out at the
// row's cost; a row repeated in one list counts once, as its last row.
TEST_P(StockInTheBooks, AnImportMovesTheStockByWhatItChanges) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  ASSERT_EQ(db::import_products(db(), {article("tea", "Thé", 12, 3), article("tea", "Thé", 10, 3)}, actor_), 2);
  EXPECT_EQ(moved("300000"), (std::map<std::string, double>{{"stock_opening", 30}}));
  ASSERT_EQ(db::import_products(db(), {article("tea", "Thé", 6, 3)}, actor_), 1);
  EXPECT_EQ(moved("300000"), (std::map<std::string, double>{{"stock_opening", 18}}));
  EXPECT_TRUE(stock_check().reconciled) << stock_check().difference;
  // The stock journal dates each change at its import, as opening stock
  // (not a correction, so never a loss of its month), and has nothing left
  // over to open the article with.
  std::vector<double> opening;
  for (const auto& m : stock::build_stock_journal(db(), std::string("tea"))) {
    EXPECT_EQ(m.source_type, "opening_balance") << m.id;
    EXPECT_EQ(m.created_at.substr(0, 10), kDay) << m.id;
    opening.push_back(m.delta);
  }
  std::sort(opening.begin(), opening.end());
  EXPECT_EQ(opening, (std::vector<double>{-4, -2, 12}));
}

// Only a shop's or an article's first stock is opening stock: once the shop
// trades, an import that lowers an article's stock posts the loss to the
// cost of goods, one that raises it a gain, as a correction does; an
// article never stocked still opens; a change of cost alone moves nothing,
// and the pack and the ledger still agree.
TEST_P(StockInTheBooks, OnlyTheFirstStockIsOpeningStock) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  ASSERT_EQ(db::import_products(db(), {article("flour", "Farine", 20, 5), article("sugar", "Sucre", 10, 8),
                                       article("cake", "Gâteau", 0, 0)},
                                actor_),
            3);
  stock::add_stock_entry(db(), "flour", 10, 6, std::nullopt, "unit", 0, 60, "u1", "Ana");  // the shop trades
  ASSERT_EQ(db::import_products(db(), {article("flour", "Farine", 25, 5), article("sugar", "Sucre", 12, 8),
                                       article("cake", "Gâteau", 3, 4), article("salt", "Sel", 4, 2.5)},
                                actor_),
            4);
  // Five flours out at the cost of the oldest layer (5), two sugars in at 8;
  // the cake's and the salt's first stock open.
  EXPECT_EQ(moved("600000"), (std::map<std::string, double>{{"stock_adjustment", 25 - 16}}));
  EXPECT_EQ(moved("890000"), (std::map<std::string, double>{{"stock_opening", -(100 + 80 + 12 + 10)}}));
  EXPECT_EQ(moved("300000"), (std::map<std::string, double>{
                                 {"purchase", 60}, {"stock_adjustment", 16 - 25}, {"stock_opening", 202}}));
  std::vector<std::string> reasons;
  for (const auto& m : stock::build_stock_journal(db(), std::string("flour")))
    if (m.source_type == "adjustment") reasons.push_back(m.reason);
  EXPECT_EQ(reasons, std::vector<std::string>{"import"});
  EXPECT_TRUE(stock_check().reconciled) << stock_check().difference;

  // A new cost for the flour held: the layers keep what it cost, the books
  // move nothing, the pack still agrees.
  ASSERT_EQ(db::import_products(db(), {article("flour", "Farine", 25, 7)}, actor_), 1);
  EXPECT_EQ(moved("300000"), (std::map<std::string, double>{
                                 {"purchase", 60}, {"stock_adjustment", 16 - 25}, {"stock_opening", 202}}));
  const auto check = stock_check();
  EXPECT_TRUE(check.reconciled) << check.difference;
  EXPECT_EQ(check.operationalValue, 15 * 5 + 10 * 6 + 12 * 8 + 3 * 4 + 4 * 2.5);
}

// A correction is never opening stock, and a gain never takes value out:
// a loss typed under the opening reason left the cost of goods for the
// opening balance account, and 10 found at a cost of -3 put -30 in the
// layers and +30 in the stock account.
TEST_P(StockInTheBooks, ACorrectionNeitherOpensStockNorTakesValueOut) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  ASSERT_EQ(db::import_products(db(), {article("flour", "Farine", 5, 2), article("odd", "Article", 0, 1)}, actor_), 2);
  stock::add_stock_entry(db(), "flour", 10, 2, std::nullopt, "unit", 0, 20, "u1", "Ana");  // the shop trades
  for (const char* reason : {"opening_balance", " import "})
    EXPECT_EQ(error_of([&] { stock::adjust_stock(db(), "flour", -2, reason, std::nullopt, "u1", "Ana"); }),
              "Ce motif est réservé au stock initial ou importé")
        << reason;
  stock::adjust_stock(db(), "flour", -2, "theft", std::nullopt, "u1", "Ana");
  EXPECT_EQ(moved("600000"), (std::map<std::string, double>{{"stock_adjustment", 4}}));

  db().run([](db::Connection& c) { c.execute("UPDATE products SET cost = -3 WHERE id = 'odd'"); });
  EXPECT_EQ(stock::adjust_stock(db(), "odd", 10, "count", std::nullopt, "u1", "Ana").cost_value, 0);
  const auto take = stock::open_stocktake(db(), "Inventaire", "products", std::nullopt, false, "u1", "Ana", {"odd"});
  stock::count_stocktake_line(db(), take.session.id, "odd", 12, std::string("Trouvé"), std::nullopt, "u1", "Ana");
  stock::submit_stocktake_counts(db(), take.session.id, "u1", "Ana");
  stock::post_stocktake_counts(db(), take.session.id, "u1", "Ana");
  const auto check = stock_check();
  EXPECT_TRUE(check.reconciled) << check.difference;
  EXPECT_EQ(check.operationalValue, 13 * 2);
}

// An import measures what it changes against the stock it overwrites: a
// sale of another till holding the article when the import starts is waited
// for, not undone in the stock and drawn again from the layers.
TEST_P(StockInTheBooks, AnImportWaitsForASaleOfAnotherTill) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  ASSERT_EQ(db::import_products(db(), {article("tea", "Thé", 10, 3)}, actor_), 1);
  auto till = db::PgConnection::connect(pg_url());
  till->begin(db::TxMode::Deferred);
  // Two sold, as a sale draws them: the article's row locked, then its
  // stock and its layer.
  till->execute("SELECT id FROM products WHERE id = 'tea' FOR UPDATE");
  till->execute("UPDATE products SET stock = 8 WHERE id = 'tea'");
  till->execute("UPDATE inventory_batches SET remaining_quantity = remaining_quantity - 2 WHERE product_id = 'tea'");
  std::string error = "-";
  std::thread import([&] { error = error_of([&] { db::import_products(db(), {article("tea", "Thé", 5, 3)}, actor_); }); });
  EXPECT_EQ(wait_for_lock_waiters(pg_url(), 1), "") << "the import waits for the sale";
  till->commit();
  import.join();
  EXPECT_EQ(error, "<no error>");
  const auto one = [&](const std::string& sql) {
    return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  };
  EXPECT_DOUBLE_EQ(one("SELECT stock FROM products WHERE id = 'tea'"), 5);
  EXPECT_DOUBLE_EQ(one("SELECT SUM(remaining_quantity) FROM inventory_batches WHERE product_id = 'tea'"), 5);
  // 10 brought in, then 3 taken out: what the import changed over the sale.
  EXPECT_DOUBLE_EQ(one("SELECT SUM(delta) FROM stock_adjustments WHERE product_id = 'tea'"), 7);
}

// Corrections both ways between receipts at other costs, below the layers
// and back over a deficit: the stock account follows the layers.
TEST_P(StockInTheBooks, CorrectionsKeepTheStockAccountOnTheLayers) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  ASSERT_EQ(db::import_products(db(), {article("oil", "Huile", 0, 0)}, actor_), 1);
  stock::add_stock_entry(db(), "oil", 10, 5, std::nullopt, "unit", 0, 0, "u1", "Ana");
  stock::add_stock_entry(db(), "oil", 10, 7, std::nullopt, "unit", 0, 0, "u1", "Ana");
  const double steps[] = {-12, 3, -0.5, -10.5, -0.0001, 4, 2.25, -6.25, 1};
  for (double d : steps) {
    SCOPED_TRACE(d);
    stock::adjust_stock(db(), "oil", d, "damage", std::nullopt, "u1", "Ana");
    const auto check = stock_check();
    EXPECT_TRUE(check.reconciled) << check.difference << " " << check.operationalValue << " " << check.ledgerBalance;
  }
}

KR_BOTH_DIALECTS(StockInTheBooks);

}  // namespace
}  // namespace kr::test
