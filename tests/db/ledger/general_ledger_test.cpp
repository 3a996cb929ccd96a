// The derived ledger over a small shop: each kind of business record gives
// its journal, every journal balances to the cent, the trial balance of a
// range is the sum of its parts, and a journal out of balance fails the
// whole report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/management_pack.h"
#include "db/ledger/manual_journals.h"
#include "db/ledger/other_month_sums.h"
#include "db/ledger/sale_month_sums.h"
#include "db/stock/stock_adjust.h"
#include "db/stock/stock_entry.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using ledger::GeneralLedgerReport;
using ledger::LedgerJournal;

constexpr const char* kDay1 = "2025-03-01";
constexpr const char* kDay2 = "2025-03-02";

class GeneralLedger : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("INSERT INTO cash_locations (id, kind, name) VALUES ('safe-main', 'safe', 'Coffre'), "
        "('bank-main', 'bank', 'Banque') ON CONFLICT (id) DO NOTHING");
    sql("INSERT INTO contacts (id, type, name) VALUES ('c1', 'client', 'Client Un'), ('s1', 'supplier', 'Grossiste')");
  }
  void sql(const std::string& text, const std::vector<db::Value>& params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(text), params); });
  }
  void sale(const std::string& id, const std::string& timestamp, const std::string& method, double total,
            double stamp, const std::string& items) {
    sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name, "
        "stamp_duty) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, 'Ana', {p7})",
        {id, timestamp, timestamp.substr(0, 10), items, total, method, stamp});
  }
  void purchase(const std::string& id, const std::string& day, double total, double paid, double items_total,
                const std::string& terms) {
    sql("INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, document_date, "
        "amount_paid, user_id, user_name) VALUES ({p1}, {p2}, 's1', 'Grossiste', {p3}, {p4}, {p5}, 'u1', 'Ana')",
        {id, day + "T08:00:00.000Z", total, day, paid});
    sql("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
        "VALUES ({p1}, 'p1', 'Pain', 10, {p2}, {p2})",
        {id, items_total});
    sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ({p1}, {p2})", {id, terms});
  }
  void expense(const std::string& id, const std::string& day, const std::string& category, double amount,
               const std::string& method, std::optional<std::string> reversal_of = std::nullopt) {
    sql("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name, "
        "reversal_of, reversal_reason) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, 'u1', 'Ana', {p7}, NULL)",
        {id, day + "T12:00:00.000Z", day, category, amount, method,
         reversal_of ? db::Value(*reversal_of) : db::Value(std::nullopt)});
  }

  // Sales by each method, a direct refund with stamp duty, a customer
  // return, an overpaid purchase, a purchase on account and its return, an
  // expense and its reversal, a salary paid from the safe, supplier and
  // customer payments and cash carried to the bank, over two days.
  void fixture_shop() {
    const std::string bread = R"({"id":"p1","name":"Pain","quantity":2,"price":60,"cost":30,"vatRate":20})";
    sale("s-cash", "2025-03-01T09:00:00.000Z", "cash", 120, 0, "[" + bread + "]");
    sale("s-card", "2025-03-01T10:00:00.000Z", "card", 50.5, 0.5,
         R"([{"id":"p2","name":"Thé","quantity":1,"price":50,"cost":20,"vatRate":19}])");
    sale("s-odd", "2025-03-01T11:00:00.000Z", "bank", 10.01,
         0, R"([{"id":"p3","name":"Sel","quantity":3,"price":3.3367,"cost":0.3333,"vatRate":19},
                {"id":"p4","name":"Clou","quantity":1,"price":0.0001,"cost":0,"vatRate":9}])");
    sale("s-credit", "2025-03-02T09:00:00.000Z", "credit", 33.33, 0,
         R"([{"id":"p1","name":"Pain","quantity":1,"price":33.33,"cost":10,"vatRate":7}])");
    sale("s-refund", "2025-03-02T10:00:00.000Z", "cash", -30.3, -0.3,
         R"([{"id":"p2","name":"Thé","quantity":-1,"price":30,"cost":12,"vatRate":19}])");
    sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
        "refund_method, register_id, total) VALUES ('r-1', 'RET-1', 's-cash', '2025-03-02T11:00:00.000Z', 'u1', "
        "'Ana', 'Rassis', 'cash', 'reg-1', 60)");
    sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
        "unit_amount, total) VALUES ('r-1', 1, 1, 'p1', 'Pain', 1, 60, 60)");
    purchase("pu-over", kDay1, 119, 150, 100, R"({"tax_rate":19,"payment_method":"cash","invoice_number":"F-9"})");
    purchase("pu-credit", kDay2, 238, 0, 200, R"({"tax_rate":19,"payment_method":"transfer"})");
    sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_id, supplier_name, total, user_name, "
        "source_purchase_id) VALUES ('pr-1', '2025-03-02T15:00:00.000Z', '', 's1', 'Grossiste', 59.5, 'Ana', "
        "'pu-credit')");
    expense("ex-1", kDay1, "Loyer", 45.5, "card");
    expense("expense-rev-1", kDay2, "Loyer", 45.5, "card", "ex-1");
    expense("ex-sal", kDay2, "Salaires", 800, "bank");
    sql("INSERT INTO employees (id, employee_number, name, employment_start, pay_basis, base_rate, created_at, "
        "updated_at) VALUES ('e1', 'E-1', 'Bob', '2025-01-01', 'monthly', 800, 'x', 'x')");
    sql("INSERT INTO staff_payments (id, kind, employee_id, employee_name, amount, location_id, expense_id, paid_at, "
        "paid_by, paid_by_name) VALUES ('sp-sal', 'salary', 'e1', 'Bob', 800, 'safe-main', 'ex-sal', "
        "'2025-03-02T17:00:00.000Z', 'u1', 'Ana')");
    sql("INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, user_name, business_date, "
        "timestamp) VALUES ('spay-1', 's1', 'Grossiste', 100, 'bank', 'Ana', '2025-03-02', '2025-03-02T16:00:00.000Z')");
    sql("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, source_id) VALUES "
        "('cm-pay', 'add', 20, '2025-03-02T12:00:00.000Z', 'u1', 'Ana', '2025-03-02', 'c1'), "
        "('cm-other', 'add', 7, '2025-03-02T12:30:00.000Z', 'u1', 'Ana', '2025-03-02', 's1')");
    sql("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) VALUES "
        "('t-1', 'safe-main', 'bank-main', 500, 'u1', 'Ana', '2025-03-02T18:00:00.000Z'), "
        "('t-2', 'bank-main', 'safe-main', 40, 'u1', 'Ana', '2025-03-02T18:30:00.000Z')");
  }

  GeneralLedgerReport ledger(const std::string& start, const std::string& end) {
    return ledger::build_general_ledger(db(), start, end);
  }
  static const LedgerJournal& find(const GeneralLedgerReport& r, const std::string& id) {
    for (const auto& j : r.journals)
      if (j.id == id) return j;
    static const LedgerJournal none;
    ADD_FAILURE() << "no journal " << id;
    return none;
  }
  // "account D amount" / "account C amount", one per line, in order.
  static std::vector<std::string> shape(const LedgerJournal& j) {
    std::vector<std::string> out;
    for (const auto& l : j.lines)
      out.push_back(l.accountCode + (l.debit > 0 ? " D " : " C ") + fmt_amount(l.debit > 0 ? l.debit : l.credit));
    return out;
  }
  static std::string fmt_amount(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }
  static std::map<std::string, double> balances(const GeneralLedgerReport& r) {
    std::map<std::string, double> out;
    for (const auto& row : r.trialBalance) out[row.accountCode] = row.balance;
    return out;
  }
};

