// The purchase lists as the screens read them, on both dialects: order,
// stamps read back, NULL columns, balance parts; returns with their refunds,
// payments with their allocations, variants with their attributes, and
// the shifts check.
#include <gtest/gtest.h>

#include "db/purchases/purchase_reads.h"
#include "db/purchases/purchase_variants.h"
#include "tests/db/purchases/purchase_fixture.h"

namespace kr::test {
namespace {

// Adds bare receipt rows to the fixture. They name no supplier and move no cash, so the checks in
// TearDown are not affected by them.
class PurchaseReadsTest : public PurchaseTest {
 protected:
  // Stores a receipt of 10 with nothing paid. rest is raw SQL for document_date, user_id and
  // user_name, quotes included, and must supply all three values.
  void receipt(const std::string& id, const std::string& created_at, const std::string& rest = "NULL, NULL, NULL") {
    exec("INSERT INTO purchase_receipts (id, created_at, total, amount_paid, discount, document_date, user_id, "
         "user_name) VALUES ('" + id + "', '" + created_at + "', 10, 0, 0, " + rest + ")");
  }
};

// Four receipts cover the cases: "a" and "d" have stamps stored as seconds, "b" and "c" share an
// ISO stamp. "b" gets items, terms and payments, "c" a return and a credit.
TEST_P(PurchaseReadsTest, PurchasesComeNewestFirstByStoredText) {
  EXPECT_TRUE(purchases::load_purchase_receipts(db()).empty());
  receipt("a", "86400");
  receipt("b", "2024-05-01T10:00:00Z", "'2024-04-30', 'u1', 'Ana'");
  receipt("c", "2024-05-01T10:00:00Z");
  // A minus sign sorts before the digits, so this one comes last.
  receipt("d", "-60");
  exec("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) VALUES "
       "('b', 'p2', 'Lait', 1, 1, 1), ('b', 'p1', 'Pain', 2, 1, 2)");
  exec("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ('b', '{\"tax_rate\":5}')");
  // 4 + 6 covers the total of 10, which makes "b" received although its own amount_paid is 0.
  exec("INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) VALUES ('sp1', 'b', 4), "
       "('sp2', 'b', 6)");
  // Of the 3 returned, 1 was refunded in cash, so only 2 lower what is owed; the credit of 2
  // lowers it further.
  exec("INSERT INTO purchase_returns (id, created_at, total, source_purchase_id) VALUES ('rt', 't', 3, 'c')");
  exec("INSERT INTO purchase_refund_details (return_id, amount, method) VALUES ('rt', 1, 'cash')");
  exec("INSERT INTO purchase_credit_allocations (purchase_id, amount, updated_at) VALUES ('c', 2, 't')");

  const auto list = purchases::load_purchase_receipts(db());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, "a");  // the text 86400 sorts above the dates
  // Seconds since 1970 are turned into an ISO stamp on reading: 86400 is one day. The sort above
  // still goes by the stored text.
  EXPECT_EQ(list[0].created_at, "1970-01-02T00:00:00+00:00");
  // A NULL document date falls back to the converted stamp, and a NULL user reads as empty text.
  EXPECT_EQ(list[0].document_date, list[0].created_at);
  EXPECT_EQ(list[0].user_id, "");
  EXPECT_FALSE(list[0].supplier_id);
  EXPECT_EQ(list[0].status, "partial");
  EXPECT_EQ(list[1].id, "c");  // same stamp: greater id first
  EXPECT_EQ(list[2].id, "b");
  EXPECT_EQ(list[3].created_at, "1969-12-31T23:59:00+00:00");

