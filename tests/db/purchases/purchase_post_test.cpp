// Posting a supplier invoice: what one posting stores, what a replay answers,
// and that every refusal leaves the database as it was, on both dialects.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "db/purchases/purchase_balances.h"
#include "db/purchases/purchase_order_receive.h"
#include "db/stock/stock_journal.h"
#include "tests/db/purchases/purchase_fixture.h"

namespace kr::test {
namespace {

using purchases::PurchasePostInput;

// Top-level keys in the order they were written. ordered_json is needed for that: the plain json
// type sorts its keys, and a change of order in the reply would go unseen.
std::vector<std::string> keys_of(const std::string& json_text) {
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(json_text);
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  return keys;
}

// Follows one posting through the reply, the stock batches, the supplier's balance, the prices,
// the journal, the drawer and the draft. The amounts come from example(): 53.55 due, 20 paid,
// 33.55 left.
TEST_P(PurchaseTest, TheExampleInvoiceStoresEverythingItMoves) {
  const auto [p, replayed] = post(example());
  EXPECT_FALSE(replayed);
  const std::string reply = purchases::write_purchase_result_json(p);
  EXPECT_EQ(keys_of(reply),
            (std::vector<std::string>{"terms", "allocated_paid", "returned_total", "refunded_total", "allocated_credit",
                                      "returnable_quantities", "id", "created_at", "supplier_id", "supplier_name",
                                      "items", "total", "note", "document_date", "amount_paid", "discount", "status",
                                      "user_id", "user_name", "version"}));
  // Compared as one string, so key order, number format and defaults are all pinned.
  // allocated_landed_costs holds one entry per line even without charges.
  EXPECT_EQ(purchases::write_invoice_terms(p.terms),
            R"({"invoice_number":"","due_date":"","tax_rate":19.0,"additional_costs":0.0,"landed_charges":[],)"
            R"("line_weights":[],"allocated_landed_costs":[0.0,0.0],"invoice_total":null,"payment_method":"cash",)"
            R"("register_id":"r1","business_date":"2024-05-01","request_id":"bc-1","wholesale_prices":{"p1":3.25},)"
            R"("purchase_order_id":""})");
  // The reply to a fresh posting leaves returnable_quantities empty; a replay or a later read
  // fills it in.
  EXPECT_NE(reply.find(R"("allocated_credit":0.0,"returnable_quantities":{},)"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("total":53.55,"note":null,)"), std::string::npos) << reply;
  EXPECT_EQ(p.status, "partial");
  EXPECT_EQ(p.user_id, "u1");
  EXPECT_EQ(p.user_name, "Ana");
  EXPECT_EQ(p.supplier_name, "Grossiste");
  // The example gives no document date, so the creation stamp stands in for it.
  EXPECT_EQ(p.document_date, p.created_at);
  EXPECT_TRUE(p.created_at.ends_with("+00:00")) << p.created_at;
  EXPECT_TRUE(p.id.starts_with("purch-")) << p.id;
  ASSERT_EQ(p.items.size(), 2u);
  // 2 cases of 12 make 24 units. The p1 line was sent with 0 units per case and is stored with 1.
  EXPECT_EQ(p.items[1].quantity, 24);
  EXPECT_EQ(p.items[1].units_per_case, 12);
  EXPECT_EQ(p.items[0].units_per_case, 1);

  // The 20 paid is shared by line value: 20 × 25 / 49 = 10.204 becomes 10.2 and 20 × 24 / 49 =
  // 9.796 becomes 9.8. A line with cases is a "box" batch. SQLite prints a whole real as 10.0,
  // hence the two expected texts.
  EXPECT_EQ(text("SELECT product_id, CAST(initial_quantity AS TEXT), buying_mode, CAST(amount_paid AS TEXT) "
                 "FROM inventory_batches ORDER BY product_id"),
            sqlite() ? "p1|10.0|unit|10.2|\np2|24.0|box|9.8|\n" : "p1|10|unit|10.2|\np2|24|box|9.8|\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_batch_links WHERE purchase_id = '" + p.id + "'"), 2);
  EXPECT_NEAR(real("SELECT balance FROM contacts WHERE id = 's1'"), -33.55, 1e-9);
  EXPECT_NEAR(real("SELECT lifetime_purchased FROM contacts WHERE id = 's1'"), 53.55, 1e-9);
  EXPECT_NEAR(real("SELECT lifetime_paid FROM contacts WHERE id = 's1'"), 20, 1e-9);
  EXPECT_NEAR(real("SELECT wholesale_price FROM products WHERE id = 'p1'"), 3.25, 1e-12);
  EXPECT_EQ(stock("p1"), 10);
  // The cost is the line's own 2.5: neither the discount of 4 nor the VAT is spread into it.
  EXPECT_EQ(cost("p1"), 2.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_changes WHERE source = 'purchase'"), 2);
  int purchase_rows = 0;
  for (const auto& m : stock::stock_journal_all(db())) purchase_rows += m.reason == "purchase";
  EXPECT_EQ(purchase_rows, 2);
  // The movement's id is built from the purchase id, which is also kept as its source. Its amount
  // is positive and the type "remove" gives the direction, which is why TearDown negates it when
  // summing.
  EXPECT_EQ(text("SELECT type, CAST(amount AS TEXT), note, session_id, shift_id, source_id FROM cash_movements "
                 "WHERE id = 'purchase-cash-" + p.id + "'"),
            std::string("remove|") + (sqlite() ? "20.0" : "20") + "|Règlement à la réception|ws1|sh1|" + p.id + "|\n");
  // The float of 100 less the 20 paid.
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 80, 1e-9);
  // The request id "bc-1" is also the draft's id, and posting removes that draft.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = 'bc-1'"), 0);
  EXPECT_EQ(text("SELECT posting_day FROM purchase_receipts"), "2024-05-01|\n");
}

// Both calls carry the request id "bc-1". The second finds the stored purchase, even though the
// draft of that name is gone by then.
TEST_P(PurchaseTest, TheSameRequestAnswersTheStoredPurchaseAndWritesNothing) {
  const auto first = post(example());
  const std::string before = snapshot();
  const auto again = post(example());
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.purchase.id, first.purchase.id);
  // The replay reports what can still be returned, here everything received, while the first
  // answer had an empty map. This is why terms and items are compared one by one and not the
  // purchases as a whole.
  EXPECT_EQ(again.purchase.returnable_quantities, (purchases::AmountByProduct{{"p1", 10.0}, {"p2", 24.0}}));
  EXPECT_EQ(again.purchase.terms, first.purchase.terms);
  EXPECT_EQ(again.purchase.items, first.purchase.items);
  EXPECT_EQ(snapshot(), before);
}

// One way to spoil a valid invoice: change edits the input, the database or both, and error is the
// exact message expected.
struct BadCase {
  const char* name;
  std::function<void(PurchasePostInput&)> change;
  const char* error;
};

class PurchaseRefusalTest : public PurchaseTest {};

TEST_P(PurchaseRefusalTest, EveryRefusalLeavesTheDatabaseAsItWas) {
  // Where a case breaks more than one rule, the message also fixes which check comes first. With
  // 2001 lines the total no longer fits either, yet the answer is about the number of lines.
  const std::vector<BadCase> cases = {
      {"no items", [](auto& in) { in.lines.clear(); }, "A purchase must contain at least one item"},
      {"more lines than any invoice", [](auto& in) { in.lines.resize(2001, in.lines[0]); },
       "Trop de lignes : 2000 au plus par document, partagez-le en plusieurs"},
      {"cases without case size", [](auto& in) { in.lines[1].units_per_case = 0; },
       "Purchase items require a product, a positive quantity, and a valid cost"},
      {"blank product", [](auto& in) { in.lines[0].product_id = "  "; },
       "Purchase items require a product, a positive quantity, and a valid cost"},
      {"negative discount", [](auto& in) { in.discount = -1; }, "Discount and payment must be positive amounts"},
      {"paid above the total", [](auto& in) { in.amount_paid = 53.57; }, "Payment exceeds the amount due"},
      {"total of neither", [](auto& in) { in.total = 50; }, "Purchase total does not match its line items"},
      {"tax above 100", [](auto& in) { in.terms.tax_rate = 100.5; }, "Taxe ou frais supplémentaires invalides"},
      {"due date not a day", [](auto& in) { in.terms.due_date = "2025-02-30"; }, "Date d'échéance invalide"},
      {"document date not a day", [](auto& in) { in.document_date = "01/05/2024"; }, "Date du document invalide"},
      // Ten characters too, but sorted before every filed or final range.
      {"document date with a signed year", [](auto& in) { in.document_date = "+2024-03-1"; },
       "Date du document invalide"},
      {"document date with a short month", [](auto& in) { in.document_date = "+2024-3-31"; },
       "Date du document invalide"},
      {"due date with a short day", [](auto& in) { in.terms.due_date = "+2025-02-3"; }, "Date d'échéance invalide"},
      {"33 charges",
       [](auto& in) {
         // 33 charges of 1 agree with the additional costs of 33, so their number is what gets
         // refused. The total stays at 53.55 without them, which shows that the count is checked
         // before the total.
         in.terms.landed_charges.assign(33, {"freight", 1, "value"});
         in.terms.additional_costs = 33;
       },
       "Trop de lignes de frais d'approche"},
      {"negative wholesale price", [](auto& in) { in.terms.wholesale_prices = {{"p1", -1}}; },
       "Prix de gros invalide"},
      {"method with a capital", [](auto& in) { in.terms.payment_method = "Cash"; },
       "Choisissez le mode de règlement de la réception"},
      {"no open shift",
       [this](auto&) { exec("UPDATE shifts SET status = 'closed'"); },
       "Une caisse et une journée ouverte sont requises"},
      {"more cash than the drawer holds",
       [](auto& in) {
         in.lines[0].unit_cost = 200;  // (2000 + 24 − 4) × 1.19
         // The total follows the new cost and the payment stays below it, so what stands in the
         // way is the drawer, which holds 100 against the 150 asked.
         in.total = 2403.8;
         in.amount_paid = 150;
       },
       "Opération refusée, voir le responsable"},
      {"unknown product", [](auto& in) { in.lines[1].product_id = "nope"; }, "Product nope does not exist"},
      {"service", [this](auto&) { exec("UPDATE products SET product_type = 'service' WHERE id = 'p2'"); },
       "Un service ne peut pas recevoir de stock"},
      {"closed order",
       [this](auto& in) {
         // The order holds p1 only, so the p2 line is dropped. The total of 25 is the plain line
         // sum 10 × 2.5, before discount and VAT, and the refusal is still the order's.
         add_order("closed");
         in.terms.purchase_order_id = "po1";
         in.lines.pop_back();
         in.total = 25;
       },
       "Cette commande n'est pas ouverte à la réception"},
      {"above what remains on the order",
       [this](auto& in) {
         // 10 ordered less 4 received leaves 6, and 6.001 is over it. The spaces around the order
         // id do not keep the order from being found.
         add_order("sent", 4);
         in.terms.purchase_order_id = " po1 ";
         in.lines = {{"p1", 6.001, 2.5, 0, 0, 0, std::nullopt, std::nullopt}};
         in.discount = 0;
         in.amount_paid = 0;
         in.total = 15.0025;
       },
       "Réception supérieure au reliquat pour p1"},
      {"another supplier's order",
       [this](auto& in) {
         add_order("sent");
         exec("INSERT INTO contacts (id, type, name) VALUES ('s2', 'supplier', 'Autre grossiste') "
              "ON CONFLICT (id) DO NOTHING");
         in.terms.purchase_order_id = "po1";
         in.supplier_id = "s2";
       },
       "Le fournisseur de la réception ne correspond pas à la commande"},
      // A customer's balance would take the invoice as their debt.
      {"a customer as the supplier",
       [this](auto& in) {
         // The contact exists, so it is its type that is refused. An id found in no contact is
         // accepted, as the landed cost test shows.
         exec("INSERT INTO contacts (id, type, name) VALUES ('c1', 'client', 'Lina') ON CONFLICT (id) DO NOTHING");
         in.supplier_id = "c1";
       },
       "Ce contact n'est pas un fournisseur"},
      {"a product the order does not hold",
       [this](auto& in) {
         // The 10 × p1 fit the order exactly, which leaves p2 as the line at fault.
         add_order("sent");
         in.terms.purchase_order_id = "po1";
       },
       "Le produit p2 n'est pas commandé"},
      // Last: a filed period cannot be removed again.
      {"filed VAT period",
       [this](auto& in) {
         // The document date decides, not the business date: 2024-04-15 lies in the filed April
         // period while the till's day is 2024-05-01.
         exec("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, "
                "output_tax, input_tax, adjustment_tax, net_tax) VALUES ('v1', '2024-04-01', '2024-04-30', "
                "'filed', 't', 'u1', 'Ana', 0, 0, 0, 0)");
         in.document_date = "2024-04-15";
       },
       "La période TVA du 2024-04-15 est déjà déposée"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Each case starts from a fresh valid invoice, so one change cannot carry over into the next.
    PurchasePostInput in = example();
    bad.change(in);
    // Taken after change(), since some cases write to the database themselves and those rows must
    // not be mistaken for the posting's.
    const std::string before = snapshot();
    EXPECT_EQ(error_text([&] { post(in); }), bad.error);
    EXPECT_EQ(snapshot(), before);
    // Undoes what the cases set up, so that the next one meets an open shift, stock products and
    // no order. The added contacts stay.
    exec("DELETE FROM purchase_order_lines");
    exec("DELETE FROM purchase_orders");
    exec("UPDATE shifts SET status = 'open'");
    exec("UPDATE products SET product_type = 'stock'");
  }
}

// The supplier is credited with the payment in each case, but the drawer keeps its 100, which
// TearDown checks as well.
TEST_P(PurchaseTest, PaymentsOutsideTheDrawerMoveNoCash) {
  struct Case {
    const char* name;
    std::string method;
    bool outside;
  };
  int n = 0;
  for (const Case& k : {Case{"cheque", "cheque", false}, Case{"transfer", "transfer", false},
                        Case{"stock entry paid elsewhere", "", true}}) {
    SCOPED_TRACE(k.name);
    PurchasePostInput in = example();
    // A request id of its own for each posting; with a repeated one the later calls would be
    // answered as replays and lifetime_paid would stay at 20 instead of 3 × 20 = 60.
    in.terms.request_id = "req-" + std::to_string(++n);
    in.terms.payment_method = k.method;
    in.paid_outside_drawer = k.outside;
    post(in);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id LIKE 'purchase-cash-%'"), 0);
  EXPECT_NEAR(real("SELECT lifetime_paid FROM contacts WHERE id = 's1'"), 60, 1e-9);
}

// The input has no request id, tax or payment. Its total is 5 × 2 + 8 × 1 = 18 for the goods plus
// 1.8 freight.
TEST_P(PurchaseTest, LinesLandedCostsAndPricesFollowTheirOwnRules) {
  PurchasePostInput in;
  // When loose units are given they replace the plain quantity, so the 99 is ignored.
  in.lines = {{"p1", 99, 2, 0, 0, 5, std::string("2025-01-31"), -1.0},  // loose units only: 5
              {"p2", 0, 1, 1, 6, 2, std::nullopt, 4.5}};               // 1 case of 6 + 2 = 8
  in.terms.landed_charges = {{"freight", 1.8, "quantity"}};
  in.terms.additional_costs = 1.8;
  in.total = 19.8;
  in.supplier_id = "s9";  // not among the contacts: the typed name stands
  in.supplier_name = "Nouveau";
  const auto p = post(in).purchase;
  // Freight is shared by units, 5 and 8 of 13: 1.8 × 5 / 13 = 0.692 gives 0.69, and the other line
  // gets 1.11. The rounded shares still add up to 1.8.
  EXPECT_EQ(p.terms.allocated_landed_costs, (std::vector<double>{0.69, 1.11}));
  EXPECT_EQ(p.items[0].quantity, 5);
  EXPECT_EQ(p.items[0].unit_cost, 2);
  EXPECT_EQ(p.items[0].sale_price, -1.0);
  EXPECT_EQ(p.items[1].quantity, 8);
  EXPECT_EQ(p.status, "partial");
  EXPECT_EQ(p.supplier_name, "Nouveau");
  // The batch stores NULL for a supplier id that is not a contact, while the purchase keeps the
  // typed name.
  EXPECT_EQ(text("SELECT supplier_id FROM inventory_batches WHERE product_id = 'p1'"), "∅|\n");
  const auto b1 = batches("p1");
  ASSERT_EQ(b1.size(), 1u);
  // Freight goes into the batch cost, 2 + 0.138 = 2.138, whereas the invoice line above keeps its
  // 2.
  EXPECT_NEAR(b1[0].unit_cost, 2 + 0.69 / 5, 1e-12);
  EXPECT_EQ(b1[0].buying_mode, "unit");
  EXPECT_EQ(batches("p2")[0].buying_mode, "box");
  EXPECT_EQ(real("SELECT price FROM products WHERE id = 'p1'"), 5);  // −1 changes nothing
  EXPECT_EQ(real("SELECT price FROM products WHERE id = 'p2'"), 4.5);
  EXPECT_EQ(text("SELECT expiry_date FROM inventory_batches WHERE product_id = 'p1'"), "2025-01-31|\n");
  // Without a request id nothing is recorded to recognise a repeat by, so posting the same input
  // again would make a second purchase.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_post_requests"), 0);
}

// The order asks for 10 × p1 at 2.50. The first delivery brings 6 and leaves it partial, the
// second brings the rest and closes it.
TEST_P(PurchaseTest, DeliveriesAgainstAnOrderFillItThenCloseIt) {
  add_order("approved");
  PurchasePostInput in;
  in.supplier_id = "s1";
  in.terms.purchase_order_id = "po1";
  in.lines = {{"p1", 5, 2, 0, 0, 0, std::nullopt, std::nullopt}, {"p1", 1, 2.6, 0, 0, 0, std::nullopt, std::nullopt}};
  in.total = 12.6;
  const auto first = post(in).purchase;
  EXPECT_EQ(text("SELECT status, closed_at FROM purchase_orders"), "partial|∅|\n");
  EXPECT_NEAR(real("SELECT received_quantity FROM purchase_order_lines"), 6, 1e-12);
  // Two lines of the same product are averaged by quantity: (5 × 2 + 1 × 2.6) / 6 = 2.1. The
  // variance is then 6 × (2.1 − 2.5) = −2.4, negative because the goods came cheaper than ordered.
  EXPECT_NEAR(real("SELECT last_received_unit_cost FROM purchase_order_lines"), 2.1, 1e-12);
  EXPECT_NEAR(real("SELECT price_variance FROM purchase_order_lines"), 6 * (2.1 - 2.5), 1e-9);
  // This brings the order to 10.00005, a hair above the 10 ordered. It is accepted and closes the
  // order, while the 0.001 excess in the refusal cases is not.
  in.lines = {{"p1", 4.00005, 2.5, 0, 0, 0, std::nullopt, std::nullopt}};
  in.total = 10.0001;
  const auto second = post(in).purchase;
  EXPECT_EQ(text("SELECT status FROM purchase_orders"), "closed|\n");
  EXPECT_EQ(text("SELECT closed_at FROM purchase_orders"), second.created_at + "|\n");
  EXPECT_TRUE(purchases::purchase_order_is_linked(db(), first.id));
  EXPECT_FALSE(purchases::purchase_order_is_linked(db(), "nope"));
  in.supplier_id = std::nullopt;
  // Nothing is left to receive either, but the closed status is what gets reported.
  EXPECT_EQ(error_text([&] { post(in); }), "Cette commande n'est pas ouverte à la réception");
}

TEST_P(PurchaseTest, LoadedPurchasesCarryTheirBalancePartsAndStatus) {
  PurchasePostInput in = example();
  in.terms.payment_method = "cheque";
  const auto p = post(in).purchase;
  // Written straight into its table, so amount_paid and the supplier's balance stay as posted and
  // TearDown still finds −33.55 on both sides.
  exec("INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) VALUES ('sp1', '" + p.id +
       "', 30)");
  auto loaded = db().run([&](db::Connection& c) { return purchases::purchase_load(c, p.id); });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->allocated_paid, 30);
  EXPECT_EQ(loaded->status, "partial");  // 53.55 − 20 − 30 = 3.55 still owed
  EXPECT_EQ(loaded->terms, p.terms);
  // The purchase was just loaded and matches what is stored; the payment allocated to it is enough
  // to refuse a correction.
  EXPECT_EQ(error_text([&] { db().run([&](db::Connection& c) { purchases::purchase_correction_guard(c, *loaded); }); }),
            "Cette facture a reçu un règlement ou un retour. Rechargez-la.");
  exec("UPDATE purchase_payment_allocations SET amount = 33.546");
  loaded = db().run([&](db::Connection& c) { return purchases::purchase_load(c, p.id); });
  EXPECT_EQ(loaded->status, "received");  // 0.004 left
  exec("DELETE FROM purchase_payment_allocations");
  // loaded still carries the allocation of 33.546 deleted just above. The guard goes by the stored
  // rows, so the changed note is what it reports.
  loaded->note = "changed";
  EXPECT_EQ(error_text([&] { db().run([&](db::Connection& c) { purchases::purchase_correction_guard(c, *loaded); }); }),
            "La facture a changé. Rechargez-la avant de corriger.");
  loaded->note = std::nullopt;
  // With the note put back the header matches again, and the quantity of 11 against the stored 10
  // is caught by the comparison of lines.
  loaded->items[0].quantity = 11;
  EXPECT_EQ(error_text([&] { db().run([&](db::Connection& c) { purchases::purchase_correction_guard(c, *loaded); }); }),
            "Les lignes de la facture ont changé. Rechargez-la.");
}

// A TEST_P body runs only for a suite that is instantiated, so each fixture class needs its own
// line here, the derived one included.
KR_BOTH_DIALECTS(PurchaseTest);
KR_BOTH_DIALECTS(PurchaseRefusalTest);

}  // namespace
}  // namespace kr::test