TEST_P(GeneralLedger, EveryJournalOfTheShopBalancesAndRangesAddUp) {
  fixture_shop();
  const auto whole = ledger(std::string(ledger::kLedgerOrigin), kDay2);
  std::map<std::string, int> kinds;
  for (const auto& j : whole.journals) {
    double d = 0, c = 0;
    for (const auto& l : j.lines) {
      d += l.debit;
      c += l.credit;
      EXPECT_TRUE((l.debit > 0) != (l.credit > 0)) << j.id;
      EXPECT_EQ(std::round(l.debit * 100) / 100, l.debit) << j.id;
    }
    EXPECT_NEAR(d, c, 1e-9) << j.id;
    ++kinds[j.sourceKind];
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"cash_transfer", 2}, {"customer_payment", 1}, {"customer_return", 1},
                                                {"direct_refund", 1}, {"expense", 2}, {"expense_reversal", 1},
                                                {"purchase", 2}, {"purchase_return", 1}, {"sale", 4},
                                                {"supplier_payment", 1}}));
  EXPECT_TRUE(whole.balanced);
  EXPECT_EQ(whole.totalDebit, whole.totalCredit);
  // The same trial balance on either database.
  std::vector<std::string> tb;
  for (const auto& row : whole.trialBalance)
    tb.push_back(row.accountCode + " " + fmt_amount(row.debit) + " " + fmt_amount(row.credit));
  EXPECT_EQ(tb, (std::vector<std::string>{"101000 180.00 1540.30", "102000 606.01 185.50", "120000 33.33 20.00",
                                          "300000 342.00 141.00", "401000 190.50 238.00", "445600 57.00 9.50",
                                          "445700 14.79 31.76", "447000 0.30 0.50", "600000 91.00 42.00",
                                          "610000 845.50 45.50", "700000 0.00 181.58", "709000 75.21 0.00"}));
  EXPECT_EQ(whole.totalDebit, 2435.64);

  EXPECT_EQ(shape(find(whole, "gl-sale-s-card")),
            (std::vector<std::string>{"102000 D 50.50", "700000 C 42.02", "445700 C 7.98", "447000 C 0.50",
                                      "600000 D 20.00", "300000 C 20.00"}));
  EXPECT_EQ(shape(find(whole, "gl-sale-s-refund")),
            (std::vector<std::string>{"709000 D 25.21", "445700 D 4.79", "447000 D 0.30", "101000 C 30.30",
                                      "300000 D 12.00", "600000 C 12.00"}));
  EXPECT_EQ(shape(find(whole, "gl-purchase-pu-over")),
            (std::vector<std::string>{"300000 D 100.00", "445600 D 19.00", "101000 C 150.00", "401000 D 31.00"}));
  EXPECT_EQ(find(whole, "gl-purchase-pu-over").lines.back().label, "Avance fournisseur");
  EXPECT_EQ(find(whole, "gl-purchase-pu-over").reference, "F-9");
  EXPECT_EQ(shape(find(whole, "gl-purchase-pu-credit")),
            (std::vector<std::string>{"300000 D 200.00", "445600 D 38.00", "401000 C 238.00"}));
  EXPECT_EQ(shape(find(whole, "gl-preturn-pr-1")),
            (std::vector<std::string>{"401000 D 59.50", "300000 C 50.00", "445600 C 9.50"}));
  EXPECT_EQ(shape(find(whole, "gl-return-r-1")),
            (std::vector<std::string>{"709000 D 50.00", "445700 D 10.00", "101000 C 60.00", "300000 D 30.00",
                                      "600000 C 30.00"}));
  EXPECT_EQ(shape(find(whole, "gl-expense-ex-sal")), (std::vector<std::string>{"610000 D 800.00", "101000 C 800.00"}));
  EXPECT_EQ(shape(find(whole, "gl-cash-cm-pay")), (std::vector<std::string>{"101000 D 20.00", "120000 C 20.00"}));
  EXPECT_EQ(shape(find(whole, "gl-transfer-t-1")), (std::vector<std::string>{"102000 D 500.00", "101000 C 500.00"}));
  EXPECT_EQ(find(whole, "gl-transfer-t-1").lines[0].label, "Versement en banque");
  EXPECT_EQ(shape(find(whole, "gl-transfer-t-2")), (std::vector<std::string>{"101000 D 40.00", "102000 C 40.00"}));
  EXPECT_EQ(find(whole, "gl-transfer-t-2").lines[0].label, "Retrait bancaire");

  // The expense and its reversal cancel out; what customers owe is the sale
  // on account less the payment.
  const auto b = balances(whole);
  EXPECT_EQ(b.at("610000"), 800);
  EXPECT_NEAR(b.at("120000"), 13.33, 1e-9);

  // Per account, origin..D2 = origin..D1 + (D1+1)..D2.
  const auto first = balances(ledger(std::string(ledger::kLedgerOrigin), kDay1));
  const auto second = balances(ledger(kDay2, kDay2));
  for (const auto& [code, total] : b) {
    const double parts = (first.contains(code) ? first.at(code) : 0) + (second.contains(code) ? second.at(code) : 0);
    EXPECT_NEAR(total, parts, 0.001) << code;
  }
  // Journals come by date, then id.
  for (std::size_t i = 1; i < whole.journals.size(); ++i) {
    const auto& a = whole.journals[i - 1];
    const auto& z = whole.journals[i];
    EXPECT_TRUE(a.postingDate < z.postingDate || (a.postingDate == z.postingDate && a.id < z.id)) << z.id;
  }
}

TEST_P(GeneralLedger, ARangeReadsOnlyItsRecordsAndGivesWhatTheWholeBookGives) {
  fixture_shop();
  // A year before the range, the last moment of a day and a return in the
  // range of a sale long before it.
  const std::string tea = R"([{"id":"p2","name":"Thé","quantity":1,"price":40,"cost":15,"vatRate":19}])";
  sale("s-old", "2024-01-10T09:00:00.000Z", "card", 40, 0, tea);
  sale("s-late", "2025-03-02T23:59:59.999Z", "cash", 40, 0, tea);
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r-old', 'RET-2', 's-old', '2025-03-02T13:00:00.000Z', 'u1', "
      "'Ana', 'Abîmé', 'card', 'reg-1', 40)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('r-old', 1, 1, 'p2', 'Thé', 1, 40, 40)");
  // Each other kind of record on the edges of the days, and dated by the
  // column it falls back on: a customer's cash without a business day, a
  // delivery with an empty document date and one made by an older version
  // (its created_at a count of seconds: 2025-03-02T10:00:00Z), a supplier
  // payment without a business day, a return to a supplier with an empty
  // document date, a stock correction and cash carried to the bank on the
  // last moment of a day, and an expense the day after.
  sql("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, source_id) VALUES "
      "('cm-late', 'add', 11, '2025-03-02T23:59:59.999Z', 'u1', 'Ana', NULL, 'c1'), "
      "('cm-next', 'remove', 4, '2025-03-03T00:00:00.000Z', 'u1', 'Ana', NULL, 'c1'), "
      "('cm-by-day', 'add', 6, '2025-03-02T08:00:00.000Z', 'u1', 'Ana', '2025-03-01', 'c1')");
  sql("INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, user_name) "
      "VALUES ('pu-blank', '2025-03-01T23:59:59.999Z', 'Grossiste', 11.9, '', 0, 'Ana'), "
      "('pu-seconds', '1740909600', 'Grossiste', 23.8, NULL, 23.8, 'Ana')");
  sql("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) VALUES "
      "('pu-blank', 'p1', 'Pain', 1, 10, 10), ('pu-seconds', 'p1', 'Pain', 2, 10, 20)");
  sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ('pu-seconds', '{\"tax_rate\":19}')");
  sql("INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, user_name, business_date, "
      "timestamp) VALUES ('spay-late', 's1', 'Grossiste', 9, 'cash', 'Ana', NULL, '2025-03-01T23:59:59.999Z')");
  sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_id, supplier_name, total, user_name, "
      "source_purchase_id) VALUES ('pr-blank', '2025-03-01T22:00:00.000Z', '', 's1', 'Grossiste', 5.95, 'Ana', "
      "'pu-seconds')");
  sql("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, user_id, user_name, created_at, "
      "cost_value) VALUES ('adj-late', 'p1', 'Pain', -2, 'Casse', 'u1', 'Ana', '2025-03-01T23:59:59.999Z', 1.6)");
  sql("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) VALUES "
      "('t-late', 'safe-main', 'bank-main', 70, 'u1', 'Ana', '2025-03-02T23:59:59.999Z')");
  expense("ex-next", "2025-03-03", "Eau", 8, "cash");

  // A book closed far in the future reads every sale there is: the ranges
  // are cut from it here as a reader of the whole history would.
  const auto book = ledger::read_ledger_book(db(), ledger::kLedgerOrigin, "9999-12-31");
  const std::string origin(ledger::kLedgerOrigin);
  for (const auto& [start, end] : std::vector<std::pair<std::string, std::string>>{
           {kDay1, kDay1}, {kDay2, kDay2}, {kDay1, kDay2}, {origin, kDay1}, {origin, kDay2}, {"2024-01-10", "2024-01-10"},
           {"2025-03-03", "2025-12-31"}}) {
    const auto whole = ledger::ledger_report_of(book, start, end);
    const auto ranged = ledger(start, end);
    ASSERT_EQ(ranged.journals.size(), whole.journals.size()) << start << ".." << end;
    for (std::size_t i = 0; i < whole.journals.size(); ++i) {
      EXPECT_EQ(ranged.journals[i].id, whole.journals[i].id) << start << ".." << end;
      EXPECT_EQ(shape(ranged.journals[i]), shape(whole.journals[i])) << whole.journals[i].id;
    }
    EXPECT_EQ(ledger::write_general_ledger_json(ranged), ledger::write_general_ledger_json(whole))
        << start << ".." << end;
    // Summed without keeping the journals: the same trial balance.
    const auto summed = db().run([&](db::Connection& c) { return ledger::read_trial_balance(c, start, end); });
    EXPECT_EQ(ledger::write_general_ledger_json(summed), ledger::write_general_ledger_json(
                                                             ledger::ledger_report_of(book, start, end, false)))
        << start << ".." << end;
  }
  // Each record in its own day's range only, the fallbacks read as dates.
  for (const auto& [id, day] : std::vector<std::pair<std::string, std::string>>{
           {"gl-cash-cm-late", kDay2}, {"gl-cash-cm-next", "2025-03-03"}, {"gl-cash-cm-by-day", kDay1},
           {"gl-purchase-pu-blank", kDay1}, {"gl-purchase-pu-seconds", kDay2}, {"gl-spay-spay-late", kDay1},
           {"gl-preturn-pr-blank", kDay1}, {"gl-stock-adj-late", kDay1}, {"gl-transfer-t-late", kDay2},
           {"gl-expense-ex-next", "2025-03-03"}}) {
    for (const std::string other : {kDay1, kDay2, "2025-03-03"}) {
      const auto in = ledger(other, other);
      const bool found = std::any_of(in.journals.begin(), in.journals.end(),
                                     [&](const LedgerJournal& j) { return j.id == id; });
      EXPECT_EQ(found, other == day) << id << " in " << other;
    }
  }
  // The return to a supplier takes the VAT rate of the delivery it returns.
  EXPECT_EQ(shape(find(ledger(kDay1, kDay1), "gl-preturn-pr-blank")),
            (std::vector<std::string>{"401000 D 5.95", "300000 C 5.00", "445600 C 0.95"}));
  // The return of the old sale carries that sale's cost.
  EXPECT_EQ(shape(find(ledger(kDay2, kDay2), "gl-return-r-old")),
            (std::vector<std::string>{"709000 D 33.61", "445700 D 6.39", "102000 C 40.00", "300000 D 15.00",
                                      "600000 C 15.00"}));
}