  const auto& b = list[2];
  EXPECT_EQ(b.created_at, "2024-05-01T10:00:00Z");
  EXPECT_EQ(b.document_date, "2024-04-30");
  EXPECT_EQ(b.user_name, "Ana");
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0].product_id, "p2");  // insertion order
  EXPECT_FALSE(b.items[0].expiry_date);
  EXPECT_EQ(b.terms.tax_rate, 5);
  EXPECT_EQ(b.allocated_paid, 10);
  EXPECT_EQ(b.status, "received");
  const auto& c = list[1];
  EXPECT_EQ(c.returned_total, 3);
  EXPECT_EQ(c.refunded_total, 1);
  EXPECT_EQ(c.allocated_credit, 2);
  EXPECT_EQ(c.status, "partial");  // 10 − (3 − 1 + 2) = 6 still owed
  // No item rows give an empty list, and no terms row gives default terms.
  EXPECT_TRUE(c.items.empty());
  EXPECT_EQ(c.terms, purchases::InvoiceTerms{});

  // One unreadable terms payload fails the whole load; the receipt is neither skipped nor given
  // default terms.
  exec("UPDATE purchase_invoice_terms SET payload = 'not json'");
  EXPECT_FALSE(error_text([&] { purchases::load_purchase_receipts(db()); }).empty());
}

// The stored purchase must equal the posting's answer in every compared field except what can
// still be returned, which the fresh answer leaves empty. The list and the single read must agree.
TEST_P(PurchaseReadsTest, ThePostedPurchaseReadsBackAsPostedWithWhatRemains) {
  const auto posted = post(example()).purchase;
  const auto list = purchases::load_purchase_receipts(db());
  ASSERT_EQ(list.size(), 1u);
  purchases::Purchase expected = posted;
  expected.returnable_quantities = {{"p1", 10}, {"p2", 24}};
  EXPECT_EQ(list[0], expected);
  const auto one = db().run([&](db::Connection& c) { return purchases::load_purchase_receipt(c, posted.id); });
  EXPECT_EQ(one, expected);
}

// The rows are inserted directly, so sources such as "x" need no purchase behind them and no
// balance moves.
TEST_P(PurchaseReadsTest, ReturnsAndPaymentsCarryTheirRefundsAndAllocations) {
  EXPECT_TRUE(purchases::purchase_returns_load(db()).empty());
  EXPECT_TRUE(purchases::supplier_payments_load(db(), std::nullopt).empty());
  exec("INSERT INTO purchase_returns (id, created_at, document_date, total, source_purchase_id) VALUES "
       "('r1', '86400', '2024-05-01', 25, 'x'), ('r2', '86400', '2024-05-01', 5, NULL)");
  exec("INSERT INTO purchase_return_items (return_id, product_id, name, quantity, unit_cost, total) VALUES "
       "('r1', 'p1', 'Pain', 2, 12.5, 25)");
  exec("INSERT INTO purchase_refund_details (return_id, amount, method) VALUES ('r1', 25, 'cash')");
  const auto returns = purchases::purchase_returns_load(db());
  ASSERT_EQ(returns.size(), 2u);
  // Both returns have the same stamp, and the greater id comes first. "r2" has no refund row,
  // which reads as an amount of 0 and an empty method.
  EXPECT_EQ(returns[0].id, "r2");
  EXPECT_EQ(returns[0].refund_amount, 0);
  EXPECT_EQ(returns[0].refund_method, "");
  // Unlike the stamp of a purchase receipt, a return's is not converted.
  EXPECT_EQ(returns[1].created_at, "86400");  // as stored
  EXPECT_EQ(returns[1].refund_method, "cash");
  ASSERT_EQ(returns[1].items.size(), 1u);
  // The inserted line gave no cases or units per case; they come out as 0 and 1.
  EXPECT_EQ(purchases::write_purchase_return_json(returns[1]),
            R"({"refund_amount":25.0,"refund_method":"cash","id":"r1","created_at":"86400",)"
            R"("document_date":"2024-05-01","supplier_id":null,"supplier_name":null,"items":[{"product_id":"p1",)"
            R"("name":"Pain","quantity":2.0,"unit_cost":12.5,"total":25.0,"cases":0.0,"units_per_case":1.0,)"
            R"("loose_units":0.0,"expiry_date":null,"sale_price":null}],"total":25.0,"note":null,"user_id":"",)"
            R"("user_name":"","source_purchase_id":"x"})");

  // Three payments on three days, listed newest first: sp3, sp2, sp1. The allocations of sp1 add
  // up to its amount, 10 + 20 = 30.
  exec("INSERT INTO supplier_payments (id, supplier_id, amount, method, timestamp) VALUES "
       "('sp1', 's1', 30, 'cheque', '2024-05-01T09:00:00Z'), ('sp2', 's2', 5, 'cash', '2024-05-02T09:00:00Z'), "
       "('sp3', '', 1, 'cash', '2024-05-03T09:00:00Z')");
  exec("INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) VALUES ('sp1', 'a', 10), "
       "('sp1', 'b', 20)");
  const auto all = purchases::supplier_payments_load(db(), std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "sp3");
  EXPECT_EQ(all[2].allocations, (std::vector<purchases::PaymentAllocation>{{"a", 10}, {"b", 20}}));
  EXPECT_TRUE(all[1].allocations.empty());
  const auto s1 = purchases::supplier_payments_load(db(), "s1");
  ASSERT_EQ(s1.size(), 1u);
  EXPECT_EQ(s1[0].allocations.size(), 2u);
  // An empty supplier id is a filter of its own and finds the payment without a supplier; only
  // nullopt means no filter.
  const auto blank = purchases::supplier_payments_load(db(), "");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].id, "sp3");
  EXPECT_EQ(purchases::write_supplier_payment(blank[0]),
            R"({"allocations":[],"id":"sp3","supplierId":"","supplierName":"","amount":1.0,"method":"cash",)"
            R"("note":"","userId":"","userName":"","sessionId":null,"shiftId":null,"businessDate":null,)"
            R"("cashMovementId":null,"timestamp":"2024-05-03T09:00:00Z"})");
}

