// Returns to suppliers, supplier payments and supplier credit on both
// dialects: the worked example of a return with a cash refund, payments
// spread oldest first and taken from the drawer, the placing of a payment's
// rest, the credit figure and its use, and every refusal leaving the
// database as it was.
#include <gtest/gtest.h>
#include <functional>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "db/cash/cash_operations.h"
#include "db/ledger/general_ledger.h"
#include "db/purchases/purchase_balances.h"
#include "db/purchases/purchase_reads.h"
#include "tests/db/purchases/supplier_account_fixture.h"

namespace kr::test {
namespace {

using purchases::PurchaseReturnInput;
using purchases::SupplierPaymentInput;

TEST_P(SupplierAccountTest, AReturnAtTheInvoicesCostWithACashRefund) {
  // 10 × p1 at 10, discount 10, VAT 19 %: 107.10.
  const std::string a = invoice("p1", 10, 10, "2024-05-01", 10, 19);
  const purchases::PurchaseReturn r = purchases::purchase_return_post(db(), return_of(a, "p1", 3, 20, "cash")).value;
  // The ordered type keeps the keys as they were written; plain json would sort them and the order
  // could not be checked.
  const auto j = nlohmann::ordered_json::parse(purchases::write_purchase_return_json(r));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"refund_amount", "refund_method", "id", "created_at", "document_date",
                                            "supplier_id", "supplier_name", "items", "total", "note", "user_id",
                                            "user_name", "source_purchase_id"}));
  EXPECT_EQ(r.id.rfind("retf-", 0), 0u);
  // No document date was given, so the return takes the day it was created, not the business date
  // of 2024-05-01 in its terms.
  EXPECT_EQ(r.document_date, r.created_at.substr(0, 10));
  EXPECT_EQ(r.refund_amount, 20);
  EXPECT_EQ(r.refund_method, "cash");
  EXPECT_EQ(r.user_name, "Ana");
  EXPECT_EQ(r.supplier_name, "Grossiste");
  ASSERT_EQ(r.items.size(), 1u);
  // The unit cost is the invoice's after discount and tax, 107.10 / 10, kept unrounded, hence the
  // odd last digits. Only the line total is rounded: 3 × 10.71 = 32.13. The typed cost of 7 plays
  // no part.
  EXPECT_EQ(r.items[0].unit_cost, 10.709999999999999);
  EXPECT_EQ(r.items[0].total, 32.13);
  EXPECT_EQ(r.total, 32.13);
  EXPECT_EQ(r.items[0].name, "Article p1");

  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_return_batch_links"), 1);
  EXPECT_EQ(real("SELECT quantity FROM purchase_return_batch_links"), 3);
  EXPECT_NEAR(stock("p1"), 7, 1e-9);
  // The return lowers the debt by 32.13 and the refund raises it again by 20, so 12.13 net:
  // -107.10 + 12.13 = -94.97.
  EXPECT_NEAR(balance(), -107.1 + 12.13, 1e-9);
  EXPECT_NEAR(real("SELECT lifetime_purchased FROM contacts WHERE id = 's1'"), 107.1 - 32.13, 1e-9);
  // The refund is taken off what was paid to the supplier over time, and since nothing has been
  // paid yet the figure goes below zero.
  EXPECT_NEAR(real("SELECT lifetime_paid FROM contacts WHERE id = 's1'"), -20, 1e-9);
  // The movement's id is built from the return's id, which ties the two together. Its type is add
  // because the supplier's cash goes into the drawer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'purchase-cash-" + r.id +
                  "' AND type = 'add' AND amount = 20 AND note = 'Remboursement fournisseur' AND session_id = 'ws1'"),
            1);
  // The drawer held 100 before the refund of 20.
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 120, 1e-9);

  const auto listed = purchases::load_purchase_receipts(db());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NEAR(listed[0].returned_total, 32.13, 1e-9);
  EXPECT_NEAR(listed[0].refunded_total, 20, 1e-9);
  // Of the 10 invoiced, 3 went back, so 7 can still be returned.
  EXPECT_EQ(listed[0].returnable_quantities, (purchases::AmountByProduct{{"p1", 7.0}}));
  const auto returns = purchases::purchase_returns_load(db());
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(returns[0].refund_amount, 20);
  EXPECT_EQ(returns[0].items[0].total, 32.13);

  // The books take the return as the supplier's balance does: 32.13 owed
  // back, of which the VAT at 19 % is 5.13, the goods 27.00; the 20 paid
  // back in cash is in the drawer's account, and the supplier owes it again.
  std::vector<std::string> booked;
  // The range is the return's own date, which is the day the test runs, so a fixed date would find
  // nothing.
  for (const auto& journal : ledger::derive_gl_journals(db(), r.document_date, r.document_date)) {
    // Other entries can fall on the same day, so the one wanted is picked by the id derived from
    // the return.
    if (journal.id != "gl-preturn-" + r.id) continue;
    for (const auto& l : journal.lines)
      booked.push_back(fmt::format("{} {} {:.2f}", l.accountCode, l.debit > 0 ? "D" : "C", l.debit + l.credit));
  }
  // Both sides come to 52.13: debits of 32.13 and 20.00 against credits of 27.00, 5.13 and 20.00.
  EXPECT_EQ(booked, (std::vector<std::string>{"401000 D 32.13", "300000 C 27.00", "445600 C 5.13", "101000 D 20.00",
                                              "401000 C 20.00"}));
}