TEST_P(GeneralLedger, SaleEdgesAndTheDateOfATimestamp) {
  const std::string item = R"([{"id":"p1","name":"Pain","quantity":1,"price":1,"cost":0,"vatRate":0}])";
  sale("tiny", "2024-03-31T10:00:00.000Z", "cash", 0.004, 0, item);
  sale("half-cent", "2024-03-31T10:00:01.000Z", "cash", 0.005, 0, item);
  sale("minus-half", "2024-03-31T10:00:02.000Z", "cash", -0.005, 0, item);
  sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method) VALUES "
      "('late', '2024-03-31T23:59:59.000Z', '2024-04-01', '[]', 10, 'card'), "
      "('blank', '', '2024-03-31', '[]', 10, 'card')");
  const auto r = ledger("2024-03-01", "2024-03-31");
  std::map<std::string, std::string> kinds;
  for (const auto& j : r.journals) kinds[j.sourceId] = j.sourceKind;
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {"half-cent", "sale"}, {"late", "sale"}, {"minus-half", "direct_refund"}}));
  // No VAT, no cost: the lines that carry nothing are gone, the rest renumbered.
  EXPECT_EQ(shape(find(r, "gl-sale-late")), (std::vector<std::string>{"102000 D 10.00", "700000 C 10.00"}));
  EXPECT_EQ(find(r, "gl-sale-late").lines[1].lineNo, 2u);
}

