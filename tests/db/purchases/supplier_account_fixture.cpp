/*
 * Builds the invoices, returns and payments of the supplier tests and, after each test, recomputes
 * the accounts from the stored rows. The opening balances are the shared state: add_supplier
 * records one for each supplier it inserts, and TearDown starts its sum from it, so a supplier
 * inserted any other way is not checked. An invoice is posted at once, while returns and payments
 * are handed back as plain inputs that a test can change before posting.
 */
#include "tests/db/purchases/supplier_account_fixture.h"

#include <cmath>

namespace kr::test {

void SupplierAccountTest::TearDown() {
  // The database may be missing when the setup stopped early or the dialect was skipped, and the
  // queries below need it.
  if (db_ && !IsSkipped()) {
    for (const auto& [id, opening] : opening_) {
      // A negative balance is money owed to the supplier. With an invoice of 107.10 unpaid, a
      // return of 32.13 and a refund of 20, the sum is 0 - 107.10 + 32.13 - 20 = -94.97. Supplier
      // payments are added on their own, so a payment that also raised amount_paid would count
      // twice and fail here.
      const double expected =
          opening +
          real("SELECT COALESCE(SUM(amount_paid - total), 0) FROM purchase_receipts WHERE supplier_id = '" + id + "'") +
          real("SELECT COALESCE(SUM(total), 0) FROM purchase_returns WHERE supplier_id = '" + id + "'") -
          real("SELECT COALESCE(SUM(f.amount), 0) FROM purchase_refund_details f JOIN purchase_returns r "
               "ON r.id = f.return_id WHERE r.supplier_id = '" + id + "'") +
          real("SELECT COALESCE(SUM(amount), 0) FROM supplier_payments WHERE supplier_id = '" + id + "'");
      EXPECT_NEAR(balance(id), expected, 0.01) << id;
    }
    // Quantities are summed by invoice and product on both sides, since a product can stand on
    // several lines. The margin of 0.0001 lets 4.00005 returned out of 4 pass.
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT r.source_purchase_id, i.product_id, SUM(i.quantity) AS back "
                    "FROM purchase_return_items i JOIN purchase_returns r ON r.id = i.return_id "
                    "GROUP BY r.source_purchase_id, i.product_id) x WHERE x.back > (SELECT SUM(quantity) "
                    "FROM purchase_items WHERE purchase_id = x.source_purchase_id AND product_id = x.product_id) "
                    "+ 0.0001"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_payments p WHERE (SELECT COALESCE(SUM(amount), 0) FROM "
                    "purchase_payment_allocations a WHERE a.payment_id = p.id) > p.amount + 0.005"),
              0);
    expect_stock_invariant();
    // Every movement but a removal counts as cash in, so the session's expected cash, opening
    // amount included, has to be backed by movement rows.
    const double drawer = real(
        "SELECT COALESCE(SUM(CASE WHEN type = 'remove' THEN -amount ELSE amount END), 0) FROM cash_movements "
        "WHERE session_id = 'ws1'");
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), drawer, 1e-9);
  }
  // Comes last because the checks above still query the database. The call names OpenTillTest, so
  // an override declared in PurchaseTest would not run.
  OpenTillTest::TearDown();
}

void SupplierAccountTest::add_supplier(const std::string& id, double opening, const std::string& name) {
  db().run([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO contacts (id, type, name, balance) VALUES ({p1}, 'supplier', {p2}, {p3})"),
              {id, name, opening});
  });
  // Must equal the balance just inserted, as the check after the test starts from this figure.
  opening_[id] = opening;
}

std::string SupplierAccountTest::invoice(const std::string& product, double quantity, double unit_cost,
                                         const std::string& date, double discount, double tax_rate,
                                         const std::string& supplier) {
  purchases::PurchasePostInput in;
  in.supplier_id = supplier;
  in.lines = {{product, quantity, unit_cost, 0, 0, 0, std::nullopt, std::nullopt}};
  in.document_date = date;
  in.discount = discount;
  in.terms.tax_rate = tax_rate;
  // The discount comes off before tax, then the total is rounded to the cent: 10 × 10 with 10 off
  // at 19 % is 1.19 × 90 = 107.10.
  in.total = std::round((1 + tax_rate / 100) * (quantity * unit_cost - discount) * 100) / 100;
  in.actor_id = "u1";
  in.actor_name = "Ana";
  return post(in).purchase.id;
}

purchases::PurchaseReturnInput SupplierAccountTest::return_of(const std::string& invoice_id,
                                                              const std::string& product, double quantity,
                                                              double refund, const std::string& method) {
  purchases::PurchaseReturnInput in;
  in.supplier_id = "s1";
  in.source_purchase_id = invoice_id;
  // The typed cost of 7 is not the cost of any invoice in these tests: a posted return is valued
  // from its invoice, so a total built on 7 would stand out.
  in.lines = {{product, quantity, 7, 0, 0, 0, std::nullopt, std::nullopt}};
  in.refund_amount = refund;
  in.terms.payment_method = method;
  in.terms.register_id = "r1";
  in.terms.business_date = "2024-05-01";
  in.actor_id = "u1";
  in.actor_name = "Ana";
  return in;
}

purchases::SupplierPaymentInput SupplierAccountTest::payment(double amount, const std::string& method,
                                                             const std::string& supplier) {
  purchases::SupplierPaymentInput in;
  in.supplier_id = supplier;
  in.amount = amount;
  in.method = method;
  in.user_id = "u1";
  in.user_name = "Ana";
  // The comparison is exact, so a method spelled "Cash" gets no register.
  if (method == "cash") in.register_id = "r1";
  in.business_date = "2024-05-01";
  return in;
}

double SupplierAccountTest::balance(const std::string& supplier) {
  return real("SELECT balance FROM contacts WHERE id = '" + supplier + "'");
}

std::string SupplierAccountTest::account_snapshot() {
  // Counts are enough where rows are only added, but a second allocation to the same invoice
  // raises the amount of the existing row, so those tables are listed with their amounts. The
  // fixed order keeps two snapshots comparable as text.
  return snapshot() + text("SELECT COUNT(*) FROM purchase_returns") +
         text("SELECT COUNT(*) FROM purchase_return_items") +
         text("SELECT return_id, batch_id, CAST(quantity AS TEXT) FROM purchase_return_batch_links ORDER BY 1, 2") +
         text("SELECT COUNT(*) FROM purchase_refund_details") + text("SELECT COUNT(*) FROM supplier_payments") +
         text("SELECT payment_id, purchase_id, CAST(amount AS TEXT) FROM purchase_payment_allocations ORDER BY 1, 2") +
         text("SELECT purchase_id, CAST(amount AS TEXT) FROM purchase_credit_allocations ORDER BY 1") +
         text("SELECT id, CAST(lifetime_paid AS TEXT) FROM contacts ORDER BY id");
}

}  // namespace kr::test