TEST_P(SupplierAccountTest, ReturnsOfOneInvoiceAddUpAndTakeItsOwnBatchesOldestFirst) {
  const std::string a = invoice("p1", 4, 5, "2024-05-01");
  // The same product on a second invoice gives stock that a return on the first could wrongly draw
  // from.
  const std::string other = invoice("p1", 20, 5, "2024-05-01");
  // Two lines of one product count together against what is returnable.
  PurchaseReturnInput twice = return_of(a, "p1", 2);
  twice.lines.push_back(twice.lines.front());
  // Together the lines return 4.00005 of 4, which is inside the tolerance of 0.0001. The second
  // line's 10.00025 rounds to 10.00, so the total is still 20.
  twice.lines.back().quantity = 2.00005;
  const auto r = purchases::purchase_return_post(db(), twice).value;
  EXPECT_NEAR(r.total, 20, 1e-9);
  // The other invoice's stock is never taken for this one.
  EXPECT_EQ(error_text([&] { purchases::purchase_return_post(db(), return_of(a, "p1", 0.01)); }),
            "Quantité supérieure au reliquat retournable de la facture");
  // The batch ends at exactly 0, not at -0.00005: the excess let through by the tolerance is not
  // taken from the stock.
  EXPECT_EQ(remaining("p1").front(), 0);
  EXPECT_EQ(remaining("p1").back(), 20);
  // Without a refund, a return lowers the debt by its total and pays nothing.
  EXPECT_NEAR(balance(), -120 + 20.0, 1e-9);
  (void)other;
}

TEST_P(SupplierAccountTest, ABatchSoldBeforeTheReturnIsNotReturnable) {
  const std::string a = invoice("p1", 4, 5, "2024-05-01");
  add_batch("p1", 10, 10, 1, "0");  // older stock from elsewhere
  // Product stock is kept equal to the sum of its batches at each step: 4 + 10 = 14 here, then 1 +
  // 10 = 11 once three pieces of the invoice's batch are gone.
  exec("UPDATE products SET stock = 14 WHERE id = 'p1'");
  // The subquery has to give a single batch, which holds because only one invoice has been posted
  // in this test.
  exec("UPDATE inventory_batches SET remaining_quantity = 1 WHERE id = (SELECT batch_id FROM purchase_batch_links)");
  exec("UPDATE products SET stock = 11 WHERE id = 'p1'");
  const std::string before = account_snapshot();
  // Returning 3 is within the 4 invoiced and the 11 in stock, so only the check on the invoice's
  // own batch, with 1 left, can refuse it.
  EXPECT_EQ(error_text([&] { purchases::purchase_return_post(db(), return_of(a, "p1", 3)); }),
            "Le stock restant de cette réception est insuffisant");
  EXPECT_EQ(account_snapshot(), before);
}

