// Stocktakes on both dialects: opening freezes the scope, counting and
// submitting, the totals and the blind view, cancelling, and posting the
// differences into stock with its refusals. After every case each product's
// layers add up to max(stock, 0).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>

#include "db/stock/fifo_consume.h"
#include "db/stock/stock_adjust.h"
#include "db/stock/stocktake.h"
#include "db/stock/stocktake_post.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using stock::StocktakeDetail;

// The helpers act as three different users: u-1 opens, u-2 counts and submits, and m-1 posts. A
// name stored in the wrong role therefore shows up in the checks.
class Stocktakes : public StockTest {
 protected:
  // Runs the invariant while the handle is still open; the base tear-down closes it. This applies
  // after refusals as well as after postings.
  void TearDown() override {
    if (db_) expect_stock_invariant();
    StockTest::TearDown();
  }
  // A product with one layer holding its whole stock.
  void stocked(const std::string& id, double stock, double cost, const std::string& name = "") {
    add_product(id, stock, cost, 0, "stock", name);
    // A layer is written for a positive stock alone, since the layers of a product at or below 0
    // must add up to 0.
    if (stock > 0) add_batch(id, stock, stock, cost, "2024-01-01T00:00:00.000Z");
  }
  void add_family(const std::string& id, const std::string& name) {
    db().run([&](db::Connection& c) {
      // The id doubles as the normalized name, so families with different ids get different ones.
      c.execute(c.render("INSERT INTO product_families (id, name, normalized_name) VALUES ({p1}, {p2}, {p3})"),
                {id, name, id});
    });
  }
  void set_family(const std::string& product, const std::string& family) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("UPDATE products SET family_id = {p1} WHERE id = {p2}"), {family, product});
    });
  }
  StocktakeDetail open(bool blind = false, const std::string& scope = "all",
                       std::optional<std::string> scope_id = std::nullopt) {
    return stock::open_stocktake(db(), "Inv", scope, scope_id, blind, "u-1", "Nadia");
  }
  StocktakeDetail count_line(const std::string& id, const std::string& product, double q,
                             std::optional<std::string> reason = "recount") {
    return stock::count_stocktake_line(db(), id, product, q, reason, std::nullopt, "u-2", "Sami");
  }
  // Opens, counts every product of `counts` and submits.
  std::string reviewed(const std::map<std::string, double>& counts, std::optional<std::string> reason = "recount") {
    // Opens over the whole range, so the counts must cover each active stocked product: a line
    // left uncounted makes the submission throw.
    const std::string id = open().session.id;
    for (const auto& [product, q] : counts) count_line(id, product, q, reason);
    stock::submit_stocktake_counts(db(), id, "u-2", "Sami");
    return id;
  }
  StocktakeDetail post(const std::string& id) { return stock::post_stocktake_counts(db(), id, "m-1", "Maya"); }
  std::int64_t adjustments() { return count("SELECT COUNT(*) FROM stock_adjustments"); }
};

