// Expiry corrections on both dialects: the date's forms, the layer and the
// receipt lines it reaches, and the refusals that change nothing.
#include <gtest/gtest.h>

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