TEST_P(SupplierAccountTest, ARefusedReturnWritesNothing) {
  add_supplier("s2", 0, "Autre");
  const std::string a = invoice("p1", 10, 10, "2024-05-01", 10, 19);
  // A second invoice with another product serves the case without a supplier and gives the case of
  // a product that is not on the first invoice a real product to name.
  const std::string b = invoice("p2", 5, 2, "2024-05-01");
  struct Case {
    const char* name;
    std::function<void(PurchaseReturnInput&)> change;
    std::string error;
  };
  // Each case spoils one thing in a return that would otherwise pass. The signed year has ten
  // characters, as a real date does, so a check of the length alone would let it through.
  const Case cases[] = {
      {"no line", [](auto& in) { in.lines.clear(); }, "A return must contain at least one item"},
      {"cases without a case size", [](auto& in) { in.lines[0].cases = 2; },
       "Return lines require a product, a positive quantity, and a valid cost"},
      {"a negative typed cost", [](auto& in) { in.lines[0].unit_cost = -1; },
       "Return lines require a product, a positive quantity, and a valid cost"},
      {"a date that is not one", [](auto& in) { in.document_date = "01/05/2024"; }, "Date du document invalide"},
      {"a signed year", [](auto& in) { in.document_date = "+2024-03-1"; }, "Date du document invalide"},
      {"no source", [](auto& in) { in.source_purchase_id.reset(); }, "Choisissez la facture d'origine du retour"},
      {"another supplier", [](auto& in) { in.supplier_id = "s2"; },
       "Le fournisseur ne correspond pas à la facture d'origine"},
      {"more than is left", [](auto& in) { in.lines[0].quantity = 10.001; },
       "Quantité supérieure au reliquat retournable de la facture"},
      {"a product not on the invoice", [](auto& in) { in.lines[0].product_id = "p2"; },
       "Quantité supérieure au reliquat retournable de la facture"},
      {"the stock is short", [this](auto&) { exec("UPDATE products SET stock = 2.5 WHERE id = 'p1'"); },
       "Article p1: seulement 2.5 en stock, retour de 3 impossible"},
      {"refund above the total", [](auto& in) { in.refund_amount = 32.13 + 0.006; },
       "Remboursement supérieur au montant du retour"},
      {"no refund method", [](auto& in) { in.terms.payment_method = ""; }, "Choisissez le mode de remboursement"},
      {"a refund without a supplier",
       [this, b](auto& in) {
         // The supplier is removed from the stored invoice as well as from the input; otherwise
         // the case would not reach a return that has no supplier at all.
         exec("UPDATE purchase_receipts SET supplier_id = NULL WHERE id = '" + b + "'");
         in.supplier_id.reset();
         in.source_purchase_id = b;
         in.lines[0].product_id = "p2";
         in.refund_amount = 5;
       },
       "Un remboursement nécessite un fournisseur"},
      {"a cash refund with no open till",
       [](auto& in) {
         // Cash is needed as well as the next day: the date only matters here because a cash
         // refund has to find an open till.
         in.terms.payment_method = "cash";
         in.terms.business_date = "2024-05-02";
       },
       "Une caisse et une journée ouverte sont requises"},
      // Last: a filed period cannot be removed again.
      {"a filed VAT period",
       [this](auto& in) {
         exec("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, "
              "output_tax, input_tax, adjustment_tax, net_tax) VALUES ('v1', '2024-04-01', '2024-04-30', "
              "'filed', 't', 'u1', 'Ana', 0, 0, 0, 0)");
         in.document_date = "2024-04-15";
       },
       "La période TVA du 2024-04-15 est déjà déposée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PurchaseReturnInput in = return_of(a, "p1", 3, 10);
    c.change(in);
    // Taken after the change, because some cases write to the database themselves and only the
    // refused post must leave no trace.
    const std::string after_setup = account_snapshot();
    EXPECT_EQ(error_text([&] { purchases::purchase_return_post(db(), in); }), c.error);
    EXPECT_EQ(account_snapshot(), after_setup);
    // Undoes what a case may have changed, so the next one fails for its own reason. The supplier
    // must also be back on the invoice for the balance check after the test, which sums invoices
    // by supplier.
    exec("UPDATE products SET stock = 10 WHERE id = 'p1'");
    exec("UPDATE purchase_receipts SET supplier_id = 's1' WHERE id = '" + b + "'");
  }
  // 0.004 above the total passes; a refund of 0 by any method refunds nothing.
  PurchaseReturnInput edge = return_of(a, "p1", 3, 32.13 + 0.004);
  // The return is worth 32.13, so the refund is 32.134 here, while 32.136 was refused in the
  // table: the margin is half a cent.
  EXPECT_NO_THROW(purchases::purchase_return_post(db(), edge));
  const auto none = purchases::purchase_return_post(db(), return_of(a, "p1", 1, 0, "whatever")).value;
  EXPECT_EQ(none.refund_method, "whatever");
  // The one row belongs to the refund before. The return with a refund of 0 adds none, and its
  // method is not checked either, though it is kept as given.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_refund_details"), 1);
}

TEST_P(SupplierAccountTest, PaymentsGoToTheOldestInvoicesAndCashLeavesTheDrawer) {
  const std::string a = invoice("p1", 10, 10, "2024-05-01", 10, 19);  // 107.10
  // Posted second but dated first, so the test can tell oldest by document date from oldest by
  // posting order.
  const std::string b = invoice("p2", 15, 10, "2024-04-20");          // 150, dated earlier
  purchases::purchase_return_post(db(), return_of(a, "p1", 3, 20, "cash"));  // drawer 120

  const auto paid = purchases::supplier_payment_post(db(), payment(50, "cash"));
  const auto j = nlohmann::ordered_json::parse(purchases::write_supplier_payment_json(paid));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"contact", "payment"}));
  EXPECT_EQ(j["contact"].size(), 13u);
  // The reply lists no allocations even though the payment has been placed; they appear when the
  // payments are loaded, further down.
  EXPECT_EQ(j["payment"]["allocations"], nlohmann::json::array());
  EXPECT_EQ(paid.payment.id.rfind("vfp-", 0), 0u);
  EXPECT_EQ(paid.payment.session_id, "ws1");
  EXPECT_EQ(paid.payment.shift_id, "sh1");
  EXPECT_EQ(paid.payment.business_date, "2024-05-01");
  // An assertion that stops the test, since the optional is dereferenced in the lines that follow.
  ASSERT_TRUE(paid.payment.cash_movement_id);
  EXPECT_EQ(paid.payment.cash_movement_id->rfind("cash-", 0), 0u);
  // -107.10 - 150 + 12.13 + 50 = -194.97: the payment brings the balance up towards zero.
  EXPECT_NEAR(paid.contact.balance, -107.1 - 150 + 12.13 + 50, 1e-9);
  EXPECT_NEAR(paid.contact.lifetimePaid, -20 + 50, 1e-9);
  // The helper joins columns with a bar and ends each row with a line break. The note is stored as
  // a key with its data, not as a finished sentence.
  EXPECT_EQ(text("SELECT type, note, source_id, session_id FROM cash_movements WHERE id = '" +
                 *paid.payment.cash_movement_id + "'"),
            "remove|kr:note.supplier-payment {\"name\":\"Grossiste\"}|s1|ws1|\n");
  // 120 in the drawer less the 50 paid out.
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 70, 1e-9);

  // 80 in cash with 70 in the drawer.
  std::string before = account_snapshot();
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_post(db(), payment(80, "cash")); }),
            "Opération refusée, voir le responsable");
  EXPECT_EQ(account_snapshot(), before);
  // A drawer whose count is entered takes no more cash: the count is
  // locked, and the payment would come out of it as a surplus.
  exec("UPDATE work_sessions SET actual_cash = 70 WHERE id = 'ws1'");
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_post(db(), payment(10, "cash")); }), "kr:session.counting");
  EXPECT_EQ(account_snapshot(), before);
  exec("UPDATE work_sessions SET actual_cash = NULL WHERE id = 'ws1'");

  // The earlier 50 left 100 open on the older invoice, so this 120 fills it with 100 and puts the
  // remaining 20 on the next one.
  const auto wired = purchases::supplier_payment_post(db(), payment(120));
  // Only cash touches the till: a transfer has no session, shift or movement.
  EXPECT_FALSE(wired.payment.session_id || wired.payment.shift_id || wired.payment.cash_movement_id);
  // Dated, for its guards and its books alike, by the shop's open day.
  EXPECT_EQ(wired.payment.business_date, "2024-05-01");
  const auto list = purchases::supplier_payments_load(db(), std::string("s1"));
  ASSERT_EQ(list.size(), 2u);
  // Payments are looked up by id and shares by invoice, so the test does not depend on the order
  // in which either is listed.
  std::map<std::string, std::vector<purchases::PaymentAllocation>> by_id;
  for (const auto& p : list) by_id[p.id] = p.allocations;
  EXPECT_EQ(by_id[paid.payment.id], (std::vector<purchases::PaymentAllocation>{{b, 50}}));
  std::map<std::string, double> wired_to;
  for (const auto& x : by_id[wired.payment.id]) wired_to[x.purchase_id] = x.amount;
  EXPECT_NEAR(wired_to[b], 100, 1e-9);
  EXPECT_NEAR(wired_to[a], 20, 1e-9);
}