// Follows one stocktake through its whole life: counting blind, review, posting, then posting
// again. A is counted 3 short and B exactly, so one line must move stock and the other must not.
TEST_P(Stocktakes, BlindCountSubmitAndPost) {
  stocked("A", 10, 2);
  stocked("B", 5, 4);
  StocktakeDetail d = stock::open_stocktake(db(), " Inv ", "all", std::nullopt, true, "u-1", "Nadia");
  const std::string id = d.session.id;
  EXPECT_EQ(id.rfind("stocktake-", 0), 0u);
  // Blind counting hides the expected quantities on the lines but not the session's expected
  // value, 10 × 2 + 5 × 4 = 40. The counted value is null because no line has been counted yet.
  EXPECT_EQ(json::to_json_text(d.session),
            R"({"id":")" + id + R"(","name":"Inv","scopeKind":"all","scopeId":null,"scopeName":null,)"
            R"("status":"counting","blindCount":true,"createdAt":")" + d.session.created_at +
            R"(","createdBy":"u-1","createdByName":"Nadia","submittedAt":null,"submittedByName":null,)"
            R"("postedAt":null,"postedByName":null,"lineCount":2,"countedCount":0,"varianceCount":0,)"
            R"("expectedValue":40.0,"countedValue":null,"varianceValue":null})");
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(json::to_json_text(d.lines[0]),
            R"({"productId":"A","productName":"Article A","sku":null,"unit":"","expectedQuantity":null,)"
            R"("countedQuantity":null,"variance":null,"unitCost":2.0,"expectedValue":null,"countedValue":null,)"
            R"("varianceValue":null,"varianceReason":null,"note":null,"countedAt":null,"countedByName":null})");

  d = count_line(id, "A", 7, "casse");
  EXPECT_EQ(d.lines[0].counted_quantity, 7);
  EXPECT_FALSE(d.lines[0].variance);  // still hidden while counting blind
  // The session already reports that one line differs, even though the line itself does not show
  // its variance.
  EXPECT_EQ(d.session.variance_count, 1);
  // There is no counted value while B is still uncounted; a partial sum would look like a large
  // loss.
  EXPECT_FALSE(d.session.counted_value);
  d = count_line(id, "B", 5, std::nullopt);
  // 7 × 2 + 5 × 4 = 34, against an expected 40, which gives the variance of -6 checked next.
  EXPECT_EQ(d.session.counted_value, 34);
  EXPECT_EQ(d.session.variance_value, -6);

  d = stock::submit_stocktake_counts(db(), id, "u-2", "Sami");
  EXPECT_EQ(d.session.status, "review");
  EXPECT_EQ(d.session.submitted_by_name, "Sami");
  // Leaving the counting state lifts the blind view, so the expected quantity and the variance are
  // readable from here on.
  EXPECT_EQ(d.lines[0].expected_quantity, 10);
  EXPECT_EQ(d.lines[0].variance, -3);
  EXPECT_EQ(d.lines[0].variance_value, -6);
  // After submission the counts are frozen. The message is the same as for a product that has no
  // line in the stocktake.
  EXPECT_EQ(error_text([&] { count_line(id, "A", 8); }),
            "The line does not exist or the stocktake is no longer editable");

  d = post(id);
  EXPECT_EQ(d.session.status, "posted");
  EXPECT_EQ(d.session.posted_by_name, "Maya");
  EXPECT_EQ(stock("A"), 7);
  EXPECT_EQ(stock("B"), 5);
  // The correction is signed in its delta, while its value is stored as a positive 3 × 2 = 6. It
  // bears the user who posted, not the one who counted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'A' AND delta = -3 AND reason = 'casse' "
                  "AND stocktake_id = '" + id + "' AND cost_value = 6 AND user_id = 'm-1' AND user_name = 'Maya'"),
            1);
  // B was counted at exactly its expected 5 and gets no row.
  EXPECT_EQ(adjustments(), 1);
  // Posted again after a lost reply: the same posting, the stock moved once.
  d = post(id);
  EXPECT_EQ(d.session.status, "posted");
  EXPECT_EQ(d.session.posted_by_name, "Maya");
  EXPECT_EQ(stock("A"), 7);
  EXPECT_EQ(adjustments(), 1);
}

TEST_P(Stocktakes, OpeningRefusalsLeaveNothing) {
  add_family("f", "Frais");
  add_family("empty", "Vide");
  add_family("old", "Ancienne");
  // An archived family must be refused with the same message as one that does not exist.
  db().run([](db::Connection& c) { c.execute("UPDATE product_families SET archived_at = '2024-01-01' WHERE id = 'old'"); });
  add_product("svc", 0, 0, 0, "service");
  set_family("svc", "empty");
  add_product("off", 0, 1);
  set_family("off", "empty");
  // The active flag is written as an integer for one dialect and as a boolean for the other, hence
  // two statements.
  db().run([](db::Connection& c) { c.execute(c.pick("UPDATE products SET is_active = 0 WHERE id = 'off'",
                                                    "UPDATE products SET is_active = FALSE WHERE id = 'off'")); });
  struct Case {
    const char* name;
    const char* scope;
    std::optional<std::string> scope_id;
    const char* error;
  };
  const Case cases[] = {
      {"  ", "all", std::nullopt, "A stocktake name is required"},
      {"Inv", "All", std::nullopt, "Invalid stocktake scope"},
      {"Inv", "FAMILY", "f", "Invalid stocktake scope"},
      {"Inv", "family", std::nullopt, "A product family is required"},
      {"Inv", "family", "", "A product family is required"},
      {"Inv", "family", "nope", "Product family does not exist"},
      {"Inv", "family", "old", "Product family does not exist"},
      {"Inv", "family", "empty", "The selected scope contains no active products"},
      {"Inv", "all", std::nullopt, "The selected scope contains no active products"},  // only a service and an inactive one
  };
  for (const Case& k : cases) {
    // Several cases expect the same message, so the scope is added to tell them apart in a
    // failure.
    SCOPED_TRACE(std::string(k.scope) + " " + k.error);
    EXPECT_EQ(error_text([&] { stock::open_stocktake(db(), k.name, k.scope, k.scope_id, false, "u", "U"); }), k.error);
  }
  // Counts both tables, because a refusal that comes after the session row was inserted must take
  // that row back as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_sessions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_lines"), 0);
}