// Records at the edges of their recipes: what a line carries when a rate,
// a cost, a source or a name is missing.
TEST_P(GeneralLedger, RecordsAtTheEdgesOfTheirRecipes) {
  const std::string day = "2025-04-01";
  sale("s-untaxed", day + "T09:00:00.000Z", "cash", 10.5, 0.5,
       R"([{"id":"p1","name":"Pain","quantity":1,"price":10,"cost":0,"vatRate":0}])");
  sale("s-nothing", day + "T09:10:00.000Z", "card", 12, 2,
       R"([{"id":"p1","name":"Pain","quantity":0,"price":10,"cost":0,"vatRate":19}])");
  sale("s-sold", day + "T09:20:00.000Z", "cash", 119,
       0, R"([{"id":"p1","name":"Pain","quantity":1,"price":119,"cost":30,"vatRate":19}])");
  // A return of a line the sale never had, and one of a sale that is gone.
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r-odd', 'RET-2', 's-sold', '2025-04-01T10:00:00.000Z', 'u1', "
      "'Ana', 'Erreur', 'cash', 'reg-1', 10), ('r-gone', 'RET-3', 's-none', '2025-04-01T10:10:00.000Z', 'u1', 'Ana', "
      "'Erreur', 'cash', 'reg-1', 10)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('r-odd', 1, 1, 'p9', 'Autre', 1, 10, 10), ('r-gone', 1, 1, 'p1', 'Pain', 1, 10, 10)");
  const auto receipt = [&](const std::string& id, std::optional<std::string> supplier, double total, double paid,
                           double discount, double items_total, const std::string& terms) {
    sql("INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, discount, "
        "user_name) VALUES ({p1}, 'x', {p2}, {p3}, '2025-04-01', {p4}, {p5}, 'Ana')",
        {id, supplier ? db::Value(*supplier) : db::Value(std::nullopt), total, paid, discount});
    sql("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
        "VALUES ({p1}, 'p1', 'Pain', 1, {p2}, {p2})",
        {id, items_total});
    sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ({p1}, {p2})", {id, terms});
  };
  receipt("pu-anon", std::nullopt, 50, 50, 0, 50, R"({"tax_rate":0,"payment_method":"credit"})");
  receipt("pu-blank", "", 10, 0, 80, 50, R"({"tax_rate":19,"payment_method":"cash"})");
  sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_name, total, user_name) VALUES "
      "('pr-free', 'x', '2025-04-01', 'Grossiste', 40, 'Ana')");
  // Paid back by the supplier there and then, 15 of it by transfer.
  sql("INSERT INTO purchase_refund_details (return_id, amount, method) VALUES ('pr-free', 15, 'transfer')");

  // Movements an expense and a sale put on account write and book, whose
  // sources are also the ids of customers: nothing more is booked of them.
  expense("expense-twin", day, "Loyer", 30, "cash");
  sql("INSERT INTO contacts (id, type, name) VALUES ('expense-twin', 'client', 'Homonyme'), "
      "('s-twin', 'client', 'Homonyme 2')");
  sql("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, source_id) VALUES "
      "('cash-expense-twin', 'remove', 30, '2025-04-01T12:00:00.000Z', 'u1', 'Ana', '2025-04-01', 'expense-twin'), "
      "('cash-on-account-s-twin', 'remove', 15, '2025-04-01T12:10:00.000Z', 'u1', 'Ana', '2025-04-01', 's-twin'), "
      "('cash-on-account-paid-s-twin', 'add', 5, '2025-04-01T12:20:00.000Z', 'u1', 'Ana', '2025-04-01', 's-twin')");

  const auto r = ledger(day, day);
  EXPECT_TRUE(r.balanced);
  std::map<std::string, std::string> described;
  for (const auto& j : r.journals) described[j.id] = j.description;
  EXPECT_FALSE(described.contains("gl-return-r-gone"));
  EXPECT_FALSE(described.contains("gl-cash-cash-expense-twin"));
  EXPECT_FALSE(described.contains("gl-cash-cash-on-account-s-twin"));
  // What the customer paid at once when the sale went on account is theirs.
  EXPECT_EQ(described.at("gl-cash-cash-on-account-paid-s-twin"), "Règlement client");
  struct Case {
    const char* journal;
    std::vector<std::string> lines;
  } cases[] = {
      // No VAT line at rate 0: the sale less its duty is revenue.
      {"gl-sale-s-untaxed", {"101000 D 10.50", "700000 C 10.00", "447000 C 0.50"}},
      // Items worth nothing carry no VAT either.
      {"gl-sale-s-nothing", {"102000 D 12.00", "700000 C 10.00", "447000 C 2.00"}},
      {"gl-return-r-odd", {"709000 D 10.00", "101000 C 10.00"}},
      // Settled on account of the terms' "credit": the bank, not customers.
      {"gl-purchase-pu-anon", {"300000 D 50.00", "102000 C 50.00"}},
      // A discount above the items leaves no VAT to deduct.
      {"gl-purchase-pu-blank", {"300000 D 10.00", "401000 C 10.00"}},
      // The bank takes the refund, and the supplier's account owes it again.
      {"gl-preturn-pr-free", {"401000 D 40.00", "300000 C 40.00", "102000 D 15.00", "401000 C 15.00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(find(r, c.journal)), c.lines) << c.journal;
  EXPECT_EQ(described.at("gl-purchase-pu-anon"), "Achat fournisseur");
  EXPECT_EQ(described.at("gl-purchase-pu-blank"), "");

  // A line on an account the chart does not hold: its journal balances, the
  // trial balance leaves it out and so does not balance.
  ledger::LedgerBook book;
  book.chart = ledger::load_gl_accounts(db());
  book.journals.push_back({"gl-manual-a", day, "manual", "gl-manual-a", "OD-1", "Hors plan", "Ana",
                           {{1, "610000", "", "a", 10, 0}, {2, "999999", "", "b", 0, 10}}});
  const auto partial = ledger::ledger_report_of(book, day, day);
  ASSERT_EQ(partial.trialBalance.size(), 1u);
  EXPECT_EQ(partial.trialBalance[0].accountCode, "610000");
  EXPECT_EQ(partial.totalDebit, 10);
  EXPECT_EQ(partial.totalCredit, 0);
  EXPECT_FALSE(partial.balanced);
}

TEST_P(GeneralLedger, RangesThatCannotBeRead) {
  struct Case {
    const char *start, *end, *error;
  } cases[] = {
      {"2024-02-30", "2024-03-01", "Date comptable de début invalide"},
      {"2024-2-01", "2024-03-01", "Date comptable de début invalide"},
      {"2024-02-01", "2024-03-01 ", "Date comptable de fin invalide"},
      {"2024-03-02", "2024-03-01", "La fin de période comptable précède son début"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { ledger(c.start, c.end); }), c.error) << c.start;
  const auto empty = ledger("2024-03-01", "2024-03-01");
  EXPECT_TRUE(empty.journals.empty());
  EXPECT_TRUE(empty.trialBalance.empty());
  EXPECT_TRUE(empty.balanced);
}

// A month's kept sums and the windows around them are read through SQL
// bounds: on a PostgreSQL database of a language's collation, every text of
// the month lies inside its own window and none in the one after it.
TEST_P(GeneralLedger, AMonthsWindowHoldsItsTextsUnderAnyCollation) {
  if (sqlite()) GTEST_SKIP();
  if (count("SELECT COUNT(*) FROM pg_collation WHERE collname = 'und-x-icu'") == 0) GTEST_SKIP();
  for (const std::string m : {"2026-01", "2026-09", "2026-10", "2026-12"}) {
    for (const std::string text : {m + "-01", m + "-15T10:00:00.000Z", m + "-31T23:59:59.999Z"}) {
      const auto within = [&](const std::string& from, const std::string& before) {
        return db().run([&](db::Connection& c) {
          return c.one("SELECT $1::text >= $2::text COLLATE \"und-x-icu\" AND $1::text < $3::text COLLATE \"und-x-icu\"",
                       {text, from, before}, [](const db::Row& r) { return r.boolean(0); });
        });
      };
      EXPECT_TRUE(within(m, ledger::month_end(m))) << text;
      EXPECT_FALSE(within(ledger::month_end(m), ledger::next_month(m))) << text;
    }
  }
}

TEST_P(GeneralLedger, AJournalOutOfBalanceFailsTheReport) {
  fixture_shop();
  // Written past the checks, as a damaged or foreign database might hold it.
  sql("INSERT INTO gl_manual_journals (id, posting_date, reference, description, created_at, created_by, "
      "created_by_name) VALUES ('gl-manual-x', '2025-03-02', 'OD-7', 'Erreur', 'x', 'u1', 'Ana')");
  sql("INSERT INTO gl_manual_journal_lines (journal_id, line_no, account_code, label, debit, credit) VALUES "
      "('gl-manual-x', 1, '610000', 'a', 10.01, 0), ('gl-manual-x', 2, '101000', 'b', 0, 10)");
  EXPECT_EQ(error_of([&] { ledger(std::string(ledger::kLedgerOrigin), kDay2); }), "Écriture déséquilibrée: OD-7");
  EXPECT_EQ(error_of([&] { ledger(kDay2, kDay2); }), "Écriture déséquilibrée: OD-7");
  EXPECT_EQ(error_of([&] { ledger::build_financial_statements(db(), kDay1, kDay1, kDay1, kDay2); }),
            "Écriture déséquilibrée: OD-7");
  EXPECT_EQ(error_of([&] { ledger::build_management_pack(db(), kDay2, kDay2, "x"); }), "Écriture déséquilibrée: OD-7");
  EXPECT_TRUE(ledger(kDay1, kDay1).balanced);
}

TEST_P(GeneralLedger, StatementsOfTheShopBalanceAndReconcile) {
  fixture_shop();
  const auto s = ledger::build_financial_statements(db(), kDay2, kDay2, kDay1, kDay1);
  EXPECT_TRUE(s.balanceSheet.balanced);
  EXPECT_TRUE(s.balanceSheet.comparativeBalanced);
  EXPECT_TRUE(s.cashFlow.reconciled);
  EXPECT_TRUE(s.cashFlow.comparativeReconciled);
  EXPECT_EQ(s.cashFlow.openingCash, s.cashFlow.comparativeClosingCash);
  EXPECT_EQ(s.cashFlow.comparativeOpeningCash, 0);
  ASSERT_FALSE(s.balanceSheet.equity.empty());
  EXPECT_EQ(s.balanceSheet.equity.back().key, "current-result");
  EXPECT_NEAR(s.balanceSheet.equity.back().comparativeAmount, s.profitLoss.comparativeNetProfit, 0.001);
  EXPECT_EQ(s.balanceSheet.assets.front().label, "101000 — Caisse");
  ASSERT_FALSE(s.profitLoss.revenue.empty());
  const auto& sales_line = s.profitLoss.revenue.front();
  EXPECT_EQ(sales_line.key, "700000");
  EXPECT_EQ(sales_line.currentJournalIds, (std::vector<std::string>{"gl-sale-s-credit"}));
  EXPECT_EQ(sales_line.comparativeJournalIds,
            (std::vector<std::string>{"gl-sale-s-card", "gl-sale-s-cash", "gl-sale-s-odd"}));
  // The result to date is made of every journal on a revenue or expense account.
  EXPECT_EQ(s.balanceSheet.equity.back().comparativeJournalIds,
            (std::vector<std::string>{"gl-expense-ex-1", "gl-sale-s-card", "gl-sale-s-cash", "gl-sale-s-odd"}));

  std::map<std::string, std::pair<double, double>> flows;
  for (const auto& a : s.cashFlow.activities) flows[a.key] = {a.currentAmount, a.comparativeAmount};
  // Day 1: three sales in (120 + 50.50 + 10.01), the overpaid purchase out,
  // the rent out. Day 2: the refunds, the customer's payment, the supplier
  // paid; salary from the safe; the deposit and withdrawal move no cash.
  EXPECT_NEAR(flows.at("customers").second, 180.51, 1e-9);
  EXPECT_NEAR(flows.at("customers").first, -30.3 - 60 + 20, 1e-9);
  EXPECT_NEAR(flows.at("suppliers").second, -150, 1e-9);
  EXPECT_NEAR(flows.at("suppliers").first, -100, 1e-9);
  EXPECT_NEAR(flows.at("overheads").second, -45.5, 1e-9);
  EXPECT_NEAR(flows.at("overheads").first, 45.5 - 800, 1e-9);
  EXPECT_FALSE(flows.contains("other-operating"));
  EXPECT_EQ(s.currentJournals.size(), ledger(kDay2, kDay2).journals.size());

  // A range from the origin opens with no cash.
  const auto from_origin = ledger::build_financial_statements(db(), "0001-01-01", kDay2, kDay1, kDay2);
  EXPECT_EQ(from_origin.cashFlow.openingCash, 0);
  EXPECT_TRUE(from_origin.cashFlow.reconciled);
  EXPECT_TRUE(from_origin.cashFlow.comparativeReconciled);
}

// The statements against the ledgers they are made of, over ranges that
// touch, overlap, lie apart, start at the origin or hold nothing, with a
// history before them: each amount is the range's (or the position's at the
// range's end) and each line names the range's journals on its accounts.
// The ledgers derive every sale; the statements (and the position a trial
// balance from the origin gives) take the past months' sales from their kept
// sums, so the same comparison runs on the first reports
// (which keep the months), on kept months, and after sales of kept months
// are added, changed and deleted.
TEST_P(GeneralLedger, StatementsAreTheLedgersOfTheirRanges) {
  fixture_shop();
  const std::string tea = R"([{"id":"p2","name":"Thé","quantity":1,"price":40,"cost":15,"vatRate":19}])";
  sale("s-2023", "2023-06-10T09:00:00.000Z", "cash", 40, 0, tea);
  sale("s-2024", "2024-01-10T09:00:00.000Z", "credit", 40, 0, tea);
  sale("s-2024b", "2024-12-31T23:59:59.999Z", "card", 40, 0, tea);
  // A day that is no date: its month is derived every time.
  sale("s-odd-day", "2024-07-0ZT09:00:00.000Z", "cash", 40, 0, tea);
  expense("ex-2024", "2024-05-05", "Loyer", 30, "cash");
  ledger::post_manual_journal(
      db(), {"2023-02-01", "OD-CAP", "Apport", {{"101000", "a", 1000, 0}, {"890000", "b", 0, 1000}}}, "u1", "Ana", "x");
  // Every other kind of record in the history, its months kept as the sales'.
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r-2023', 'RET-9', 's-2023', '2023-06-12T10:00:00.000Z', 'u1', "
      "'Ana', 'Abîmé', 'cash', 'reg-1', 20)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('r-2023', 1, 1, 'p2', 'Thé', 0.5, 40, 20)");
  purchase("pu-2023", "2023-06-05", 238, 0, 200, R"({"tax_rate":19,"payment_method":"cash"})");
  sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_id, supplier_name, total, user_name, "
      "source_purchase_id) VALUES ('pr-2023', '2023-06-07T15:00:00.000Z', '2023-06-07', 's1', 'Grossiste', 50, "
      "'Ana', 'pu-2023')");
  sql("INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, user_name, business_date, "
      "timestamp) VALUES ('spay-2024', 's1', 'Grossiste', 80, 'cash', 'Ana', '2024-01-15', '2024-01-15T16:00:00.000Z')");
  sql("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, source_id) VALUES "
      "('cm-2023', 'add', 25, '2023-06-15T12:00:00.000Z', 'u1', 'Ana', '2023-06-15', 'c1')");
  sql("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) VALUES "
      "('t-2024', 'safe-main', 'bank-main', 300, 'u1', 'Ana', '2024-01-20T18:00:00.000Z')");
  sql("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, user_id, user_name, created_at, "
      "cost_value) VALUES ('adj-2024', 'p1', 'Pain', 3, 'Retrouvé', 'u1', 'Ana', '2024-01-21T10:00:00.000Z', 2.4)");
  const std::string origin(ledger::kLedgerOrigin);
  const auto chart = ledger::load_gl_accounts(db());
  const auto amount = [](const GeneralLedgerReport& r, const ledger::GlAccount& a) {
    const double b = balances(r).contains(a.code) ? balances(r).at(a.code) : 0;
    const bool credit = a.accountType == "equity" || a.accountType == "revenue" || a.accountType == "liability";
    return (credit ? -b : b) + 0.0;  // no negative zero
  };
  const auto touching = [](const GeneralLedgerReport& r, const std::function<bool(const std::string&)>& on) {
    std::vector<std::string> ids;
    for (const auto& j : r.journals)
      if (std::any_of(j.lines.begin(), j.lines.end(), [&](const auto& l) { return on(l.accountCode); }))
        ids.push_back(j.id);
    return ids;
  };
  // The lines of one kind of account: amounts from X and Y, journals from the ranges' own ledgers.
  const auto lines = [&](const char* type, const GeneralLedgerReport& x, const GeneralLedgerReport& y,
                         const GeneralLedgerReport& xr, const GeneralLedgerReport& yr) {
    std::vector<std::string> out;
    for (const auto& a : chart) {
      if (a.accountType != type) continue;
      const double now = amount(x, a), then = amount(y, a);
      if (std::fabs(now) < 0.005 && std::fabs(then) < 0.005) continue;
      const auto on = [&](const std::string& code) { return code == a.code; };
      out.push_back(a.code + " " + fmt_amount(now) + " " + fmt_amount(then) + " " +
                    ::testing::PrintToString(touching(xr, on)) + ::testing::PrintToString(touching(yr, on)));
    }
    return out;
  };
  const auto shown = [](const std::vector<ledger::StatementLine>& ls) {
    std::vector<std::string> out;
    for (const auto& l : ls)
      if (l.key != "current-result")
        out.push_back(l.key + " " + fmt_amount(l.currentAmount) + " " + fmt_amount(l.comparativeAmount) + " " +
                      ::testing::PrintToString(l.currentJournalIds.strings()) +
                      ::testing::PrintToString(l.comparativeJournalIds.strings()));
    return out;
  };
  const auto cash = [&](const std::string& start) {
    return start == origin ? 0.0 : [&] {
      const auto b = balances(ledger(origin, ledger::parse_accounting_date(start)));
      return (b.contains("101000") ? b.at("101000") : 0) + (b.contains("102000") ? b.at("102000") : 0);
    }();
  };
  struct Case {
    std::string start, end, comparative_start, comparative_end;
  } cases[] = {
      {kDay2, kDay2, kDay1, kDay1},                      // touching
      {kDay1, kDay2, "2024-01-01", "2024-12-31"},        // a year of history apart
      {"2024-01-10", kDay1, kDay1, kDay2},               // overlapping
      {origin, kDay1, kDay2, kDay2},                     // from the origin
      {"2023-01-01", "2023-12-31", "2025-01-01", kDay2}, // the comparative range after the current one
      {"2025-03-03", "2025-12-31", "2023-06-10", "2023-06-10"},  // nothing in the current range
  };
  const auto compare = [&](const char* when) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(when) + ": " + k.start + ".." + k.end + " / " + k.comparative_start + ".." +
                   k.comparative_end);
      const auto s = ledger::build_financial_statements(db(), k.start, k.end, k.comparative_start, k.comparative_end);
      const auto a = ledger(k.start, k.end), b = ledger(k.comparative_start, k.comparative_end);
      const auto c = ledger(origin, k.end), d = ledger(origin, k.comparative_end);
      EXPECT_EQ(shown(s.profitLoss.revenue), lines("revenue", a, b, a, b));
      EXPECT_EQ(shown(s.profitLoss.expenses), lines("expense", a, b, a, b));
      EXPECT_EQ(shown(s.balanceSheet.assets), lines("asset", c, d, a, b));
      EXPECT_EQ(shown(s.balanceSheet.liabilities), lines("liability", c, d, a, b));
      EXPECT_EQ(shown(s.balanceSheet.equity), lines("equity", c, d, a, b));
      const auto result = [&](const std::string& code) {
        for (const auto& x : chart)
          if (x.code == code) return x.accountType == "revenue" || x.accountType == "expense";
        return false;
      };
      const auto& last = s.balanceSheet.equity.back();
      ASSERT_EQ(last.key, "current-result");
      EXPECT_EQ(last.currentJournalIds, touching(a, result));
      EXPECT_EQ(last.comparativeJournalIds, touching(b, result));
      EXPECT_TRUE(s.balanceSheet.balanced);
      EXPECT_TRUE(s.balanceSheet.comparativeBalanced);
      EXPECT_NEAR(s.cashFlow.openingCash, cash(k.start), 0.001);
      EXPECT_NEAR(s.cashFlow.comparativeOpeningCash, cash(k.comparative_start), 0.001);
      EXPECT_TRUE(s.cashFlow.reconciled);
      EXPECT_TRUE(s.cashFlow.comparativeReconciled);
      EXPECT_EQ(json::to_json_text(s.currentJournals), json::to_json_text(a.journals));
      EXPECT_EQ(json::to_json_text(s.comparativeJournals), json::to_json_text(b.journals));
      // The position at the range's end that the management pack reads.
      const auto position = db().run([&](db::Connection& x) { return ledger::read_trial_balance(x, origin, k.end); });
      EXPECT_EQ(json::to_json_text(position.trialBalance), json::to_json_text(c.trialBalance));
      EXPECT_EQ(position.totalDebit, c.totalDebit);
      EXPECT_EQ(position.totalCredit, c.totalCredit);
    }
  };
  const auto kept = [&](const std::string& month) {
    return count("SELECT COUNT(*) FROM ledger_sale_months WHERE month = '" + month + "' AND sums <> '-'");
  };
  compare("first reports");
  EXPECT_EQ(kept("2023-06"), 1);
  EXPECT_EQ(kept("2024-01"), 1);
  EXPECT_EQ(kept("2024-07"), 0);
  compare("months kept");
  // A write that leaves a sale's journal as it was keeps its month.
  sql("UPDATE sales SET cashier_name = 'Bob' WHERE id = 's-2023'");
  EXPECT_EQ(kept("2023-06"), 1);
  sale("s-2023-late", "2023-06-20T09:00:00.000Z", "card", 12.34, 0, tea);
  sql("UPDATE sales SET total = 44.44 WHERE id = 's-2024'");
  sql("DELETE FROM sales WHERE id = 's-2024b'");
  EXPECT_EQ(kept("2023-06"), 0);
  EXPECT_EQ(kept("2024-01"), 0);
  EXPECT_EQ(kept("2024-12"), 0);
  compare("kept months written to");
  compare("kept again");

  // Each write that changes another record's journal, to the record or to
  // what its journal is made of, forgets the month it lies in; writes that
  // change none keep it.
  const auto kept_other = [&](const std::string& month) {
    return count("SELECT COUNT(*) FROM ledger_other_months WHERE month = '" + month + "' AND sums <> '-'");
  };
  struct Write {
    const char* month;
    const char* sql;
    bool forgets;
  } writes[] = {
      {"2023-06", "INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, "
                  "quantity, unit_amount, total) VALUES ('r-2023', 2, 1, 'p2', 'Thé', 0.25, 40, 10)", true},
      {"2023-06", "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, "
                  "reason, refund_method, register_id, total) VALUES ('r-2023b', 'RET-10', 's-2023', "
                  "'2023-06-13T10:00:00.000Z', 'u1', 'Ana', 'Abîmé', 'card', 'reg-1', 0)", true},
      {"2023-06", "UPDATE sales SET items_json = '[]' WHERE id = 's-2023'", true},
      {"2023-06", "INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) VALUES "
                  "('pu-2023', 'p2', 'Thé', 1, 20, 20)", true},
      {"2023-06", "UPDATE purchase_invoice_terms SET payload = '{\"tax_rate\":7}' WHERE purchase_id = 'pu-2023'", true},
      {"2023-06", "UPDATE purchase_returns SET total = 40 WHERE id = 'pr-2023'", true},
      {"2023-06", "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, source_id) "
                  "VALUES ('cm-2023b', 'add', 5, '2023-06-16T12:00:00.000Z', 'u1', 'Ana', NULL, 'c1')", true},
      {"2023-06", "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, source_id) "
                  "VALUES ('cm-sale', 'sale', 40, '2023-06-16T12:00:00.000Z', 'u1', 'Ana', '2023-06-16', 's-2023')", false},
      {"2023-06", "UPDATE contacts SET balance = -25 WHERE id = 'c1'", false},
      {"2023-06", "UPDATE contacts SET type = 'supplier' WHERE id = 'c1'", true},
      {"2024-05", "INSERT INTO staff_payments (id, kind, employee_id, employee_name, amount, location_id, expense_id, "
                  "paid_at, paid_by, paid_by_name) VALUES ('sp-2024', 'salary', 'e1', 'Bob', 30, 'safe-main', 'ex-2024', "
                  "'2024-05-05T17:00:00.000Z', 'u1', 'Ana')", true},
      {"2024-05", "UPDATE expenses SET amount = 31 WHERE id = 'ex-2024'", true},
      {"2024-01", "UPDATE supplier_payments SET method = 'bank' WHERE id = 'spay-2024'", true},
      {"2024-01", "INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, "
                  "occurred_at) VALUES ('t-2024b', 'bank-main', 'safe-main', 30, 'u1', 'Ana', '2024-01-22T18:00:00.000Z')",
       true},
      {"2024-01", "DELETE FROM stock_adjustments WHERE id = 'adj-2024'", true},
      // A drawer's shift is set against the one before it: a shift forgets
      // its month and every later one, what its drawer holds or when it
      // opened does, its takings do not.
      {"2024-01", "INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                  "opened_at, status, opening_float, closing_balance) VALUES ('sh-2023', 'reg-1', '2023-06-20', "
                  "'u1', 'Ana', '2023-06-20T08:00:00.000Z', 'closed', 50, 50)", true},
      {"2024-05", "UPDATE shifts SET closing_balance = 80 WHERE id = 'sh-2023'", true},
      {"2024-05", "UPDATE shifts SET total_sales = 3 WHERE id = 'sh-2023'", false},
      {"2024-01", "UPDATE cash_locations SET name = 'Banque centrale' WHERE id = 'bank-main'", false},
      {"2024-01", "UPDATE cash_locations SET kind = 'safe' WHERE id = 'bank-main'", true},
  };
  for (const auto& w : writes) {
    ledger::keep_other_months(db(), "2025-01");
    ASSERT_EQ(kept_other(w.month), 1) << w.sql;
    sql(w.sql);
    EXPECT_EQ(kept_other(w.month), w.forgets ? 0 : 1) << w.sql;
  }
  compare("other records written to");
  // Sums kept by another way of deriving a sale's journal are kept again;
  // sums that do not read are passed over.
  sql("UPDATE ledger_sale_months SET recipe = 0, sums = '700000 0x1p+10 0x0p+0\n' WHERE month = '2023-06'");
  sql("UPDATE ledger_sale_months SET sums = '700000 x' WHERE month = '2024-01'");
  compare("sums of another recipe or unreadable");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_sale_months WHERE month = '2023-06' AND recipe = " +
                  std::to_string(ledger::kSaleJournalRecipe)),
            1);
  if (db().dialect() == db::Dialect::Postgres) {
    // Rows copied in as a replica (a joining PC's merge) skip the other
    // triggers, not these.
    db().run([&](db::Connection& c) {
      db::Transaction tx(c);
      c.batch("SET LOCAL session_replication_role = replica");
      c.execute("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
                "('s-merged', '2023-06-21T09:00:00.000Z', '[]', 5, 'cash')");
      tx.commit();
    });
    EXPECT_EQ(kept("2023-06"), 0);
    ledger::keep_other_months(db(), "2025-01");
    db().run([&](db::Connection& c) {
      db::Transaction tx(c);
      c.batch("SET LOCAL session_replication_role = replica");
      c.execute("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, "
                "user_name) VALUES ('ex-merged', '2024-05-09T12:00:00.000Z', '2024-05-09', 'Eau', 4, 'cash', 'u1', "
                "'Ana')");
      tx.commit();
    });
    EXPECT_EQ(kept_other("2024-05"), 0);
    compare("rows merged in");
    sql("DELETE FROM sales WHERE id = 's-merged'");

    // A vacuum or an analyze of the sales (another connection's lock of the
    // same mode stands in for it) does not keep the months from being kept.
    auto other = connect();
    other->batch("BEGIN; LOCK TABLE sales IN SHARE UPDATE EXCLUSIVE MODE");
    compare("sales being vacuumed");
    EXPECT_EQ(kept("2023-06"), 1);
    other->batch("ROLLBACK");

    // A sale written before the months are kept and committed after: the
    // month is not kept without it.
    sql("DELETE FROM ledger_sale_months WHERE month = '2023-06'");
    other->batch("BEGIN");
    other->execute("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
                   "('s-late-commit', '2023-06-23T09:00:00.000Z', '[]', 7, 'cash')");
    ledger::keep_sale_months(db(), "2025-01");
    other->batch("COMMIT");
    compare("a sale committed while the months were kept");
    sql("DELETE FROM sales WHERE id = 's-late-commit'");
  }
}

