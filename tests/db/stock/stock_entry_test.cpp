// Stock entries on both dialects: a one-line purchase with its receipt, its
// "unit" layer linked to the receipt, the supplier's debt, the event, and
// the posting's refusals that store nothing.
#include <gtest/gtest.h>

#include "db/stock/batch_expiry.h"
#include "db/stock/inventory_batch.h"
#include "db/stock/stock_entry.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class StockEntry : public StockTest {
 protected:
  // The handle is null when the base set-up skipped or failed, and the writers below dereference
  // it, so the set-up stops there.
  void SetUp() override {
    StockTest::SetUp();
    if (!db_) return;
    add_product("p", 0, 0);
    add_product("svc", 0, 1, 0, "service");
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    });
  }
  // The invariant needs the open handle, so it runs before the base class releases it. It covers
  // the refusals too, where p must still have neither stock nor layers.
  void TearDown() override {
    if (db_) expect_stock_invariant();
    StockTest::TearDown();
  }
  // Passes "box" as the buying mode every time, so that the first test can show the stored layer
  // says "unit" regardless.
  void entry(const std::string& product, double q, double unit_cost, double total, double paid,
             std::optional<std::string> supplier = std::nullopt) {
    stock::add_stock_entry(db(), product, q, unit_cost, supplier, "box", total, paid, "u-1", "Nadia");
  }
  double real(const std::string& sql) {
    return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
};

TEST_P(StockEntry, PostsAOneLinePurchase) {
  // A total of 0 is not taken literally: the receipt gets 3 × 2.5 = 7.5. With 2 paid, 5.5 stays
  // owed and the supplier's balance goes from 0 to -5.5.
  entry("p", 3, 2.5, 0, 2, "s1");
  EXPECT_EQ(real("SELECT total FROM purchase_receipts"), 7.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts WHERE user_id = 'u-1' AND user_name = 'Nadia'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_items WHERE product_id = 'p' AND quantity = 3"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);  // paid outside the drawer
  EXPECT_EQ(real("SELECT balance FROM contacts WHERE id = 's1'"), -5.5);  // owed to the supplier
  EXPECT_EQ(stock("p"), 3);
  EXPECT_EQ(cost("p"), 2.5);
  auto list = stock::load_inventory_batches(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].buying_mode, "unit");  // whatever the caller said
  EXPECT_EQ(list[0].supplier_name, "Grossiste");
  EXPECT_EQ(list[0].amount_paid, 2);
  // Stops the test before the dereference below if the layer has no receipt.
  ASSERT_TRUE(list[0].purchase_id);
  EXPECT_EQ(*list[0].purchase_id, db().run([](db::Connection& c) {
    return c.one("SELECT id FROM purchase_receipts", {}, [](const db::Row& r) { return r.text(0); });
  }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'received' "
                  "AND entity_id = 'p' AND actor_id = 'u-1'"),
            1);
  // The expiry reaches the receipt's line.
  stock::batch_expiry_update(db(), list[0].id, " 2025-06-30 ");
  // The date was sent with spaces around it and is found here without them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_items WHERE expiry_date = '2025-06-30'"), 1);

  // 7.505 differs from 3 × 2.5 by 0.005 and is accepted; a total of 8 is refused in the next test.
  // No supplier is given this time.
  entry("p", 3, 2.5, 7.505, 0);  // a total within a cent of the lines
  auto second = stock::load_inventory_batches(db());
  ASSERT_EQ(second.size(), 2u);
  // Holds when at least one of the two layers has no supplier, so the test does not depend on the
  // order of the list.
  EXPECT_FALSE(second[0].supplier_id && second[1].supplier_id);
  EXPECT_EQ(stock("p"), 6);
}

TEST_P(StockEntry, RefusalsStoreNothing) {
  struct Case {
    const char* product;
    double q, unit_cost, total, paid;
    const char* error;
  };
  // The amounts sit around a due sum of 7.5: 8 is too far from the lines, and a payment of 7.52 is
  // above what is owed. A product id made of blanks gets the same answer as a zero quantity, while
  // an unknown id is named in the message.
  const Case cases[] = {
      {"p", 3, 2.5, 8, 0, "Purchase total does not match its line items"},
      {"p", 3, 2.5, 0, 7.52, "Payment exceeds the amount due"},
      {"p", 3, 2.5, 0, -1, "Discount and payment must be positive amounts"},
      {"p", 0, 2.5, 0, 0, "Purchase items require a product, a positive quantity, and a valid cost"},
      {"  ", 1, 2.5, 0, 0, "Purchase items require a product, a positive quantity, and a valid cost"},
      {"svc", 1, 2.5, 0, 0, "Un service ne peut pas recevoir de stock"},
      {"ghost", 1, 2.5, 0, 0, "Product ghost does not exist"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    EXPECT_EQ(error_text([&] { entry(k.product, k.q, k.unit_cost, k.total, k.paid); }), k.error);
  }
  // Counted after the whole table of cases, so a row kept by one refusal cannot go unnoticed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_items"), 0);
}

KR_BOTH_DIALECTS(StockEntry);

}  // namespace
}  // namespace kr::test