TEST_P(Stocktakes, FamilyScopeOneActiveAtATimeAndCancel) {
  add_family("f", "Frais");
  stocked("in", 2, 1);
  set_family("in", "f");
  stocked("out", 3, 1);
  StocktakeDetail d = open(false, "family", "f");
  EXPECT_EQ(d.session.scope_name, "Frais");
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].product_id, "in");
  EXPECT_EQ(d.lines[0].expected_quantity, 2);  // shown: not blind
  // The new stocktake would cover the whole range and not just family f, but one active stocktake
  // blocks another whatever their scopes.
  EXPECT_EQ(error_text([&] { open(); }), "Finish the active stocktake before starting another");
  EXPECT_EQ(error_text([&] { stock::submit_stocktake_counts(db(), d.session.id, "u", "U"); }),
            "Count every line before submitting, or the stocktake is no longer editable");
  // Cancelling ends the active state, which is what lets the second stocktake open further down.
  d = stock::cancel_stocktake_session(db(), d.session.id, "m", "Maya");
  EXPECT_EQ(d.session.status, "cancelled");
  EXPECT_EQ(error_text([&] { stock::cancel_stocktake_session(db(), d.session.id, "m", "Maya"); }),
            "Only an active stocktake can be cancelled");
  // An unknown id gets the same refusal as a session that is already cancelled, whereas loading
  // one says that it does not exist.
  EXPECT_EQ(error_text([&] { stock::cancel_stocktake_session(db(), "nope", "m", "Maya"); }),
            "Only an active stocktake can be cancelled");
  EXPECT_EQ(error_text([&] { stock::load_stocktake(db(), "nope"); }), "Stocktake does not exist");
  const std::string second = open().session.id;
  auto list = stock::load_stocktakes(db());
  ASSERT_EQ(list.size(), 2u);
  // The list is newest first: the session opened second leads, with its two lines, and the
  // cancelled one follows.
  EXPECT_EQ(list[0].id, second);
  EXPECT_EQ(list[0].line_count, 2);
  EXPECT_EQ(list[1].status, "cancelled");
}

TEST_P(Stocktakes, CountingRules) {
  stocked("A", 4, 1);
  stocked("B", 4, 1);
  stocked("C", 4, 1);
  const std::string id = open().session.id;
  // NaN needs its own case: it compares false with everything, so a test such as q < 0 would let
  // it through.
  for (double bad : {-1.0, std::nan(""), double(INFINITY)}) {
    EXPECT_EQ(error_text([&] { count_line(id, "A", bad); }), "Counted quantity must be zero or greater");
  }
  EXPECT_EQ(error_text([&] { count_line(id, "nope", 1); }),
            "The line does not exist or the stocktake is no longer editable");
  StocktakeDetail d = stock::count_stocktake_line(db(), id, "A", 3, "casse", "rayon 2", "u", "U");
  EXPECT_EQ(d.lines[0].note, "rayon 2");
  d = count_line(id, "A", 0, std::nullopt);  // a recount replaces quantity, reason and note
  EXPECT_EQ(d.lines[0].counted_quantity, 0);
  EXPECT_FALSE(d.lines[0].variance_reason);
  EXPECT_FALSE(d.lines[0].note);
  // 0.00005 above the expected 4 is within the tolerance, so B is counted but adds nothing to the
  // number of variances; the one reported is A.
  d = count_line(id, "B", 4.00005);
  EXPECT_EQ(d.session.counted_count, 2);
  EXPECT_EQ(d.session.variance_count, 1);  // B is within the tolerance
  EXPECT_FALSE(d.session.counted_value);
  d = count_line(id, "C", 4);
  // The values keep the small difference that the variance count ignores: 0 + 4.00005 + 4 =
  // 8.00005, which is 3.99995 below the expected 12.
  EXPECT_NEAR(*d.session.counted_value, 8.00005, 1e-9);
  EXPECT_NEAR(*d.session.variance_value, -3.99995, 1e-9);
}