TEST_P(GeneralLedger, StatementsOfAnEmptyLedgerAndTheirRefusals) {
  const auto s = ledger::build_financial_statements(db(), kDay1, kDay1, kDay1, kDay1);
  EXPECT_TRUE(s.profitLoss.revenue.empty());
  EXPECT_TRUE(s.balanceSheet.equity.empty());
  EXPECT_TRUE(s.cashFlow.activities.empty());
  EXPECT_TRUE(s.balanceSheet.balanced);
  EXPECT_TRUE(s.cashFlow.reconciled);
  EXPECT_EQ(error_of([&] { ledger::build_financial_statements(db(), kDay2, kDay1, "x", kDay1); }),
            "La fin de période comptable précède son début");
  EXPECT_EQ(error_of([&] { ledger::build_financial_statements(db(), kDay1, kDay1, "2025-02-29", kDay1); }),
            "Date comptable de début invalide");
  EXPECT_EQ(ledger::parse_accounting_date("2025-01-01"), "2024-12-31");
  EXPECT_EQ(error_of([&] { ledger::parse_accounting_date("2025-13-01"); }), "Date comptable invalide");

  // A manual journal moving cash against capital is financing; one moving
  // cash between the till and the bank is no flow at all.
  const auto post = [&](const char* ref, std::vector<ledger::GlManualLineDraft> lines) {
    ledger::post_manual_journal(db(), {kDay1, ref, "Opération", std::move(lines)}, "u1", "Ana", "x");
  };
  post("OD-1", {{"101000", "a", 300, 0}, {"890000", "b", 0, 300}});
  post("OD-2", {{"102000", "a", 100, 0}, {"101000", "b", 0, 100}});
  const auto t = ledger::build_financial_statements(db(), kDay1, kDay1, kDay1, kDay1);
  ASSERT_EQ(t.cashFlow.activities.size(), 1u);
  EXPECT_EQ(t.cashFlow.activities[0].key, "financing");
  EXPECT_EQ(t.cashFlow.activities[0].currentAmount, 300);
  EXPECT_TRUE(t.cashFlow.reconciled);
  EXPECT_TRUE(t.balanceSheet.balanced);

  // Cash spent on a fixed asset is investing, even beside the supplier's
  // account; an account whose amounts stay below half a cent shows no line.
  sql("INSERT INTO gl_accounts (code, name, account_type) VALUES ('218000', 'Matériel', 'asset')");
  post("OD-3", {{"218000", "a", 120, 0}, {"401000", "b", 20, 0}, {"102000", "c", 0, 140}});
  post("OD-4", {{"610000", "a", 5.003, 0}, {"101000", "b", 0, 5}, {"709000", "c", 0, 0.003}});
  const auto u = ledger::build_financial_statements(db(), kDay1, kDay1, kDay1, kDay1);
  std::map<std::string, double> flows;
  for (const auto& a : u.cashFlow.activities) flows[a.key] = a.currentAmount;
  EXPECT_EQ(flows, (std::map<std::string, double>{{"financing", 300}, {"investing", -140}, {"other-operating", -5}}));
  for (const auto& line : u.profitLoss.revenue) EXPECT_NE(line.key, "709000");
  EXPECT_TRUE(u.cashFlow.reconciled);
  EXPECT_TRUE(u.balanceSheet.balanced);

  sql("INSERT INTO gl_manual_journals (id, posting_date, reference, description, created_at, created_by, "
      "created_by_name) VALUES ('gl-manual-x', '2025-02-01', 'OD-9', 'Erreur', 'x', 'u1', 'Ana')");
  sql("INSERT INTO gl_manual_journal_lines (journal_id, line_no, account_code, label, debit, credit) VALUES "
      "('gl-manual-x', 1, '610000', 'a', 10.01, 0), ('gl-manual-x', 2, '101000', 'b', 0, 10)");
  EXPECT_EQ(error_of([&] { ledger::build_financial_statements(db(), kDay1, kDay1, kDay1, kDay1); }),
            "Écriture déséquilibrée: OD-9");
}