TEST_P(SupplierAccountTest, ARefusedPaymentWritesNothing) {
  add_supplier("s2", 0, "Rien dû");
  add_supplier("s3", -100, "Cent");
  const std::string a = invoice("p1", 10, 10, "2024-05-01");
  // With the opening debt of 100 this brings what is owed to s3 to 110, the figure in the message
  // of the case that pays too much.
  const std::string other = invoice("p2", 10, 1, "2024-05-01", 0, 0, "s3");
  // Changed only after the insert, because add_supplier always creates a supplier.
  exec("UPDATE contacts SET type = 'client' WHERE id = 's2'");
  struct Case {
    const char* name;
    SupplierPaymentInput in;
    std::string error;
  };
  // Takes the input by value and returns the changed copy, so a case can be written as one
  // expression inside the table.
  auto with = [](SupplierPaymentInput in, auto change) {
    change(in);
    return in;
  };
  // The case above the debt uses 110.02 because one cent too much is accepted, as the end of this
  // test shows. The other supplier's invoice is paid with 10, well under the 100 owed to s1, so
  // that only the owner of the invoice is wrong.
  const Case cases[] = {
      {"nothing", payment(0), "Payment amount must be positive"},
      {"a method with a capital", payment(10, "Cash"), "Unknown payment method"},
      {"cash without a day", with(payment(10, "cash"), [](auto& in) { in.business_date = "  "; }),
       "Register and business date are required for a cash payment"},
      {"an unknown supplier", payment(10, "transfer", "nobody"), "Supplier not found"},
      {"not a supplier", payment(10, "transfer", "s2"), "Only a supplier can be paid this way"},
      {"more than owed", with(payment(110.02), [](auto& in) { in.supplier_id = "s3"; }),
       "Payment exceeds the amount owed (110.00)"},
      {"cash on a day with no shift", with(payment(10, "cash"), [](auto& in) { in.business_date = "2024-05-02"; }),
       "kr:day.required"},
      {"another supplier's invoice", with(payment(10), [&](auto& in) { in.purchase_id = other; }),
       "Facture introuvable pour ce fournisseur"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = account_snapshot();
    EXPECT_EQ(error_text([&] { purchases::supplier_payment_post(db(), c.in); }), c.error);
    EXPECT_EQ(account_snapshot(), before);
  }
  exec("UPDATE contacts SET type = 'supplier' WHERE id = 's2'");
  // Now a supplier again but with a balance of 0, so the refusal is about the debt and no longer
  // about the type of contact.
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_post(db(), payment(10, "transfer", "s2")); }),
            "Nothing is owed to this supplier");
  // An invoice partly paid, the debt larger than what is open on it: its
  // open balance + 0.006 is refused, + 0.004 passes.
  invoice("p2", 10, 1, "2024-05-01");
  // Leaves 60 open on the first invoice while 70 is owed in all, so the limit tested next is the
  // invoice's and not the supplier's.
  purchases::supplier_payment_post(db(), with(payment(40), [&](auto& in) { in.purchase_id = a; }));
  const std::string before = account_snapshot();
  EXPECT_EQ(error_text([&] {
              // 60.006 is 60.01 on the cent and exceeds the 60 open; 60.004 is 60.00 and fits.
              purchases::supplier_payment_post(db(), with(payment(60.006), [&](auto& in) { in.purchase_id = a; }));
            }),
            "Le règlement dépasse le solde de cette facture");
  EXPECT_EQ(account_snapshot(), before);
  purchases::supplier_payment_post(db(), with(payment(60.004), [&](auto& in) { in.purchase_id = a; }));
  EXPECT_NEAR(real("SELECT SUM(amount) FROM purchase_payment_allocations"), 100, 1e-9);
  // Paid on the cent, the 60.004 took 60.00; a cent above the debt left is
  // recorded as the debt, which ends at exactly 0.
  const auto last = purchases::supplier_payment_post(db(), payment(10.01));
  // Of the 110 owed, 40 and 60 are paid, which leaves 10: the cent above that is cut from the
  // recorded amount instead of being kept as credit.
  EXPECT_NEAR(last.payment.amount, 10, 1e-9);
  EXPECT_EQ(balance(), 0);
}

