// The batch list on both dialects: newest first by the instant of each
// stamp, the joined names and purchase, the fallbacks of old rows, and the
// JSON form.
#include <gtest/gtest.h>

#include "db/stock/inventory_batch.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class InventoryBatchList : public StockTest {};

TEST_P(InventoryBatchList, NewestFirstWithNamesAndFallbacks) {
  add_product("p", 0, 0, 0, "stock", "Pain");
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name) VALUES ('sup-1', 'supplier', 'Moulin')");
    c.execute("INSERT INTO purchase_receipts (id, created_at) VALUES ('pr-1', '1714000000')");
  });
  const auto purchase = add_batch("p", 4, 4, 2, "1714000000");                 // 2024-04-24
  const auto older = add_batch("p", 1, 0, 3, "2024-01-01T00:00:00.000Z");     // exhausted, still listed
  const auto newer = add_batch("p", 2, 2, 5, "2024-06-01T00:00:00.000Z", "adjustment");
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE inventory_batches SET buying_mode = NULL WHERE id = {p1}"), {older});
    c.execute(c.render("UPDATE inventory_batches SET supplier_id = 'sup-1', expiry_date = '2025-01-31', "
                       "total_cost = 8, amount_paid = 3 WHERE id = {p1}"),
              {purchase});
    c.execute(c.render("INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES ({p1}, 'pr-1')"), {purchase});
  });

  auto list = stock::load_inventory_batches(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, newer);
  EXPECT_EQ(list[1].id, purchase);  // seconds stamp of April sorts between January and June
  EXPECT_EQ(list[2].id, older);
  EXPECT_EQ(list[2].buying_mode, "");
  EXPECT_EQ(list[2].remaining_quantity, 0);
  EXPECT_EQ(stock::inventory_batch_json(list[1]).dump(),
            "{\"id\":" + std::to_string(purchase) +
                R"(,"productId":"p","productName":"Pain","initialQuantity":4.0,"remainingQuantity":4.0,"unitCost":2.0,)"
                R"("salePrice":null,"totalCost":8.0,"supplierId":"sup-1","supplierName":"Moulin","amountPaid":3.0,)"
                R"("buyingMode":"unit","expiryDate":"2025-01-31","purchaseId":"pr-1","createdAt":"1714000000"})");
  EXPECT_FALSE(list[0].purchase_id);
  EXPECT_FALSE(list[0].supplier_name);
}

KR_BOTH_DIALECTS(InventoryBatchList);

}  // namespace
}  // namespace kr::test