TEST_P(GeneralLedger, PackAgesCustomersAgainstTheLedger) {
  fixture_shop();
  // The customer bought 33.33 on account and paid 20 in cash.
  sql("UPDATE sales SET client_id = 'c1' WHERE id = 's-credit'");
  sql("UPDATE contacts SET balance = -13.33 WHERE id = 'c1'");
  const auto pack = ledger::build_management_pack(db(), kDay2, "2025-04-01", "2025-03-02T20:00:00.000Z");
  const auto& customers = pack.customerAging;
  EXPECT_EQ(customers.accountCode, "120000");
  EXPECT_EQ(customers.ledgerBalance, 13.33);
  EXPECT_TRUE(customers.reconciled) << customers.difference;
  ASSERT_EQ(customers.parties.size(), 1u);
  ASSERT_EQ(customers.parties[0].documents.size(), 1u);
  const auto& doc = customers.parties[0].documents[0];
  EXPECT_EQ(doc.id, "s-credit");
  EXPECT_EQ(doc.originalAmount, 33.33);
  EXPECT_EQ(doc.outstanding, 13.33);
  EXPECT_EQ(doc.bucket, "current");
  EXPECT_EQ(pack.supplierAging.ledgerBalance, 47.5);
  const auto tb = balances(ledger(std::string(ledger::kLedgerOrigin), kDay2));
  EXPECT_EQ(pack.stockValuation.ledgerBalance, tb.at("300000"));
  EXPECT_TRUE(pack.commitments.lines.empty());
  EXPECT_EQ(pack.commitments.semantics,
            "Échéances récurrentes impayées générées jusqu’au 2025-04-01; les paiements annulés sont de nouveau dus.");

  // A balance no document explains is an opening balance over 90 days, and
  // leaves the section out of step with the ledger.
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c2', 'client', 'Ancien', -80), "
      "('c3', 'reseller', 'Revendeur', -500)");
  const auto later = ledger::build_management_pack(db(), kDay2, kDay2, "x");
  ASSERT_EQ(later.customerAging.parties.size(), 2u);
  const auto& old = later.customerAging.parties[0];
  EXPECT_EQ(old.id, "c2");
  ASSERT_EQ(old.documents.size(), 1u);
  EXPECT_EQ(old.documents[0].id, "opening:c2");
  EXPECT_EQ(old.documents[0].reference, "Solde antérieur / import");
  EXPECT_EQ(old.documents[0].ageDays, 91);
  EXPECT_EQ(old.buckets.over90, 80);
  EXPECT_EQ(later.customerAging.difference, 80);
  EXPECT_FALSE(later.customerAging.reconciled);
  EXPECT_EQ(error_of([&] { ledger::build_management_pack(db(), "2025-02-30", kDay2, "x"); }),
            "Date de situation invalide");
}