// Each case opens a stocktake on fresh products, counts, may change stock
// in between, submits and posts.
struct PostCase {
  const char* label;
  std::map<std::string, double> counts;
  // Given to each counted line of the case, including the Y line that the test fills in.
  std::optional<std::string> reason;
  // Runs after the submission and before the posting, so it changes the database under a finished
  // count. Null when the case changes nothing.
  std::function<void(db::DbState&)> between;
  std::string error;  // empty: the posting succeeds
};

TEST_P(Stocktakes, PostingTable) {
  // X starts at 4 units costing 2 and Y at 2 units costing 1. In the sale case Y is counted at 1,
  // which matches the stock after the sale, and the posting is still refused because the frozen
  // expectation was 2. In the cost case the count is exact, and the new cost alone is enough to
  // refuse.
  const PostCase cases[] = {
      {"tiny difference needs no reason", {{"X", 4.00005}}, std::nullopt, nullptr, ""},
      {"0.0002 needs a reason", {{"X", 4.0002}}, std::nullopt, nullptr, "Article X: a variance reason is required"},
      {"blank reason is missing", {{"X", 5}}, "   ", nullptr, "Article X: a variance reason is required"},
      {"sale after opening", {{"X", 4}, {"Y", 1}}, "r",
       [](db::DbState& db) { db.transact([](db::Connection& c) { stock::batches_consume_fifo(c, "Y", 1); }); },
       "Article Y: stock changed after the count opened; start a fresh stocktake"},
      {"cost changed", {{"X", 4}}, "r",
       [](db::DbState& db) { db.run([](db::Connection& c) { c.execute("UPDATE products SET cost = 3 WHERE id = 'X'"); }); },
       "Article X: cost changed after the count opened; start a fresh stocktake"},
      {"two failing lines: the smaller id", {{"X", 1}, {"Y", 1}}, std::nullopt, nullptr,
       "Article X: a variance reason is required"},
  };
  for (const PostCase& k : cases) {
    SCOPED_TRACE(k.label);
    // The cases share one database. A refused case leaves its session in review, and that active
    // session would stop the next one from opening, so the tables are emptied first.
    db().run([](db::Connection& c) {
      c.batch("DELETE FROM stock_adjustments; DELETE FROM inventory_batches; DELETE FROM stocktake_lines; "
              "DELETE FROM stocktake_sessions; DELETE FROM products;");
    });
    stocked("X", 4, 2);
    stocked("Y", 2, 1);
    const std::string id = open().session.id;
    for (const auto& [product, q] : k.counts) count_line(id, product, q, k.reason);
    // Submission needs a count on both lines, so Y is filled in at its own stock of 2 when the
    // case does not mention it.
    if (!k.counts.contains("Y")) count_line(id, "Y", 2, k.reason);
    stock::submit_stocktake_counts(db(), id, "u", "U");
    if (k.between) k.between(db());
    // Read after the change in between, so that the later comparison isolates what the refused
    // posting did.
    const double x_before = stock("X");
    if (k.error.empty()) {
      EXPECT_EQ(post(id).session.status, "posted");
      // The tolerated 0.00005 is dropped, not posted: no correction is written and the stock stays
      // at 4.
      EXPECT_EQ(adjustments(), 0);
      EXPECT_EQ(stock("X"), 4);
    } else {
      EXPECT_EQ(error_text([&] { post(id); }), k.error);
      // A refused posting leaves the session in review and not half posted.
      EXPECT_EQ(stock::load_stocktake(db(), id).session.status, "review");
      EXPECT_EQ(adjustments(), 0);
      EXPECT_EQ(stock("X"), x_before);
    }
  }
}