// An invoice settled in parts can read a few 1e-15 open, the way sums of
// cents fall: a later payment spread oldest first places nothing on it (no
// share of 0,00 listed against a paid invoice) and all of it on the next.
TEST_P(SupplierAccountTest, ASettledInvoiceTakesNoShareOfALaterPayment) {
  const std::string x = invoice("p1", 1, 45.67, "2024-04-01");
  // 4.44 + 41.23 = 45.67, the whole invoice, each part aimed at it by id rather than spread.
  for (double part : {4.44, 41.23}) {
    auto in = payment(part);
    in.purchase_id = x;
    purchases::supplier_payment_post(db(), in);
  }
  // Dated after the settled invoice, so a payment spread oldest first comes to the settled one
  // before it reaches this one.
  const std::string y = invoice("p2", 1, 10, "2024-05-01");
  const auto later = purchases::supplier_payment_post(db(), payment(10));
  // The whole list is compared, so a share of next to nothing on the settled invoice would fail as
  // an extra entry.
  for (const auto& p : purchases::supplier_payments_load(db(), std::string("s1")))
    if (p.id == later.payment.id) EXPECT_EQ(p.allocations, (std::vector<purchases::PaymentAllocation>{{y, 10}}));
}

TEST_P(SupplierAccountTest, APaymentsRestIsPlacedLater) {
  add_supplier("s3", -100, "Cent");
  // Owed without an invoice: the payment stays whole and unplaced.
  const auto p = purchases::supplier_payment_post(db(), payment(100, "cheque", "s3"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_payment_allocations"), 0);
  const std::string x = invoice("p1", 10, 10, "2024-05-01", 0, 0, "s3");
  // The payment cleared the opening debt and the invoice opened a new one, so the balance is -100
  // again. The unplaced 100 is subtracted because it can still be placed on the invoice and must
  // not be offered as credit as well.
  EXPECT_EQ(purchases::supplier_credit_get(db(), "s3"), 0);  // 100 open − 100 owed − 100 unplaced, floored
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_allocate_post(db(), p.payment.id, x, 0); }),
            "Montant invalide");
  // 100.006 rounds to 100.01, a cent more than the payment has left to place.
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_allocate_post(db(), p.payment.id, x, 100.006); }),
            "Montant supérieur au reliquat de ce règlement");
  // Belongs to s1, while the payment was made to s3.
  const std::string theirs = invoice("p2", 1, 1, "2024-05-01");
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_allocate_post(db(), p.payment.id, theirs, 10); }),
            "Facture introuvable pour ce fournisseur");
  // The helper returns "<no error>" when nothing is thrown, so this asks for a failure without
  // fixing its text.
  EXPECT_NE(error_text([&] { purchases::supplier_payment_allocate_post(db(), "vfp-none", x, 10); }), "<no error>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_payment_allocations"), 0);
  purchases::supplier_payment_allocate_post(db(), p.payment.id, x, 60);
  purchases::supplier_payment_allocate_post(db(), p.payment.id, x, 40.004);
  // Two placings of one payment on one invoice share a row whose amount grows: 60 + 40.00 = 100,
  // with 40.004 taken as 40.00.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_payment_allocations"), 1);
  EXPECT_NEAR(real("SELECT amount FROM purchase_payment_allocations"), 100, 1e-9);
  EXPECT_EQ(error_text([&] { purchases::supplier_payment_allocate_post(db(), p.payment.id, x, 0.01); }),
            "Montant supérieur au reliquat de ce règlement");
}