TEST_P(GeneralLedger, PackAgesSuppliersValuesStockAndListsCommitments) {
  fixture_shop();
  // The shop owes the wholesaler 238 on account less the goods sent back
  // (59.50), the advance on the overpaid delivery (31) and the payment (100).
  sql("UPDATE contacts SET balance = -47.5 WHERE id = 's1'");
  // An older invoice of another supplier, due 46 days before the as-of date.
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('s2', 'supplier', 'Brasserie', -100), "
      "('s3', 'supplier', 'Crédit', 25)");
  sql("INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, document_date, amount_paid, "
      "user_id, user_name) VALUES ('pu-old', '2025-01-01T08:00:00.000Z', 's2', 'Brasserie', 100, '2025-01-01', 0, "
      "'u1', 'Ana')");
  sql("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
      "VALUES ('pu-old', 'p1', 'Pain', 10, 10, 100)");
  sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ('pu-old', "
      "'{\"tax_rate\":0,\"payment_method\":\"transfer\",\"invoice_number\":\"B-12\",\"due_date\":\"2025-01-15\"}')");
  // Stock: an active product on two batches, one from a delivery; an active
  // one without batches; an inactive one.
  sql("INSERT INTO products (id, name, barcodes, stock, cost, price, is_active) VALUES "
      "('p1', 'Pain', '[]', 10, 3.333, 60, {p1}), ('p2', 'Thé', '[]', 0, 20, 50, {p1}), "
      "('p9', 'Ancien', '[]', 5, 1, 2, {p2})",
      {sqlite() ? db::Value(std::int64_t{1}) : db::Value(true), sqlite() ? db::Value(std::int64_t{0}) : db::Value(false)});
  sql("INSERT INTO inventory_batches (id, product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
      "VALUES (1, 'p1', 6, 6, 3, 'x'), (2, 'p1', 4, 4, 3.5, 'x'), (3, 'p1', 2, 0, 3, 'x')");
  sql("INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES (2, 'pu-credit')");
  // Commitments: due within 30 days, on the 30th day, after it, overdue,
  // cancelled, beyond the horizon.
  sql("INSERT INTO recurring_charges (id, label, category, amount, payment_method, frequency, start_date, created_at) "
      "VALUES ('ch-1', 'Loyer', 'Locaux', 50, 'bank', 'monthly', '2025-02-01', 'x')");
  sql("INSERT INTO recurring_charge_occurrences (id, charge_id, due_date, amount_due, status, generated_at) VALUES "
      "('o-late', 'ch-1', '2025-03-01', 50, 'pending', 'x'), ('o-now', 'ch-1', '2025-03-02', 50, 'pending', 'x'), "
      "('o-30', 'ch-1', '2025-04-01', 50, 'pending', 'x'), ('o-31', 'ch-1', '2025-04-02', 50, 'pending', 'x'), "
      "('o-off', 'ch-1', '2025-03-10', 50, 'cancelled', 'x'), ('o-far', 'ch-1', '2025-06-01', 50, 'pending', 'x')");

  const auto pack = ledger::build_management_pack(db(), kDay2, "2025-05-01", "2025-03-02T20:00:00.000Z");
  const auto& suppliers = pack.supplierAging;
  EXPECT_EQ(suppliers.accountCode, "401000");
  EXPECT_EQ(suppliers.ledgerBalance, 147.5);
  EXPECT_EQ(suppliers.operationalTotal, 147.5);
  EXPECT_TRUE(suppliers.reconciled) << suppliers.difference;
  ASSERT_EQ(suppliers.parties.size(), 2u);  // a supplier the shop owes nothing is not aged
  EXPECT_EQ(suppliers.parties[0].id, "s2");
  ASSERT_EQ(suppliers.parties[0].documents.size(), 1u);
  const auto& old = suppliers.parties[0].documents[0];
  EXPECT_EQ(old.reference, "B-12");
  EXPECT_EQ(old.dueDate, "2025-01-15");
  EXPECT_EQ(old.ageDays, 46);
  EXPECT_EQ(old.bucket, "days31To60");
  EXPECT_EQ(suppliers.buckets.days31To60, 100);
  ASSERT_EQ(suppliers.parties[1].documents.size(), 1u);
  const auto& open = suppliers.parties[1].documents[0];
  EXPECT_EQ(open.id, "pu-credit");
  EXPECT_EQ(open.reference, "pu-credit");  // no invoice number
  EXPECT_EQ(open.dueDate, kDay2);          // no due date: due on delivery
  EXPECT_EQ(open.outstanding, 47.5);
  EXPECT_EQ(open.bucket, "current");

  const auto& stock = pack.stockValuation;
  ASSERT_EQ(stock.lines.size(), 2u);
  EXPECT_EQ(stock.lines[0].productId, "p1");
  EXPECT_EQ(stock.lines[0].batchQuantity, 10);
  // At the layers' costs (6 at 3, 4 at 3.50), not the product's 3.333.
  EXPECT_EQ(stock.lines[0].averageUnitCost, 3.2);
  EXPECT_EQ(stock.lines[0].value, 32);
  EXPECT_EQ(stock.lines[0].sourceIds, (std::vector<std::string>{"batch:1", "batch:2", "purchase:pu-credit"}));
  EXPECT_EQ(stock.lines[1].productId, "p2");
  EXPECT_EQ(stock.lines[1].batchQuantity, 0);
  EXPECT_TRUE(stock.lines[1].sourceIds.empty());
  EXPECT_EQ(stock.operationalValue, 32);
  EXPECT_EQ(stock.difference, ledger::build_management_pack(db(), kDay2, kDay2, "x").stockValuation.difference);
  EXPECT_NEAR(stock.difference, 32 - stock.ledgerBalance, 1e-9);
  EXPECT_FALSE(stock.reconciled);

  const auto& com = pack.commitments;
  std::vector<std::string> ids;
  for (const auto& l : com.lines) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"o-late", "o-now", "o-30", "o-31"}));
  EXPECT_TRUE(com.lines[0].overdue);
  EXPECT_FALSE(com.lines[1].overdue);
  EXPECT_EQ(com.overdueTotal, 50);
  EXPECT_EQ(com.due30Total, 100);
  EXPECT_EQ(com.laterTotal, 50);
  EXPECT_EQ(com.total, 200);
}