TEST_P(Stocktakes, ShortageDrawsOldestLayersAndSurplusEntersAtFrozenCost) {
  // The product's cost of 2.5 lies between the layer costs of 1 and 3, so the value of the
  // shortage tells which of them was used.
  add_product("S", 7, 2.5);
  add_batch("S", 2, 2, 1, "2024-01-01T00:00:00.000Z");
  add_batch("S", 5, 5, 3, "2024-02-01T00:00:00.000Z");
  add_product("P", 6, 2.5);
  add_batch("P", 6, 6, 2.5, "2024-01-01T00:00:00.000Z");
  add_product("Z", 0, 1);  // counted at its expectation of 0
  const std::string id = reviewed({{"S", 4}, {"P", 10}, {"Z", 0}}, "inventaire");
  StocktakeDetail d = post(id);
  EXPECT_EQ(d.session.status, "posted");
  // The shortage of 3 empties the old layer of 2 and takes 1 from the newer one. Its value is 2 ×
  // 1 + 1 × 3 = 5, where the product's cost would have given 7.5.
  EXPECT_EQ(remaining("S"), (std::vector<double>{0, 4}));
  EXPECT_EQ(stock("S"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'S' AND delta = -3 AND cost_value = 5"), 1);
  auto p = batches("P");
  ASSERT_EQ(p.size(), 2u);
  // The surplus of 4 becomes a layer of its own and is not added to the existing one. At 2.5 it is
  // worth 10.
  EXPECT_EQ(p[1].initial, 4);
  EXPECT_EQ(p[1].unit_cost, 2.5);
  EXPECT_EQ(p[1].buying_mode, "stocktake");
  EXPECT_EQ(p[1].created_at, *d.session.posted_at);
  // The new layer has a cost but nothing was paid for it, since a counted surplus is not a
  // purchase.
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE product_id = 'P' AND total_cost = 10 AND amount_paid = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'P' AND delta = 4 AND cost_value = 10"), 1);
  EXPECT_EQ(stock("P"), 10);
  // One row for S and one for P; Z matched its expectation of 0 and is left out.
  EXPECT_EQ(adjustments(), 2);
  // Both corrections share the posting time, and their ids must still differ.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM stock_adjustments WHERE created_at = '" + *d.session.posted_at + "'"), 2);
}

TEST_P(Stocktakes, ProductsThatChangedNatureSinceOpening) {
  stocked("gone", 3, 1);
  stocked("svc", 3, 1);
  const std::string id = reviewed({{"gone", 1}, {"svc", 1}});
  db().run([](db::Connection& c) {
    // The layers go along with the products. The service then holds a stock of 3 without layers,
    // which the invariant allows because it skips services.
    c.batch("DELETE FROM inventory_batches WHERE product_id IN ('gone', 'svc'); DELETE FROM products WHERE id = 'gone';"
            "UPDATE products SET product_type = 'service', stock = 3 WHERE id = 'svc';");
  });
  // One waiting in the recycle bin refuses the posting: restored, it would
  // come back with the stock the count found wrong.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO archived_products (id, name, stock, archived_at) VALUES ('gone', 'Gone', 3, 'x')");
  });
  EXPECT_EQ(error_text([&] { post(id); }), "Article gone : cet article a été supprimé, restaurez-le depuis la corbeille");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments"), 0);
  db().run([](db::Connection& c) { c.execute("DELETE FROM archived_products WHERE id = 'gone'"); });
  // A purged product drops out; a service's shortage is written without
  // moving stock.
  post(id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'gone'"), 0);
  // Counted 1 against a frozen 3, at a frozen cost of 1: a delta of -2 worth 2. The stock of 3
  // checked next stays as it was.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'svc' AND delta = -2 AND cost_value = 2"), 1);
  EXPECT_EQ(stock("svc"), 3);
}

TEST_P(Stocktakes, ChosenArticlesAndTheirRefusals) {
  stocked("A", 4, 1);
  stocked("B", 2, 1);
  stocked("C", 9, 1);
  add_product("svc", 0, 0, 0, "service");
  stocked("off", 1, 1);
  db().run([](db::Connection& c) { c.execute(c.pick("UPDATE products SET is_active = 0 WHERE id = 'off'",
                                                    "UPDATE products SET is_active = FALSE WHERE id = 'off'")); });
  // Takes just the ids, so the cases differ in nothing else; the scope id is left empty, as this
  // scope does not use one.
  auto chosen = [&](const std::vector<std::string>& ids) {
    return stock::open_stocktake(db(), "Rayon", "products", std::nullopt, false, "u", "U", ids);
  };
  std::vector<std::string> too_many;
  // Runs from 0 to 5000 inclusive, which makes 5001 ids, one above the limit. None of them exists,
  // so the message also shows that the size is tested before the products are looked up.
  for (int i = 0; i <= 5000; ++i) too_many.push_back("x" + std::to_string(i));
  struct Case {
    std::vector<std::string> ids;
    std::string error;
  };
  // Where a good id stands next to a bad one, the message names the bad one and the good one must
  // not open a stocktake by itself.
  const Case cases[] = {
      {{}, "Choisissez au moins un article à compter"},
      {too_many, "Trop d'articles pour un seul inventaire : 5000 au plus"},
      {{"A", std::string(200, 'x')}, std::string(kIdInvalid)},
      {{"A", "nope"}, "Article introuvable ou non suivi en stock : nope"},
      {{"A", "svc"}, "Article introuvable ou non suivi en stock : svc"},
      {{"off"}, "Article introuvable ou non suivi en stock : off"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    EXPECT_EQ(error_text([&] { chosen(k.ids); }), k.error);
  }
  // Neither count can be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_sessions") + count("SELECT COUNT(*) FROM stocktake_lines"), 0);

  // A repeated id counts once; the scope names no family even if one is sent.
  StocktakeDetail d = stock::open_stocktake(db(), "Rayon", "products", "f", false, "u", "U", {"C", "A", "C"});
  EXPECT_EQ(d.session.scope_kind, "products");
  EXPECT_FALSE(d.session.scope_id);
  ASSERT_EQ(d.lines.size(), 2u);
  // The lines come back as A then C although the request said C, A, C.
  EXPECT_EQ(d.lines[0].product_id, "A");
  EXPECT_EQ(d.lines[1].product_id, "C");
  const std::string id = d.session.id;

  // Leaving the uncounted lines out needs one line counted, and drops only
  // the others: the review and the posting then see the counted line alone.
  EXPECT_EQ(error_text([&] { stock::submit_stocktake_counts(db(), id, "u", "U", true); }), "Aucun article n'a été compté");
  // The refused submission must not have dropped the uncounted lines before it failed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_lines"), 2);
  count_line(id, "C", 7);
  // Without the flag the uncounted A still blocks the submission, so leaving lines out has to be
  // asked for explicitly.
  EXPECT_EQ(error_text([&] { stock::submit_stocktake_counts(db(), id, "u", "U"); }),
            "Count every line before submitting, or the stocktake is no longer editable");
  d = stock::submit_stocktake_counts(db(), id, "u", "U", true);
  EXPECT_EQ(d.session.status, "review");
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.session.line_count, 1);
  EXPECT_EQ(d.session.counted_count, 1);
  // A session no longer counting loses nothing.
  EXPECT_EQ(error_text([&] { stock::submit_stocktake_counts(db(), id, "u", "U", true); }),
            "Count every line before submitting, or the stocktake is no longer editable");
  post(id);
  // C follows its count from 9 down to 7. A lost its line at submission, so its stock of 4 stays
  // and is not read as counted at 0.
  EXPECT_EQ(stock("C"), 7);
  EXPECT_EQ(stock("A"), 4);
  EXPECT_EQ(stock::load_stocktakes(db())[0].scope_kind, "products");
}

// A posting that runs across local midnight is one stocktake of one day:
// every correction it writes carries the day its posting time falls on,
// however long its lines take to write.
TEST_P(Stocktakes, APostingAcrossMidnightKeepsOneDay) {
  std::map<std::string, double> counts;
  for (int i = 0; i < 6; ++i) {
    const std::string id = "M" + std::to_string(i);
    stocked(id, 5, 1);
    // Alternates a surplus of 3 with a shortage of 2, so that both ways of writing a correction
    // run while the clock moves.
    counts[id] = i % 2 ? 3 : 8;
  }
  const std::string id = reviewed(counts);
  std::tm eve{};
  // The year field counts from 1900 and the month from 0, so 11 is December.
  eve.tm_year = 2026 - 1900;
  eve.tm_mon = 11;
  eve.tm_mday = 31;
  eve.tm_hour = 23;
  eve.tm_min = 59;
  eve.tm_sec = 59;
  // A negative value lets mktime work out whether daylight saving time applies.
  eve.tm_isdst = -1;
  // mktime reads the fields as local time, so the start is one second before local midnight
  // whatever the machine's time zone.
  const SystemTime start = std::chrono::system_clock::from_time_t(std::mktime(&eve));
  // Each reading of the clock finds it 100 ms later.
  std::atomic<int> reads{0};
  {
    // Midnight is ten steps of 100 ms away, so the eleventh reading already falls on the next day.
    // A correction that took its day from a fresh reading could then land on 2027-01-01. The scope
    // restores the clock before the checks.
    ScopedClock clock([&] { return start + std::chrono::milliseconds(100) * reads.fetch_add(1); });
    post(id);
  }
  EXPECT_EQ(adjustments(), 6);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT business_date) FROM stock_adjustments"), 1);
  // The shared day must be the one on which the posting began, not the one it ran into.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE business_date = '2026-12-31'"), 6);
}

KR_BOTH_DIALECTS(Stocktakes);

}  // namespace
}  // namespace kr::test