// The labels sort as Bleu, Rouge, Vert, against the order of insertion.
TEST_P(PurchaseReadsTest, VariantsListByLabelWithTheirAttributes) {
  exec("INSERT INTO purchase_product_variants (product_id, parent_id, label, attributes_json) VALUES "
       "('v2', 'p1', 'Rouge', '{\"couleur\":\"rouge\"}'), ('v1', 'p1', 'Bleu', 'not json'), "
       "('v3', 'p2', 'Vert', '{\"taille\":3}')");
  const auto list = purchases::purchase_variants_query(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].label, "Bleu");
  // Attributes that cannot be parsed read as none, where a broken terms payload fails the load of
  // purchases.
  EXPECT_TRUE(list[0].attributes.empty());
  EXPECT_EQ(purchases::write_purchase_variant(list[1]),
            R"({"productId":"v2","parentId":"p1","label":"Rouge","attributes":{"couleur":"rouge"}})");
  // The JSON is valid here, but its value is the number 3 and not text, so no attribute comes out.
  EXPECT_TRUE(list[2].attributes.empty());
}

using ShiftsExistTest = StockTest;

// Runs on StockTest because the purchase fixture already has shift "sh1" open, and the first check
// needs a database without shifts.
TEST_P(ShiftsExistTest, OnceAnyShiftIsStored) {
  EXPECT_FALSE(purchases::shifts_exist(db()));
  // The shift is stored as closed: any stored shift counts, not just an open one.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
              "opened_at, status) VALUES ('sh1', 'r1', '2024-05-01', 'u1', 'Ana', 't', 'closed')");
  });
  EXPECT_TRUE(purchases::shifts_exist(db()));
}

// Each suite is instantiated by name, so ShiftsExistTest needs its line although it is an alias.
KR_BOTH_DIALECTS(PurchaseReadsTest);
KR_BOTH_DIALECTS(ShiftsExistTest);

}  // namespace
}  // namespace kr::test