TEST_P(GeneralLedger, PackSpreadsBalancesOverDocumentsAndBuckets) {
  // A customer owing 150 on two credit sales of 100: the newer is owed in
  // full, the older in part. A cash sale and a sale after the as-of date do
  // not explain a debt.
  sql("UPDATE contacts SET balance = -150 WHERE id = 'c1'");
  sale("s-old", "2025-01-10T09:00:00.000Z", "credit", 100, 0, "[]");
  sale("s-new", "2025-02-20T09:00:00.000Z", "credit", 100, 0, "[]");
  sale("s-cash", "2025-02-25T09:00:00.000Z", "cash", 100, 0, "[]");
  sale("s-later", "2025-03-10T09:00:00.000Z", "credit", 100, 0, "[]");
  sql("UPDATE sales SET client_id = 'c1'");
  // Two customers owing the same keep the contacts' name order; a debt below
  // half a cent is none.
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('z1', 'client', 'Alpha', -40), "
      "('a1', 'client', 'Beta', -40), ('c9', 'client', 'Presque', -0.004)");
  // The supplier's invoices, due on each edge of the buckets.
  sql("UPDATE contacts SET balance = -700 WHERE id = 's1'");
  struct Due {
    const char *id, *due, *bucket;
    std::int64_t age;
  } dues[] = {
      {"pu-91", "2024-12-01", "over90", 91},        {"pu-90", "2024-12-02", "days61To90", 90},
      {"pu-31", "2025-01-30", "days31To60", 31},    {"pu-30", "2025-01-31", "days1To30", 30},
      {"pu-today", "2025-03-02", "current", 0},     {"pu-soon", "2025-03-07", "current", -5},
      {"pu-1", "2025-03-01", "days1To30", 1},
  };
  for (const auto& d : dues) {
    sql("INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, document_date, "
        "amount_paid, user_name) VALUES ({p1}, 'x', 's1', 'Grossiste', 100, '2024-11-01', 0, 'Ana')",
        {std::string(d.id)});
    sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ({p1}, {p2})",
        {std::string(d.id), std::string(R"({"tax_rate":0,"due_date":")") + d.due + "\"}"});
  }
  const auto pack = ledger::build_management_pack(db(), kDay2, kDay2, "x");

  const auto& parties = pack.customerAging.parties;
  ASSERT_EQ(parties.size(), 3u);
  EXPECT_EQ(parties[0].id, "c1");
  EXPECT_EQ(parties[1].name, "Alpha");
  EXPECT_EQ(parties[2].name, "Beta");
  std::vector<std::string> owed;
  for (const auto& d : parties[0].documents)
    owed.push_back(d.id + " " + fmt_amount(d.outstanding) + " " + d.bucket);
  EXPECT_EQ(owed, (std::vector<std::string>{"s-old 50.00 days31To60", "s-new 100.00 days1To30"}));

  ASSERT_EQ(pack.supplierAging.parties.size(), 1u);
  std::map<std::string, std::pair<std::string, std::int64_t>> aged;
  for (const auto& d : pack.supplierAging.parties[0].documents) aged[d.id] = {d.bucket, d.ageDays};
  ASSERT_EQ(aged.size(), std::size(dues));
  for (const auto& d : dues) EXPECT_EQ(aged.at(d.id), (std::pair<std::string, std::int64_t>{d.bucket, d.age})) << d.id;
  const auto& b = pack.supplierAging.buckets;
  EXPECT_EQ(b.current, 200);
  EXPECT_EQ(b.days1To30, 200);
  EXPECT_EQ(b.days31To60, 100);
  EXPECT_EQ(b.days61To90, 100);
  EXPECT_EQ(b.over90, 100);
}

// The ageing reads a customer's sales on account newest first and only as
// far back as their balance reaches: months apart, one day's sales by id,
// a sale that owes nothing, timestamps that are no date (between two months,
// or empty, older than every date) and a balance beyond every sale.
TEST_P(GeneralLedger, PackReachesBackAsFarAsEachBalance) {
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c-deep', 'client', 'Deep', -250), "
      "('c-day', 'client', 'Day', -40), ('c-over', 'client', 'Over', -500), ('c-zero', 'client', 'Zero', -20), "
      "('c-gap', 'client', 'Gap', -60), ('c-empty', 'client', 'Empty', -30)");
  struct Sold {
    const char *id, *customer, *timestamp;
    double total;
  } sold[] = {
      {"s1", "c-deep", "2024-01-10T09:00:00.000Z", 100}, {"s2", "c-deep", "2024-06-10T09:00:00.000Z", 100},
      {"s3", "c-deep", "2024-11-10T09:00:00.000Z", 100}, {"s4", "c-deep", "2025-02-10T09:00:00.000Z", 100},
      {"s5", "c-deep", "2025-03-03T09:00:00.000Z", 100},  // after the date of the pack
      {"d-a", "c-day", "2025-01-05T18:00:00.000Z", 30},  {"d-b", "c-day", "2025-01-05T08:00:00.000Z", 30},
      {"o1", "c-over", "2023-05-05T09:00:00.000Z", 100}, {"z-new", "c-zero", "2025-02-01T09:00:00.000Z", 0},
      {"z-old", "c-zero", "2024-12-01T09:00:00.000Z", 50}, {"w-oct", "c-gap", "2024-10-05T09:00:00.000Z", 50},
      {"w-odd", "c-gap", "2024-0:odd", 50},              {"w-sep", "c-gap", "2024-09-05T09:00:00.000Z", 50},
      {"e-empty", "c-empty", "", 30},
  };
  for (const auto& x : sold) {
    sale(x.id, x.timestamp, "credit", x.total, 0, "[]");
    sql("UPDATE sales SET client_id = {p1} WHERE id = {p2}", {std::string(x.customer), std::string(x.id)});
  }
  const auto pack = ledger::build_management_pack(db(), kDay2, kDay2, "x");
  std::map<std::string, std::vector<std::string>> owed;
  for (const auto& p : pack.customerAging.parties)
    for (const auto& d : p.documents) owed[p.id].push_back(d.id + " " + fmt_amount(d.outstanding));
  const std::map<std::string, std::vector<std::string>> expected = {
      {"c-deep", {"s2 50.00", "s3 100.00", "s4 100.00"}},
      {"c-day", {"d-b 30.00", "d-a 10.00"}},
      {"c-over", {"opening:c-over 400.00", "o1 100.00"}},
      {"c-zero", {"z-old 20.00"}},
      {"c-gap", {"w-odd 10.00", "w-oct 50.00"}},
      {"c-empty", {"e-empty 30.00"}},
  };
  EXPECT_EQ(owed, expected);
  EXPECT_EQ(pack.customerAging.buckets.total, 900);
}

// Stock corrected outside sales and purchases: each correction moves the
// stock account by its cost value against the cost of goods, so the ledger's
// stock still equals the valued stock.
TEST_P(GeneralLedger, StockCorrectionsReachTheStockAccount) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{10});
  sql("INSERT INTO products (id, name, barcodes, stock, cost, price) VALUES ('p1', 'Pain', '[]', 0, 0, 10)");
  stock::add_stock_entry(db(), "p1", 10, 4, std::nullopt, "unit", 40, 40, "u1", "Ana");
  stock::adjust_stock(db(), "p1", -2, "Casse", std::nullopt, "u1", "Ana");
  stock::adjust_stock(db(), "p1", 1, "Retrouvé", std::nullopt, "u1", "Ana");

  std::map<std::string, double> cost_of_goods;
  for (const LedgerJournal& j : ledger::derive_gl_journals(db(), kDay1, kDay1)) {
    if (j.sourceKind != "stock_adjustment") continue;
    for (const auto& l : j.lines)
      if (l.accountCode == "600000") cost_of_goods[j.description] += l.debit - l.credit;
  }
  EXPECT_EQ(cost_of_goods, (std::map<std::string, double>{{"Pain · Casse", 8}, {"Pain · Retrouvé", -4}}));
  const auto stock = ledger::build_management_pack(db(), kDay1, kDay2, "2025-03-01T20:00:00.000Z").stockValuation;
  EXPECT_EQ(stock.operationalValue, 36);
  EXPECT_EQ(stock.ledgerBalance, 36);
  EXPECT_TRUE(stock.reconciled) << stock.difference;
}

KR_BOTH_DIALECTS(GeneralLedger);

}  // namespace
}  // namespace kr::test