TEST_P(SupplierAccountTest, CreditHeldWithTheSupplierIsShownAndUsed) {
  add_supplier("s4", 40, "Avance");  // 40 paid ahead
  const std::string x = invoice("p1", 10, 10, "2024-05-01", 0, 0, "s4");  // balance −60
  // Credit is what is open on the invoices less what is owed: 100 - 60 = 40. The second invoice
  // raises both by 10, to 110 - 70, and leaves it at 40.
  EXPECT_NEAR(purchases::supplier_credit_get(db(), "s4"), 40, 1e-9);
  const std::string y = invoice("p2", 10, 1, "2024-05-02", 0, 0, "s4");  // balance −70
  EXPECT_NEAR(purchases::supplier_credit_get(db(), "s4"), 40, 1e-9);
  EXPECT_EQ(purchases::supplier_credit_get(db(), "s1"), 0);
  EXPECT_NE(error_text([&] { purchases::supplier_credit_get(db(), "nobody"); }), "<no error>");

  std::string before = account_snapshot();
  EXPECT_EQ(error_text([&] { purchases::supplier_credit_apply_post(db(), "s4", y, 0, "u1"); }), "Montant invalide");
  // The credit of 40 would cover this, but only 10 is open on the invoice: the smaller of the two
  // is the limit.
  EXPECT_EQ(error_text([&] { purchases::supplier_credit_apply_post(db(), "s4", y, 10.01, "u1"); }),
            "Crédit disponible ou solde de facture insuffisant");
  // The invoice belongs to s4, so s1 can't use credit on it.
  EXPECT_NE(error_text([&] { purchases::supplier_credit_apply_post(db(), "s1", y, 1, "u1"); }), "<no error>");
  EXPECT_EQ(account_snapshot(), before);

  purchases::supplier_credit_apply_post(db(), "s4", y, 4, "u1");
  // Added to the row of the first use, so one row of 10 remains and it carries the later user, u2.
  purchases::supplier_credit_apply_post(db(), "s4", y, 6, "u2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_credit_allocations WHERE user_id = 'u2'"), 1);
  EXPECT_NEAR(real("SELECT amount FROM purchase_credit_allocations"), 10, 1e-9);
  // The second invoice is now closed: 100 open less 70 owed leaves 30.
  EXPECT_NEAR(purchases::supplier_credit_get(db(), "s4"), 30, 1e-9);
  before = account_snapshot();
  // Here the credit is the limit: 30.006 is 30.01 on the cent, above the 30 left, though 100 is
  // open on the invoice.
  EXPECT_EQ(error_text([&] { purchases::supplier_credit_apply_post(db(), "s4", x, 30.006, "u1"); }),
            "Crédit disponible ou solde de facture insuffisant");
  EXPECT_EQ(account_snapshot(), before);
  purchases::supplier_credit_apply_post(db(), "s4", x, 30.004, "u1");  // applied as 30.00
  EXPECT_EQ(purchases::supplier_credit_get(db(), "s4"), 0);
  EXPECT_NEAR(balance("s4"), -70, 1e-9);  // credit moves no money
  const auto listed = purchases::load_purchase_receipts(db());
  // The credit set against the invoice lowers its open balance, 100 - 30 = 70, which now equals
  // the debt.
  for (const auto& p : listed)
    if (p.id == x) EXPECT_NEAR(purchases::purchase_open_balance(p), 70, 1e-9);
}

