// Expiry corrections on both dialects: the date's forms, the layer and the
// receipt lines it reaches, and the refusals that change nothing.
#include <gtest/gtest.h>

#include "db/purchases/purchase_correct.h"
#include "db/purchases/purchase_post.h"
#include "db/stock/batch_expiry.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class BatchExpiry : public StockTest {
 protected:
  std::optional<std::string> expiry(std::int64_t batch) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT expiry_date FROM inventory_batches WHERE id = {p1}"), {batch},
                   [](const db::Row& r) { return r.opt_text(0); });
    });
  }
  std::int64_t lines_dated(const std::string& date) {
    return count("SELECT COUNT(*) FROM purchase_items WHERE expiry_date = '" + date + "'");
  }
};

TEST_P(BatchExpiry, SetsTheLayerAndItsReceiptLines) {
  add_product("p", 5, 1);
  add_product("q", 0, 1);
  const std::int64_t bought = add_batch("p", 5, 5, 1, "1700000000");
  db().run([&](db::Connection& c) {
    c.batch("INSERT INTO purchase_items (purchase_id, product_id) VALUES ('purch-1', 'p'), ('purch-1', 'p'), "
            "('purch-1', 'q'), ('purch-2', 'p');");
    c.execute(c.render("INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES ({p1}, 'purch-1')"), {bought});
  });
  EXPECT_EQ(stock::batch_expiry_update(db(), bought, " 2025-06-30 "), "p");
  EXPECT_EQ(expiry(bought), "2025-06-30");
  EXPECT_EQ(lines_dated("2025-06-30"), 2);  // the product's lines on the receipt that made the layer

  for (std::optional<std::string> clear : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    stock::batch_expiry_update(db(), bought, clear);
    EXPECT_FALSE(expiry(bought));
    EXPECT_EQ(lines_dated("2025-06-30"), 0);
  }
  // A layer of an adjustment has no receipt: only the layer changes.
  const std::int64_t adjusted = add_batch("q", 1, 0.0002, 1, "2024-01-01T00:00:00.000Z", "adjustment");
  EXPECT_EQ(stock::batch_expiry_update(db(), adjusted, "2026-1-5"), "q");
  EXPECT_EQ(expiry(adjusted), "2026-1-5");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_items WHERE expiry_date IS NOT NULL"), 0);
}

// A receipt holding one article on two lines made two layers, each of its
// own line: dating the second layer dates the second line only, and the
// first line keeps the date it was received with.
TEST_P(BatchExpiry, ALayerDatesOnlyItsOwnLineOfTheReceipt) {
  add_product("p", 0, 1);
  add_product("q", 0, 1);
  const auto line = [](const std::string& product, double quantity, std::optional<std::string> expiry) {
    purchases::PurchaseLinePayload l{product, quantity, 1, 0, 0, 0, std::nullopt, std::nullopt};
    l.expiry_date = std::move(expiry);
    return l;
  };
  purchases::PurchasePostInput in;
  in.lines = {line("p", 4, "2025-01-31"), line("q", 1, std::nullopt), line("p", 6, "2025-03-31")};
  in.total = 11;
  const std::string receipt = purchases::purchase_post(db(), in).purchase.id;
  const auto dates = [&] {
    return db().run([&](db::Connection& c) {
      return c.list(c.render("SELECT expiry_date FROM purchase_items WHERE purchase_id = {p1} ORDER BY id"), {receipt},
                    [](const db::Row& r) { return r.opt_text(0).value_or("-"); });
    });
  };
  const auto layers = batches("p");
  ASSERT_EQ(layers.size(), 2u);
  stock::batch_expiry_update(db(), layers[1].id, "2025-04-30");
  EXPECT_EQ(expiry(layers[1].id), "2025-04-30");
  EXPECT_EQ(expiry(layers[0].id), "2025-01-31");
  EXPECT_EQ(dates(), (std::vector<std::string>{"2025-01-31", "-", "2025-04-30"}));
  stock::batch_expiry_update(db(), layers[0].id, std::nullopt);
  EXPECT_EQ(dates(), (std::vector<std::string>{"-", "-", "2025-04-30"}));

  // Corrected into one line of 8, the article keeps its two layers, which
  // now share that line: which of the two the line's date stands for is
  // unknown, so correcting one layer leaves the line as the invoice has it.
  purchases::PurchaseCorrectInput fix;
  fix.purchase_id = receipt;
  fix.lines = {line("p", 8, "2025-02-28"), line("q", 1, std::nullopt)};
  fix.actor_id = "u1";
  fix.actor_name = "Ana";
  purchases::purchase_correct(db(), fix);
  ASSERT_EQ(batches("p").size(), 2u);
  stock::batch_expiry_update(db(), layers[1].id, "2025-05-31");
  EXPECT_EQ(expiry(layers[1].id), "2025-05-31");
  EXPECT_EQ(dates(), (std::vector<std::string>{"2025-02-28", "-"}));
}

TEST_P(BatchExpiry, RefusalsChangeNothing) {
  add_product("p", 5, 1);
  const std::int64_t spent = add_batch("p", 5, 0.00005, 1, "1700000000");
  const std::int64_t live = add_batch("p", 5, 5, 1, "1700000001");
  struct Case {
    std::int64_t batch;
    const char* date;
    const char* error;
  };
  const Case cases[] = {
      {live, "30/06/2025", "Date de péremption invalide"},
      {live, "2025-02-30", "Date de péremption invalide"},
      {live, "2025-06-30T00:00", "Date de péremption invalide"},
      {999999, "2025-06-30", "Lot introuvable"},
      {spent, "2025-06-30", "Ce lot est épuisé : sa date ne se corrige plus"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.date);
    EXPECT_EQ(error_text([&] { stock::batch_expiry_update(db(), k.batch, k.date); }), k.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE expiry_date IS NOT NULL"), 0);
}

KR_BOTH_DIALECTS(BatchExpiry);

}  // namespace
}  // namespace kr::test