// A payment's rest placed later and credit set against an invoice move on
// the cent, as the payment itself: below half of one the allocation would
// read 0,00 while it lowered the invoice's open balance, so it is refused
// and nothing is kept, not even the request's id; a fraction of a cent is
// placed as the cent it rounds to, and a resend is compared on that cent.
TEST_P(SupplierAccountTest, AllocationsAndCreditAreTakenOnTheCent) {
  add_supplier("s3", -100, "Cent");
  const std::string paid = purchases::supplier_payment_post(db(), payment(100, "cheque", "s3")).payment.id;
  const std::string x = invoice("p1", 10, 10, "2024-05-01", 0, 0, "s3");
  add_supplier("s4", 40, "Avance");
  const std::string y = invoice("p2", 10, 10, "2024-05-01", 0, 0, "s4");  // 40 of credit
  // Gives both operations one signature of amount and request id, so the same checks run on each,
  // with a query for the sum each has stored.
  const struct {
    const char* name;
    std::function<void(double, const std::string&)> post;
    const char* stored;
  } kinds[] = {
      {"allocation",
       [&](double a, const std::string& req) { purchases::supplier_payment_allocate_post(db(), paid, x, a, req); },
       "SELECT COALESCE(SUM(amount), 0) FROM purchase_payment_allocations"},
      {"credit",
       [&](double a, const std::string& req) { purchases::supplier_credit_apply_post(db(), "s4", y, a, "u1", req); },
       "SELECT COALESCE(SUM(amount), 0) FROM purchase_credit_allocations"},
  };
  for (const auto& k : kinds) {
    // One request id serves all the calls of a kind. Had a refused amount kept it, the first valid
    // post below would be turned away as a reuse with another amount.
    const std::string req = std::string("cent-") + k.name;
    for (double amount : {0.001, 0.004, 0.0049}) {
      const std::string before = account_snapshot();
      EXPECT_EQ(error_text([&] { k.post(amount, req); }), "Montant invalide") << k.name << " " << amount;
      EXPECT_EQ(account_snapshot(), before) << k.name << " " << amount;
    }
    // 12.345 rounds up to 12.35, and that is the amount stored.
    k.post(12.345, req);
    EXPECT_NEAR(real(k.stored), 12.35, 1e-9) << k.name;
    // Sent again after a lost reply, as typed or as its cent: answered.
    k.post(12.345, req);
    // A second booking would bring the sum to 24.70; it stays at 12.35 because the id is known and
    // the amount is the same on the cent.
    k.post(12.35, req);
    EXPECT_NEAR(real(k.stored), 12.35, 1e-9) << k.name;
    // 12.344 is 12.34 on the cent, a different amount from the one stored under this id, so it is
    // refused and not answered as a resend.
    EXPECT_EQ(error_text([&] { k.post(12.344, req); }), "Identifiant de requête déjà utilisé") << k.name;
  }
  // Only the 12.35 applied for s4 lowers its credit, to 27.65; the resends took nothing more.
  EXPECT_NEAR(purchases::supplier_credit_get(db(), "s4"), 40 - 12.35, 1e-9);
}

KR_BOTH_DIALECTS(SupplierAccountTest);

}  // namespace
}  // namespace kr::test
