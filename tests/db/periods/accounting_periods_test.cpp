// Accounting periods on both dialects: the register and its immutability,
// opening on the first day with the shop's position, finalising once every
// day is sealed by the day closure with results equal to their sources, what
// a final period refuses afterwards, and whether either could be done now.
// The PC's clock is pinned in a zone two hours east of UTC, so "today" is the
// local date, not the UTC one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "db/cash/day_closure.h"
#include "db/cash/work_session_store.h"
#include "db/expenses/expenses.h"
#include "db/util/bounds.h"
#include "db/frame/pg_connection.h"
#include "db/frame/test_seam.h"
#include "db/ledger/financial_statements.h"
#include "db/ledger/manual_journals.h"
#include "db/periods/accounting_periods.h"
#include "db/periods/period_operations.h"
#include "db/purchases/purchase_correct.h"
#include "db/purchases/purchase_post.h"
#include "db/purchases/purchase_returns.h"
#include "db/sales/sale_post.h"
#include "db/staff/payroll_pay.h"
#include "db/staff/staff_payments.h"
#include "db/stock/stock_adjust.h"
#include "tests/db/cash/cash_fixture.h"
#include "tests/db/staff/staff_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using periods::AccountingPeriodDetail;

constexpr const char* kClosed = "La période comptable est clôturée";

class AccountingPeriods : public CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', '\"light\"', 'x')");
    sql("INSERT INTO registers (id, name) VALUES ('reg-1', 'Caisse 1')");
  }
  // 2025-03-01 at 01:00 local time, still 2025-02-28 in UTC.
  void on_day(const std::string& day) {
    clock_.reset();
    clock_.emplace(at(day + "T01:00:00+02:00"));
  }
  // Later that morning, the day begun in UTC too: a period ended the day
  // before may be finalised.
  void morning_of(const std::string& day) {
    clock_.reset();
    clock_.emplace(at(day + "T09:00:00+02:00"));
  }
  void sql(const std::string& text, const std::vector<db::Value>& params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(text), params); });
  }
  AccountingPeriodDetail open(const std::string& start, const std::string& end, const std::string& name = "Mars") {
    return periods::open_accounting_period(db(), name, start, end, "m1", "Mia");
  }
  // Opens March while the till's transaction is in flight, which commits
  // once the opening waits on it: the opening must have waited.
  std::optional<AccountingPeriodDetail> open_march_beside(db::PgConnection& till,
                                                          const char* what = "the opening waits for the till") {
    std::optional<AccountingPeriodDetail> opened;
    std::thread manager([&] { opened = open("2025-03-01", "2025-03-31"); });
    const std::string waiting = test::wait_for_lock_waiters(pg_url(), 1);
    till.batch("COMMIT");
    manager.join();
    EXPECT_EQ(waiting, "") << what;
    return opened;
  }
  AccountingPeriodDetail finalize(const std::string& id, const std::string& note = "") {
    return periods::finalize_accounting_period(db(), id, note, "m1", "Mia");
  }
  void sale(const std::string& id, const std::string& day, double total, double stamp, const std::string& items,
            const std::string& refunded = "", bool fully = false) {
    sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name, "
        "stamp_duty, refunded_items_json, fully_refunded, register_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'card', "
        "'Ana', {p6}, {p7}, {p8}, 'reg-1')",
        {id, day + "T09:00:00.000Z", day, items, total, stamp,
         refunded.empty() ? db::Value(std::nullopt) : db::Value(refunded), fully});
  }
  void expense(const std::string& id, const std::string& day, double amount,
               std::optional<std::string> reversal_of = std::nullopt) {
    sql("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name, "
        "reversal_of) VALUES ({p1}, {p2}, {p3}, 'Loyer', {p4}, 'card', 'u1', 'Ana', {p5})",
        {id, day + "T12:00:00.000Z", day, amount, reversal_of ? db::Value(*reversal_of) : db::Value(std::nullopt)});
  }
  // The day's till: opened, a session counted and ended, the day closed.
  void close_day(const std::string& day) {
    auto s = start(ana_, "Ana", "reg-1", day);
    cash::session_end_tx(db(), {s.id, "reg-1", 100, std::string("compte"), ana_, false, now_timestamp_text(),
                                new_id("handover")});
    cash::day_closure_finalize(db(), {"c-" + day, day, day + "T22:00:00", "mgr", "Manager", "", {{"reg-1", 100}}});
  }
  PinnedZone zone_{"EET-2"};
  std::optional<ScopedClock> clock_;
};

TEST_P(AccountingPeriods, OpeningRefusesInItsOrderAndWritesNothing) {
  on_day("2025-03-01");
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p-feb', 'Février', '2025-02-01', '2025-03-01', 'final', 'x', 'u1', 'Ana')");
  const std::string long_name(501, 'n');
  struct Case {
    const char *name, *start, *end, *error;
  } cases[] = {
      {"Mars", "2025-02-30", "2025-03-31", "Start date must use YYYY-MM-DD"},
      {"Mars", "2025-3-01", "2025-03-31", "Start date must use YYYY-MM-DD"},
      {"Mars", "2025-03-01", "2025-03-3", "End date must use YYYY-MM-DD"},
      {"Mars", "2025-03-01", "2025-02-28", "Period end cannot precede its start"},
      {"Mars", "2025-02-28", "2025-03-31", "An accounting period must be opened on its start date"},
      {"   ", "2025-03-01", "2025-03-31", "A period name is required"},
      {long_name.c_str(), "2025-03-01", "2025-03-31", kNameTooLong.data()},
      // A period ending on the new start overlaps it.
      {"Mars", "2025-03-01", "2025-03-31", "This date range overlaps an existing accounting period"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { open(c.start, c.end, c.name); }), c.error) << c.start;
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounting_periods"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounting_period_balances"), 0);

  // An opening float does not refuse it; nor does what its first day already
  // holds (see FirstDaysPostingsBelongToIt).
  on_day("2025-03-02");
  open_day("reg-1", 100.0, "2025-03-02");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'opening_float'"), 1);
  const auto april = open("2025-03-02", "2025-03-02", "Un jour");
  EXPECT_EQ(april.period.state, "open");
  on_day("2025-03-03");
  // At most one period is open at a time: the database refuses a second.
  EXPECT_NE(error_of([&] { open("2025-03-03", "2025-03-31"); }), "<no error>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounting_periods"), 2);
}

TEST_P(AccountingPeriods, PostingsDatedAheadAreLeftToTheirPeriod) {
  // Booked on the 3rd but dated later (next week's rent paid ahead, a
  // receipt dated by its invoice): the year still opens, and its opening
  // position is the shop's before them, as they are its own, or a later
  // period's.
  on_day("2025-03-03");
  const char* ahead[] = {
      "INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name) "
      "VALUES ('e', 't', '2025-03-05', 'x', 100, 'cash', 'u', 'U')",
      "INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES ('s', '2025-03-05T08:00:00Z', "
      "'[]', 1, 'card')",
      "INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, user_name, business_date, "
      "timestamp) VALUES ('sp', 's', 'S', 1, 'bank', 'U', '2025-03-05', 't')",
      "INSERT INTO purchase_receipts (id, created_at, total, document_date, amount_paid, user_name) VALUES ('pr', "
      "'t', 1, '2025-03-05', 0, 'U')",
      "INSERT INTO purchase_returns (id, created_at, document_date, total, user_name) VALUES ('rt', "
      "'2025-03-05T08:00:00Z', '', 1, 'U')",
      "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, business_date, "
      "posting_day) VALUES ('cm', 'add', 40, '2025-03-05T08:00:00Z', 'u', 'U', 'reg-1', '2025-03-05', '2025-03-05')",
      "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, business_date, "
      "posting_day) VALUES ('cm-next', 'add', 7, '2025-04-02T08:00:00Z', 'u', 'U', 'reg-1', '2025-04-02', "
      "'2025-04-02')",
  };
  for (const char* insert : ahead) sql(insert);
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('pp', 'Farine', 0, 1, 2)");
  purchases::PurchasePostInput in;
  in.supplier_name = "Moulin";
  in.lines = {{"pp", 2, 1}};
  in.total = 2;
  in.document_date = "2025-03-05";
  in.actor_id = "u1";
  in.actor_name = "Ana";
  purchases::purchase_post(db(), in);
  const auto d = open("2025-03-03", "2025-03-31");
  EXPECT_EQ(d.period.state, "open");
  EXPECT_EQ(d.period.openingCashTotal, 0);
  EXPECT_EQ(d.period.openingInventoryValue, 0);
  EXPECT_EQ(d.period.openingSupplierPayables, 0);
  const auto drawer = std::find_if(d.balances.begin(), d.balances.end(),
                                   [](const auto& b) { return b.kind == "cash" && b.entityId == "reg-1"; });
  ASSERT_NE(drawer, d.balances.end());
  EXPECT_EQ(drawer->amount, 0);
}

TEST_P(AccountingPeriods, OpeningSnapshotsTheShopsPosition) {
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 3, 2.5, 4), ('p2', 'Beurre', -1, 4, 5)");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Client Un', -120), "
      "('c2', 'reseller', 'Revendeur', -30), ('c3', 'client', 'En avance', 20), ('s1', 'supplier', 'Grossiste', -80), "
      "('s2', 'supplier', 'Nous doit', 10)");
  sql("INSERT INTO registers (id, name, archived_at) VALUES ('reg-old', 'Ancienne', 'x')");
  const auto d = open("2025-03-01", "2025-03-31", "  Mars 2025 ");
  const auto& p = d.period;
  EXPECT_EQ(p.id.rfind("period-", 0), 0u);
  EXPECT_EQ(p.name, "Mars 2025");
  EXPECT_EQ(p.openedByName, "Mia");
  EXPECT_EQ(p.openingInventoryValue, 3.5);
  EXPECT_EQ(p.openingCustomerReceivables, 150);
  EXPECT_EQ(p.openingSupplierPayables, 80);
  EXPECT_EQ(p.openingCashTotal, 0);
  EXPECT_FALSE(p.closedAt);
  EXPECT_FALSE(p.netProfit);
  EXPECT_EQ(p.note, "");
  ASSERT_EQ(d.inventory.size(), 2u);
  EXPECT_EQ(d.inventory[0].productName, "Beurre");
  EXPECT_EQ(d.inventory[0].value, -4);
  EXPECT_EQ(d.inventory[1].value, 7.5);
  std::vector<std::string> rows;
  for (const auto& b : d.balances)
    rows.push_back(b.kind + " " + b.entityId + " " + b.entityName + " " + b.subkind.value_or("-") + " " +
                   std::to_string(static_cast<int>(b.amount)));
  EXPECT_EQ(rows, (std::vector<std::string>{"cash bank-main Banque bank 0", "cash reg-1 Caisse 1 register 0",
                                            "cash register-main Caisse principale register 0",
                                            "cash safe-main Coffre safe 0", "customer c1 Client Un - 120",
                                            "customer c2 Revendeur - 30", "supplier s1 Grossiste - 80"}));
  EXPECT_TRUE(d.sources.empty());
  const std::string text = periods::write_accounting_period_json(p);
  EXPECT_NE(text.find(R"("closedAt":null,"closedByName":null,"note":"","openingInventoryValue":3.5,)"
                      R"("closingInventoryValue":null,)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("netProfit":null,"saleCount":0,"expenseCount":0})"), std::string::npos) << text;
  const auto list = periods::list_accounting_periods(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(periods::write_accounting_period_json(list[0]), periods::write_accounting_period_json(p));
  EXPECT_EQ(periods::write_accounting_period_detail_json(periods::load_accounting_period_detail(db(), p.id)),
            periods::write_accounting_period_detail_json(d));
  EXPECT_EQ(error_of([&] { periods::load_accounting_period_detail(db(), "nope"); }), "Accounting period not found");

  // Even an open period stays in the register; the latest start comes first.
  EXPECT_NE(error_of([&] { sql("DELETE FROM accounting_periods"); })
                .find(sqlite() ? "accounting periods are immutable" : "final accounting periods are immutable"),
            std::string::npos);
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p-jan', 'Janvier', '2025-01-01', '2025-01-31', 'final', 'x', 'u1', 'Ana')");
  const auto both = periods::list_accounting_periods(db());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id, p.id);
  EXPECT_EQ(both[1].id, "p-jan");
  EXPECT_NE(error_of([&] { sql("UPDATE accounting_periods SET name = 'x' WHERE id = 'p-jan'"); })
                .find("final accounting periods are immutable"),
            std::string::npos);
}

TEST_P(AccountingPeriods, FinalisingRecordsResultsEqualToTheirSources) {
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('a', 'A', 5, 20, 60)");
  const auto opened = open("2025-03-01", "2025-03-02", "Deux jours");
  open_day("reg-1", 100.0, "2025-03-01");
  const std::string lines =
      R"([{"id":"a","name":"A","quantity":1,"price":60,"cost":20},{"id":"b","name":"B","quantity":2,"price":20,"cost":5}])";
  sale("s-duty", "2025-03-01", 100, 1, lines);
  sale("s-part", "2025-03-01", 100, 1, lines, R"(["b"])");
  sale("s-full", "2025-03-01", 100, 1, lines, R"(["a","b"])", true);
  sale("s-back", "2025-03-01", -30, 0, R"([{"id":"a","name":"A","quantity":-1,"price":30,"cost":12}])");
  sale("s-free", "2025-03-01", 5, 0, R"([{"id":"a","name":"A","quantity":1,"price":0,"cost":3}])");
  expense("e-1", "2025-03-01", 30);
  expense("expense-rev-1", "2025-03-01", 30, "e-1");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Client', -50), "
      "('s1', 'supplier', 'Grossiste', -70)");

  EXPECT_EQ(error_of([&] { finalize(opened.period.id); }), "The period cannot close before its end date");
  EXPECT_EQ(error_of([&] { finalize(opened.period.id, std::string(501, 'n')); }), kNameTooLong);
  on_day("2025-03-02");
  EXPECT_EQ(error_of([&] { finalize(opened.period.id); }),
            "Close every operational day in this period before finalizing it");
  EXPECT_EQ(periods::check_accounting_period_availability(db(), "2025-03-02", "2025-03-02", opened.period.id)
                .closeReason,
            "unclosed_days");
  close_day("2025-03-01");
  // Its last day could still be opened and take a sale.
  EXPECT_EQ(error_of([&] { finalize(opened.period.id); }), "Close the period's last day before finalizing it");
  EXPECT_EQ(periods::check_accounting_period_availability(db(), "2025-03-02", "2025-03-02", opened.period.id)
                .closeReason,
            "last_day_open");
  // One in the morning here is still the last day in UTC, which dates the
  // books: a sale now would land in the period.
  on_day("2025-03-03");
  EXPECT_EQ(error_of([&] { finalize(opened.period.id); }),
            "The period cannot close before its end date has passed in UTC, the time the books date sales by");
  EXPECT_EQ(periods::check_accounting_period_availability(db(), "2025-03-03", "2025-03-03", opened.period.id)
                .closeReason,
            "utc_day");
  clock_.reset();
  clock_.emplace(at("2025-03-03T02:00:00+02:00"));
  EXPECT_EQ(periods::check_accounting_period_availability(db(), "2025-03-03", "2025-03-03", opened.period.id)
                .closeReason,
            std::nullopt);
  const auto f = finalize(opened.period.id, "  fin  ");
  const auto& p = f.period;
  EXPECT_EQ(p.state, "final");
  EXPECT_EQ(p.note, "fin");
  EXPECT_EQ(p.closedByName, "Mia");
  // 99 for each sale, its refunded lines too (their returns take them back
  // on their own days), the refund itself, and nothing for lines worth
  // nothing.
  std::map<std::string, std::pair<double, double>> by_source;
  double revenue = 0, cost = 0, spent = 0;
  for (const auto& s : f.sources) {
    by_source[s.sourceId] = {s.amount, s.cost};
    if (s.kind == "sale") revenue += s.amount, cost += s.cost;
    else spent += s.amount;
    EXPECT_NEAR(s.net, s.kind == "sale" ? s.amount - s.cost : -s.amount, 1e-9);
    EXPECT_EQ(s.postingDay, "2025-03-01");
  }
  EXPECT_NEAR(by_source.at("s-duty").first, 99, 1e-9);
  EXPECT_EQ(by_source.at("s-duty").second, 30);
  EXPECT_NEAR(by_source.at("s-part").first, 99, 1e-9);
  EXPECT_EQ(by_source.at("s-part").second, 30);
  EXPECT_NEAR(by_source.at("s-full").first, 99, 1e-9);
  EXPECT_EQ(by_source.at("s-full").second, 30);
  EXPECT_EQ(by_source.at("s-back"), (std::pair<double, double>{-30, -12}));
  EXPECT_EQ(by_source.at("s-free"), (std::pair<double, double>{0, 3}));
  EXPECT_EQ(by_source.at("e-1").first, 30);
  EXPECT_EQ(by_source.at("expense-rev-1").first, -30);
  EXPECT_EQ(f.sources.front().kind, "expense");  // on one day expenses come first
  EXPECT_EQ(p.saleCount, 5);
  EXPECT_EQ(p.expenseCount, 2);
  EXPECT_NEAR(*p.salesRevenue, revenue, 1e-9);
  EXPECT_NEAR(*p.costOfGoodsSold, cost, 1e-9);
  EXPECT_NEAR(*p.grossProfit, revenue - cost, 1e-9);
  EXPECT_NEAR(*p.expenses, spent, 1e-9);
  EXPECT_EQ(*p.expenses, 0);
  EXPECT_NEAR(*p.netProfit, revenue - cost - spent, 1e-9);
  // The closing position, listed before the opening one.
  EXPECT_EQ(f.balances.front().phase, "closing");
  double receivables = 0, payables = 0, cash_total = 0;
  for (const auto& b : f.balances) {
    if (b.phase != "closing") continue;
    if (b.kind == "customer") receivables += b.amount;
    if (b.kind == "supplier") payables += b.amount;
    if (b.kind == "cash") cash_total += b.amount;
  }
  EXPECT_EQ(*p.closingCustomerReceivables, receivables);
  EXPECT_EQ(receivables, 50);
  EXPECT_EQ(*p.closingSupplierPayables, payables);
  EXPECT_EQ(payables, 70);
  EXPECT_EQ(*p.closingCashTotal, cash_total);
  ASSERT_EQ(f.inventory.size(), 2u);
  EXPECT_EQ(f.inventory[0].phase, "closing");
  EXPECT_EQ(*p.closingInventoryValue, f.inventory[0].value);
  EXPECT_EQ(error_of([&] { finalize(opened.period.id); }), "Accounting period is already final");
  EXPECT_EQ(error_of([&] { finalize("nope"); }), "Accounting period not found");

  // Sealed for good.
  for (const char* change :
       {"UPDATE accounting_periods SET note = 'x'", "DELETE FROM accounting_periods",
        "UPDATE accounting_period_inventory SET value = 0", "DELETE FROM accounting_period_balances",
        "UPDATE accounting_period_sources SET amount = 0", "DELETE FROM accounting_period_sources"}) {
    const std::string e = error_of([&] { sql(change); });
    EXPECT_NE(e.find("immutable"), std::string::npos) << change << ": " << e;
  }
}

// What came after the period's end is undone from what stands at its
// finalisation: a phone's sale made offline and sent in the day after the
// period (dated that day, timed when it was made), and an article sold out
// and deleted since.
TEST_P(AccountingPeriods, TheClosingPositionUndoesWhatCameAfterItsEnd) {
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('a', 'A', 3, 20, 60)");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Client', -100)");
  const auto opened = open("2025-03-01", "2025-03-01", "Un jour");
  open_day("reg-1", 100.0, "2025-03-01");
  morning_of("2025-03-02");
  close_day("2025-03-01");
  sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, client_id, cashier_name, "
      "register_id, stock_effect_applied) VALUES ('s-late', '2025-02-28T20:00:00.000Z', '2025-03-02', "
      "'[{\"id\":\"a\",\"name\":\"A\",\"quantity\":2,\"price\":50,\"cost\":20}]', 100, 'credit', 'c1', 'Ana', "
      "'reg-1', {p1})",
      {true});
  // Deleted on the 2nd (UTC) after its last 4 were sold that day.
  sql("INSERT INTO archived_products (id, name, stock, cost, archived_at) VALUES ('b', 'B', 0, 5, "
      "'2025-03-02T08:00:00.000Z')");
  sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name, "
      "register_id, stock_effect_applied) VALUES ('s-b', '2025-03-02T07:00:00.000Z', '2025-03-02', "
      "'[{\"id\":\"b\",\"name\":\"B\",\"quantity\":4,\"price\":9,\"cost\":5}]', 36, 'card', 'Ana', "
      "'reg-1', {p1})",
      {true});
  // Sold on the 2nd, given back that day and deleted after: it stood at
  // 10 as it does in the bin, the sale and its return undone together.
  sql("INSERT INTO archived_products (id, name, stock, cost, archived_at) VALUES ('c', 'C', 10, 3, "
      "'2025-03-02T09:00:00.000Z')");
  sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name, "
      "register_id, stock_effect_applied) VALUES ('s-c', '2025-03-02T07:10:00.000Z', '2025-03-02', "
      "'[{\"id\":\"c\",\"name\":\"C\",\"quantity\":2,\"price\":8,\"cost\":3,\"stockTracked\":true}]', 16, "
      "'card', 'Ana', 'reg-1', {p1})",
      {true});
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, business_date, total) VALUES ('ret-c', 'RET-1', 's-c', "
      "'2025-03-02T07:20:00.000Z', 'u1', 'Ana', 'Erreur', 'card', 'reg-1', '2025-03-02', 16)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('ret-c', 1, 1, 'c', 'C', 2, 8, 16)");
  const auto f = finalize(opened.period.id);
  std::map<std::string, double> closing;
  for (const auto& l : f.inventory)
    if (l.phase == "closing") closing[l.productId] = l.quantity;
  EXPECT_EQ(closing, (std::map<std::string, double>{{"a", 5}, {"b", 4}, {"c", 10}}));
  EXPECT_EQ(*f.period.closingInventoryValue, 5 * 20 + 4 * 5 + 10 * 3);
  EXPECT_EQ(*f.period.closingCustomerReceivables, 0);
}

// Two sales at two VAT rates, one with a ticket discount, a ticket selling
// and taking back at two rates, and a rent: the
// final period holds the books' revenue and result, before tax and to the
// cent, as the income statement of its days does.
TEST_P(AccountingPeriods, AFinalPeriodsResultIsTheIncomeStatements) {
  on_day("2025-03-01");
  const auto opened = open("2025-03-01", "2025-03-02", "Deux jours");
  open_day("reg-1", 100.0, "2025-03-01");
  sale("s-two-rates", "2025-03-01", 159.5, 0,
       R"([{"id":"a","name":"A","quantity":1,"price":119,"cost":40,"vatRate":19},)"
       R"({"id":"b","name":"B","quantity":3,"price":13.5,"cost":4.1,"vatRate":9}])");
  // 10 % off 33.33: the VAT is taken from what was paid.
  sale("s-discount", "2025-03-01", 30, 0, R"([{"id":"a","name":"A","quantity":1,"price":33.33,"cost":7,"vatRate":19}])");
  // A ticket that sells at 19 % and takes back at 0 %: the VAT owed is the
  // sold line's alone.
  sale("s-mixed", "2025-03-01", 70, 0,
       R"([{"id":"a","name":"A","quantity":1,"price":100,"cost":40,"vatRate":19},)"
       R"({"id":"b","name":"B","quantity":-1,"price":30,"cost":4.1,"vatRate":0}])");
  expense("e-1", "2025-03-01", 45.55);
  on_day("2025-03-02");
  close_day("2025-03-01");
  morning_of("2025-03-03");
  const auto p = finalize(opened.period.id).period;
  const auto books = ledger::build_financial_statements(db(), "2025-03-01", "2025-03-02", "2025-02-01", "2025-02-28");
  // 100 + 37.16 + 25.21 + (84.03 − 30) before tax.
  EXPECT_NEAR(*p.salesRevenue, 216.40, 1e-9);
  EXPECT_NEAR(*p.salesRevenue, books.profitLoss.totalRevenue, 0.005);
  EXPECT_NEAR(*p.netProfit, books.profitLoss.netProfit, 0.005);
  for (double v : {*p.salesRevenue, *p.costOfGoodsSold, *p.grossProfit, *p.expenses, *p.netProfit})
    EXPECT_EQ(v, std::round(v * 100) / 100) << v;
}

// A sale of one period refunded in the next: the sale's period keeps the
// whole sale, the return's period takes the refund off its own revenue and
// cost, and each equals the income statement of its days.
TEST_P(AccountingPeriods, ARefundCountsInThePeriodOfItsReturn) {
  on_day("2025-03-01");
  const auto first = open("2025-03-01", "2025-03-01", "Premier");
  open_day("reg-1", 100.0, "2025-03-01");
  sale("s-1", "2025-03-01", 178.5, 0,
       R"([{"id":"a","name":"A","quantity":1,"price":119,"cost":40,"vatRate":19},)"
       R"({"id":"b","name":"B","quantity":1,"price":59.5,"cost":20,"vatRate":19}])");
  morning_of("2025-03-02");
  close_day("2025-03-01");
  const auto a = finalize(first.period.id).period;
  const auto second = open("2025-03-02", "2025-03-02", "Second");
  open_day("reg-1", 100.0, "2025-03-02");
  sql("UPDATE sales SET refunded_items_json = '[\"b\"]' WHERE id = 's-1'");
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, business_date, operator_id, "
      "operator_name, reason, refund_method, register_id, total) VALUES ('ret-1', 'RET-1', 's-1', "
      "'2025-03-02T10:00:00.000Z', '2025-03-02', 'u', 'U', 'x', 'cash', 'reg-1', 59.5)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('ret-1', 1, 2, 'b', 'B', 1, 59.5, 59.5)");
  morning_of("2025-03-03");
  close_day("2025-03-02");
  const auto b = finalize(second.period.id);

  EXPECT_NEAR(*a.salesRevenue, 150, 1e-9);
  EXPECT_NEAR(*a.costOfGoodsSold, 60, 1e-9);
  EXPECT_NEAR(*b.period.salesRevenue, -50, 1e-9);
  EXPECT_NEAR(*b.period.costOfGoodsSold, -20, 1e-9);
  EXPECT_NEAR(*b.period.netProfit, -30, 1e-9);
  ASSERT_EQ(b.sources.size(), 1u);
  EXPECT_EQ(b.sources[0].sourceId, "ret-1");
  EXPECT_EQ(b.sources[0].postingDay, "2025-03-02");
  EXPECT_EQ(b.sources[0].label, "Retour RET-1");
  EXPECT_EQ(b.period.saleCount, 0);
  for (const auto& [p, day] : {std::pair{a, "2025-03-01"}, std::pair{b.period, "2025-03-02"}}) {
    const auto books = ledger::build_financial_statements(db(), day, day, "2025-02-01", "2025-02-28");
    EXPECT_NEAR(*p.salesRevenue, books.profitLoss.totalRevenue, 0.005) << day;
    EXPECT_NEAR(*p.netProfit, books.profitLoss.netProfit, 0.005) << day;
  }
}

// Pay from the safe in the first hour of the day after a final period, when
// its UTC date is still the period's last day: the pay and a cancellation
// belong to the new day, as their expenses do, so the next period opens on
// the position the final one closed on.
TEST_P(AccountingPeriods, PayFromTheSafeJustAfterMidnightBelongsToTheNewDay) {
  on_day("2025-03-01");
  const auto first = open("2025-03-01", "2025-03-01", "Premier");
  sql("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) "
      "VALUES ('t-1', 'bank-main', 'safe-main', 500, 'm1', 'Mia', '2025-02-20T10:00:00.000Z')");
  sql("INSERT INTO employees (id, employee_number, name, employment_start, pay_basis, base_rate, created_at, "
      "updated_at) VALUES ('emp-1', 'E-1', 'Karim', '2024-01-01', 'monthly', 1000, 'x', 'x')");
  sql("INSERT INTO payroll_periods (id, period_number, start_date, end_date, status, created_at) VALUES "
      "('pay-feb', 'PAY-2025-02', '2025-02-01', '2025-02-28', 'approved', 'x')");
  sql("INSERT INTO payroll_entries (period_id, employee_id, employee_number, employee_name, pay_basis, units, "
      "base_rate, base_pay, net_pay) VALUES ('pay-feb', 'emp-1', 'E-1', 'Karim', 'monthly', 1, 30, 30, 30)");
  const staff::Actor mia{"m1", "Mia"};
  const auto early = staff::staff_advance_give_tx(db(), "emp-1", 50, "safe-main", std::nullopt, "avance", mia);
  open_day("reg-1", 100.0, "2025-03-01");
  on_day("2025-03-02");
  close_day("2025-03-01");

  // 01:00 local, 23:00 UTC on the period's last day.
  staff::staff_advance_give_tx(db(), "emp-1", 100, "safe-main", std::nullopt, "avance", mia);
  staff::staff_payment_cancel_tx(db(), early.id, "rendue", mia);
  staff::payroll_period_pay_write(db(), "pay-feb", "safe-main", mia);
  morning_of("2025-03-02");
  const auto closed = finalize(first.period.id);
  const auto second = open("2025-03-02", "2025-03-02", "Second");

  const auto safe_at = [](const AccountingPeriodDetail& d, const std::string& phase) {
    for (const auto& b : d.balances)
      if (b.phase == phase && b.entityId == "safe-main") return b.amount;
    return -1.0;
  };
  EXPECT_EQ(safe_at(closed, "closing"), 450);
  EXPECT_EQ(safe_at(second, "opening"), 450);
  EXPECT_EQ(second.period.openingCashTotal, *closed.period.closingCashTotal);
}

TEST_P(AccountingPeriods, AFinalPeriodTakesNoRowOnItsDays) {
  on_day("2025-03-01");
  const auto opened = open("2025-03-01", "2025-03-02");
  morning_of("2025-03-03");
  finalize(opened.period.id);
  // 2025-03-02 was never opened as a business day: only the period refuses it.
  const char* rows[] = {
      "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date) VALUES ('cm', "
      "'add', 1, 't', 'u', 'U', '2025-03-02')",
      "INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name) "
      "VALUES ('e', 't', '2025-03-02', 'x', 1, 'card', 'u', 'U')",
      "INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES ('s', '2025-03-02T08:00:00Z', "
      "'[]', 1, 'card')",
      "INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, user_name, business_date, "
      "timestamp) VALUES ('sp', 's', 'S', 1, 'bank', 'U', '2025-03-02', 't')",
      "INSERT INTO purchase_receipts (id, created_at, total, document_date, amount_paid, user_name) VALUES ('pr', "
      "'t', 1, '2025-03-02', 0, 'U')",
      "INSERT INTO purchase_returns (id, created_at, document_date, total, user_name) VALUES ('rt', "
      "'2025-03-02T08:00:00Z', '', 1, 'U')",
      "INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, status) "
      "VALUES ('sh', 'reg-1', '2025-03-02', 'u', 'U', 't', 'open')",
      "INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status) VALUES "
      "('ws', 'u', 'U', 'reg-1', '2025-03-02', 't', 'active')",
      "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r', 'RET-1', 's0', '2025-03-02T10:00:00.000Z', 'u', 'U', 'x', "
      "'cash', 'reg-1', 1)",
  };
  for (const char* insert : rows) {
    const std::string e = error_of([&] { sql(insert); });
    EXPECT_NE(e.find(kClosed), std::string::npos) << insert << ": " << e;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales") + count("SELECT COUNT(*) FROM expenses") +
                count("SELECT COUNT(*) FROM customer_returns") + count("SELECT COUNT(*) FROM shifts"),
            0);
  // Through the writers: an expense and a manual journal.
  expenses::Expense e;
  e.id = "ex-1";
  e.timestamp = "2025-03-02T10:00:00.000Z";
  e.business_date = "2025-03-02";
  e.category = "Loyer";
  e.amount = 10;
  e.payment_method = "card";
  e.user_id = ana_;
  e.user_name = "Ana";
  EXPECT_NE(error_of([&] { expenses::insert_expense(db(), e); }).find(kClosed), std::string::npos);
  EXPECT_EQ(error_of([&] {
              ledger::post_manual_journal(db(), {"2025-03-01", "OD-1", "Apport", {{"102000", "a", 1, 0}, {"890000", "b", 0, 1}}},
                                          "u1", "Ana", "x");
            }),
            kClosed);
  // A sale of the final period's days that comes in later (a phone's, sent
  // after the day it was made on closed) takes the open day as its business
  // day, but the books date it by its time: it is refused. Made on the open
  // day, the same sale goes in.
  for (const auto& [time, refused] : {std::pair{"2025-03-02T17:00:00.000Z", true},
                                      std::pair{"2025-03-04T09:00:00.000Z", false}}) {
    sales::Sale late;
    late.id = std::string("s-phone-") + (refused ? "late" : "today");
    late.timestamp = time;
    late.businessDate = "2025-03-04";
    late.paymentMethod = "card";
    late.cashierName = "Ana";
    const std::string e = error_of([&] { sales::sale_post(db(), late, std::nullopt, true); });
    EXPECT_EQ(e, refused ? kClosed : "<no error>") << time;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = '" + late.id + "'"), refused ? 0 : 1) << time;
  }
  sql("DELETE FROM sales WHERE id = 's-phone-today'");
  // So too a supplier's invoice or return dated on the final period's days,
  // posted, or moved there by a correction, while a later day is open.
  on_day("2025-03-04");
  sql("INSERT INTO business_days (business_date, state, opened_at) VALUES ('2025-03-04', 'open', 'x')");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('pp', 'Farine', 0, 1, 2)");
  const auto bought = [&](const std::string& date) {
    purchases::PurchasePostInput in;
    in.supplier_name = "Moulin";
    in.lines = {{"pp", 2, 1}};
    in.total = 2;
    in.document_date = date;
    in.actor_id = "u1";
    in.actor_name = "Ana";
    return purchases::purchase_post(db(), in).purchase;
  };
  EXPECT_EQ(error_of([&] { bought("2025-03-02"); }), kClosed);
  const auto invoice = bought("2025-03-04");
  purchases::PurchaseCorrectInput moved;
  moved.purchase_id = invoice.id;
  moved.supplier_name = "Moulin";
  moved.lines = {{"pp", 2, 1}};
  moved.document_date = "2025-03-02";
  moved.actor_id = "u1";
  moved.actor_name = "Ana";
  EXPECT_EQ(error_of([&] { purchases::purchase_correct(db(), moved); }), kClosed);
  purchases::PurchaseReturnInput back;
  back.supplier_name = "Moulin";
  back.lines = {{"pp", 1, 1}};
  back.document_date = "2025-03-02";
  back.source_purchase_id = invoice.id;
  back.actor_id = "u1";
  back.actor_name = "Ana";
  EXPECT_EQ(error_of([&] { purchases::purchase_return_post(db(), back); }), kClosed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts WHERE document_date = '2025-03-04'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_returns"), 0);
  // A row outside it takes its day, but cannot be moved onto it.
  sql("INSERT INTO sales (id, timestamp, items_json, total, payment_method, business_date) VALUES ('s-4', "
      "'2025-03-04T08:00:00Z', '[]', 1, 'card', '2025-03-04')");
  EXPECT_NE(error_of([&] { sql("UPDATE sales SET business_date = '2025-03-02' WHERE id = 's-4'"); }).find(kClosed),
            std::string::npos);
  sql("UPDATE sales SET total = 2 WHERE id = 's-4'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE business_date = '2025-03-04' AND total = 2"), 1);
}

// Stock found on the first day before the period is opened is the period's
// own, counted in its cost when it is finalised: the opening stands where
// the day before ended, or the gain would count twice.
TEST_P(AccountingPeriods, AFirstDaysCorrectionBeforeTheOpeningCountsOnce) {
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 3, 2.5, 4)");
  stock::adjust_stock(db(), "p1", 2, "Casse", std::nullopt, "m1", "Mia");
  const auto d = open("2025-03-01", "2025-03-01");
  EXPECT_EQ(d.period.openingInventoryValue, 7.5);
}

// Another register's closure stamps the rows of a day a drawer left open,
// but that day is still owed its own closure, which would book the drawer's
// difference into the period: the period waits for it, and a day of a final
// period takes no closure.
TEST_P(AccountingPeriods, ADayLeftOpenWithinThePeriodKeepsItFromBeingFinal) {
  sql("INSERT INTO registers (id, name) VALUES ('reg-2', 'Caisse 2')");
  on_day("2025-03-01");
  const auto opened = open("2025-03-01", "2025-03-02");
  open_day("reg-1", 100.0, "2025-03-01");
  start(ana_, "Ana", "reg-1", "2025-03-01");  // never closed
  on_day("2025-03-02");
  open_day("reg-2", 0.0, "2025-03-02");
  auto s = start(bob_, "Bob", "reg-2", "2025-03-02");
  cash::session_end_tx(db(), {s.id, "reg-2", 0, std::string("compte"), bob_, false, now_timestamp_text(),
                              new_id("handover")});
  cash::day_closure_finalize(db(), {"c-02", "2025-03-02", "2025-03-02T22:00:00", "mgr", "Manager", "", {{"reg-2", 0}}});
  on_day("2025-03-03");
  EXPECT_EQ(periods::check_accounting_period_availability(db(), "x", "y", opened.period.id).closeReason,
            "unclosed_days");
  EXPECT_EQ(error_of([&] { finalize(opened.period.id); }),
            "Close every operational day in this period before finalizing it");
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounting_periods WHERE state = 'final'"), 0);

  // A period made final before that rule: the day's late closure is refused.
  sql("UPDATE accounting_periods SET state = 'final' WHERE id = {p1}", {opened.period.id});
  EXPECT_NE(error_of([&] {
              cash::day_closure_finalize(db(), {"c-01", "2025-03-01", "2025-03-03T09:00:00", "mgr", "Manager", "",
                                                {{"reg-1", 0}}});
            }).find(kClosed),
            std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM closures WHERE business_date = '2025-03-01'"), 0);
}

TEST_P(AccountingPeriods, AvailabilityTellsWhyNot) {
  on_day("2025-03-01");
  const auto free = periods::check_accounting_period_availability(db(), "2025-03-01", "2025-03-31", std::nullopt);
  EXPECT_EQ(free.today, "2025-03-01");
  EXPECT_FALSE(free.openReason);
  EXPECT_FALSE(free.closeReason);
  EXPECT_EQ(free.unclosedPostings, 0);
  const auto reason = [&](const std::string& start, const std::string& end) {
    return periods::check_accounting_period_availability(db(), start, end, std::nullopt).openReason.value_or("-");
  };
  EXPECT_EQ(reason("2025-02-28", "2025-03-31"), "start_date");
  EXPECT_EQ(reason("2025-03-01", "2025-02-28"), "invalid_dates");
  EXPECT_EQ(reason("2025-3-01", "2025-03-31"), "invalid_dates");
  // A period starting later in the month overlaps, postings dated ahead or not.
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p-apr', 'Avril', '2025-03-15', '2025-04-30', 'open', 'x', 'u1', 'Ana'), "
      "('p-feb', 'Février', '2025-02-01', '2025-02-28', 'final', 'x', 'u1', 'Ana')");
  EXPECT_EQ(reason("2025-03-01", "2025-03-31"), "overlap");
  sql("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES ('s', '2025-03-01T08:00:00Z', "
      "'[]', 1, 'card'), ('s-20', '2025-03-20T08:00:00Z', '[]', 1, 'card')");
  EXPECT_EQ(reason("2025-03-01", "2025-03-31"), "overlap");
  EXPECT_EQ(reason("2025-03-01", "2025-03-10"), "-");
  const auto final_one = periods::check_accounting_period_availability(db(), "x", "y", std::string("p-feb"));
  EXPECT_EQ(final_one.openReason, "invalid_dates");
  EXPECT_EQ(final_one.closeReason, "final");
  EXPECT_EQ(final_one.unclosedPostings, 0);
  const auto early = periods::check_accounting_period_availability(db(), "x", "y", std::string("p-apr"));
  EXPECT_EQ(early.closeReason, "before_end");
  EXPECT_EQ(early.unclosedPostings, 1);
  EXPECT_EQ(error_of([&] { periods::check_accounting_period_availability(db(), "x", "y", std::string("")); }),
            "Accounting period not found");
}

// A row written while its period is being finalised on another till waits
// for the finalisation, then is refused.
TEST_P(AccountingPeriods, ARowWaitsForAFinalisationInFlight) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p-mar', 'Mars', '2025-03-01', '2025-03-31', 'open', 'x', 'u1', 'Ana')");
  auto finaliser = db::PgConnection::connect(pg_url());
  finaliser->begin(db::TxMode::Deferred);
  finaliser->execute("SELECT 1 FROM accounting_periods WHERE id = 'p-mar' FOR UPDATE");
  finaliser->execute("UPDATE accounting_periods SET state = 'final' WHERE id = 'p-mar'");
  std::string error = "-";
  std::thread till([&] {
    error = error_of([&] {
      sql("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name) "
          "VALUES ('e', 't', '2025-03-10', 'x', 1, 'card', 'u', 'U')");
    });
  });
  EXPECT_EQ(wait_for_lock_waiters(pg_url(), 1), "") << "the insert waits for the finalisation";
  finaliser->commit();
  till.join();
  EXPECT_NE(error.find(kClosed), std::string::npos) << error;
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 0);
}

// A period opened on a day the tills already sell on waits for the writes
// of that day under way: a sale committed between the check of the first
// day and the read of the position was counted in the opening and again in
// the period.
TEST_P(AccountingPeriods, OpeningWaitsForTheWritesOfItsFirstDay) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the opening alone";
  on_day("2025-03-01");
  auto till = db::PgConnection::connect(pg_url());
  till->batch("BEGIN; SELECT pg_advisory_xact_lock_shared(hashtext('closure:2025-03-01')::bigint)");
  const auto opened = open_march_beside(*till);
  ASSERT_TRUE(opened);
}

// A stock correction takes no day's key: the opening waits for one in
// flight, or the correction committed between its check of the first day and
// its read of the stock counted in the opening and again in the period.
TEST_P(AccountingPeriods, OpeningWaitsForAStockCorrectionInFlight) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the opening alone";
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 3, 2.5, 4)");
  auto till = db::PgConnection::connect(pg_url());
  till->batch("BEGIN; INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, user_id, user_name, "
              "created_at, cost_value, business_date) VALUES ('adj-1', 'p1', 'Pain', -2, 'Casse', 'm1', 'Mia', "
              "'2025-02-28T23:10:00.000Z', -5, '2025-03-01'); UPDATE products SET stock = 1 WHERE id = 'p1'");
  const auto opened = open_march_beside(*till);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->period.openingInventoryValue, 7.5) << "the correction is the period's own";
}

// A receipt recorded while no day is open takes its document's day's key,
// or none when undated: the opening, which reads the position a statement at
// a time (the stock, then what is owed to suppliers), waits for one in
// flight, or one committed in between was counted by its stock and not by
// its debt. Undated, it is dated by its time, here still the day before in
// UTC, so it is the opening's.
TEST_P(AccountingPeriods, OpeningWaitsForAnUndatedReceiptInFlight) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the opening alone";
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 3, 2.5, 4)");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('s1', 'supplier', 'Moulin', 0)");
  auto till = db::PgConnection::connect(pg_url());
  till->batch("BEGIN; INSERT INTO purchase_receipts (id, created_at, supplier_id, total) VALUES ('pur-1', "
              "'2025-02-28T23:10:00.000Z', 's1', 5); INSERT INTO purchase_items (purchase_id, product_id, name, "
              "quantity, unit_cost, total) VALUES ('pur-1', 'p1', 'Pain', 2, 2.5, 5); UPDATE products SET stock = 5 "
              "WHERE id = 'p1'; UPDATE contacts SET balance = -5 WHERE id = 's1'");
  const auto opened = open_march_beside(*till, "the opening waits for the receipt in flight");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->period.openingInventoryValue, 12.5);
  EXPECT_EQ(opened->period.openingSupplierPayables, 5);
}

// An assembly takes no day's key either. The first day already holds a sale,
// so the opening position is the one the day before ended on, what stands
// now less what moved since, read a statement at a time: an assembly
// committed between the read of its product and that of its components (or
// of the stock) left the kit built and its parts still there, the value of
// the kit counted twice.
TEST_P(AccountingPeriods, OpeningWaitsForAnAssemblyInFlight) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the opening alone";
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('kit', 'Kit', 0, 10, 30), "
      "('part', 'Pièce', 4, 5, 8)");
  sql("INSERT INTO assembly_recipes (id, output_product_id, name, active_version, created_at, updated_at) VALUES "
      "('rec-1', 'kit', 'Kit', 1, 'x', 'x')");
  sql("INSERT INTO assembly_recipe_versions (recipe_id, version, output_quantity, created_at) VALUES "
      "('rec-1', 1, 1, 'x')");
  sql("INSERT INTO assembly_recipe_items (recipe_id, version, line_no, component_product_id, quantity) VALUES "
      "('rec-1', 1, 1, 'part', 2)");
  open_day("reg-1", 100.0, "2025-03-01");
  sale("s-1", "2025-03-01", 8, 0, R"([{"id":"x","name":"X","quantity":1,"price":8,"cost":0,"vatRate":0}])");
  auto till = db::PgConnection::connect(pg_url());
  till->batch("BEGIN; INSERT INTO assembly_documents (id, document_number, kind, recipe_id, recipe_version, "
              "output_product_id, output_product_name, output_quantity, total_cost, created_at, user_id, user_name, "
              "business_date) VALUES ('asm-1', 'FAB-2025-000001', 'build', 'rec-1', 1, 'kit', 'Kit', 1, 10, "
              "'2025-02-28T23:20:00.000Z', 'm1', 'Mia', '2025-03-01'); INSERT INTO assembly_document_lines "
              "(document_id, line_no, product_id, product_name, quantity, waste_quantity, unit_cost, stock_delta) "
              "VALUES ('asm-1', 1, 'part', 'Pièce', 2, 0, 5, -2); UPDATE products SET stock = 1 WHERE id = 'kit'; "
              "UPDATE products SET stock = 2 WHERE id = 'part'");
  const auto opened = open_march_beside(*till, "the opening waits for the assembly in flight");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->period.openingInventoryValue, 20) << "four parts at 5, the kit built on the first day";
}

// The closing position is what stands now less what moved after the end,
// read in several statements: a write of a later day committed between
// them was either undone without having been counted or counted without
// being undone. The finalisation waits for the writes in flight of the days
// after its end (here the 2nd, left open past midnight, and today) and for
// stock corrections, which take no day's key.
class PeriodFinalisedBeside : public AccountingPeriods {
 protected:
  struct Outcome {
    std::string waiting, error;
    std::optional<AccountingPeriodDetail> final;
  };
  // `inflight` runs on another till's connection, uncommitted while the
  // period of the 1st is finalised on the morning of the 3rd; it leaves
  // `units_after` of the three units of 'a' the period ended on. With
  // `second_day_opened` false the shop did not open on the 2nd (a Sunday):
  // on the morning of the 3rd no day is open yet.
  Outcome finalise_beside(const std::string& inflight, bool second_day_opened = true, int units_after = 1) {
    on_day("2025-03-01");
    sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('a', 'A', 3, 20, 60)");
    const auto opened = open("2025-03-01", "2025-03-01", "Un jour");
    open_day("reg-1", 100.0, "2025-03-01");
    morning_of("2025-03-02");
    close_day("2025-03-01");
    if (second_day_opened) open_day("reg-1", 100.0, "2025-03-02");
    morning_of("2025-03-03");
    auto till = db::PgConnection::connect(pg_url());
    till->batch("BEGIN; " + inflight + "; UPDATE products SET stock = " + std::to_string(units_after) + " WHERE id = 'a'");
    Outcome out;
    std::thread manager([&] { out.error = error_of([&] { out.final = finalize(opened.period.id); }); });
    out.waiting = test::wait_for_lock_waiters(pg_url(), 1);
    till->batch("COMMIT");
    manager.join();
    return out;
  }
  void expect_waited_and_whole(const std::string& inflight, bool second_day_opened = true, int units_after = 1) {
    if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the finalisation alone";
    const Outcome out = finalise_beside(inflight, second_day_opened, units_after);
    EXPECT_EQ(out.waiting, "") << "the finalisation waits for the write in flight";
    ASSERT_EQ(out.error, "<no error>");
    ASSERT_TRUE(out.final);
    EXPECT_EQ(*out.final->period.closingInventoryValue, 60) << "the period ended on three units at 20";
  }
};

TEST_P(PeriodFinalisedBeside, WaitsForASaleOfADayLeftOpen) {
  expect_waited_and_whole(
      "SELECT pg_advisory_xact_lock_shared(hashtext('closure:2025-03-02')::bigint); INSERT INTO sales (id, timestamp, "
      "business_date, items_json, total, payment_method, cashier_name, register_id, stock_effect_applied) VALUES "
      "('s-2', '2025-03-03T06:30:00.000Z', '2025-03-02', '[{\"id\":\"a\",\"name\":\"A\",\"quantity\":2,"
      "\"price\":60,\"cost\":20}]', 120, 'card', 'Ana', 'reg-1', TRUE)");
}

TEST_P(PeriodFinalisedBeside, WaitsForAStockCorrection) {
  expect_waited_and_whole(
      "INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, user_id, user_name, created_at, "
      "cost_value, business_date) VALUES ('adj-1', 'a', 'A', -2, 'Casse', 'm1', 'Mia', '2025-03-03T07:00:00.000Z', "
      "-40, '2025-03-03')");
}

// With no day open, a return to the supplier takes the key of its document's
// day, here the 2nd on which the shop never opened, and an undated receipt
// takes none: neither is a key the finalisation holds, yet each moves the
// stock and the supplier's balance that the closing position undoes.
TEST_P(PeriodFinalisedBeside, WaitsForAReturnToTheSupplierOfADayNotOpened) {
  expect_waited_and_whole(
      "SELECT pg_advisory_xact_lock_shared(hashtext('closure:2025-03-02')::bigint); INSERT INTO purchase_returns "
      "(id, created_at, document_date, total, posting_day) VALUES ('ret-1', '2025-03-03T07:00:00.000Z', "
      "'2025-03-02', 40, '2025-03-02'); INSERT INTO purchase_return_items (return_id, product_id, name, quantity, "
      "unit_cost, total) VALUES ('ret-1', 'a', 'A', 2, 20, 40)",
      false);
}

TEST_P(PeriodFinalisedBeside, WaitsForAnUndatedReceiptWithNoDayOpen) {
  expect_waited_and_whole(
      "INSERT INTO purchase_receipts (id, created_at, total) VALUES ('pur-1', '2025-03-03T07:00:00.000Z', 40); "
      "INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) VALUES "
      "('pur-1', 'a', 'A', 2, 20, 40)",
      false, 5);
}

// A receipt dated in the period while it is being finalised, with no day
// open: the receipt checks that the period is not final (reading its row in
// share mode) before its insert, and the finalisation holds the receipts in
// share mode before the period's row. Caught between the two, each waited
// on the other until the database broke the deadlock and failed one; the
// receipt now takes its table's write lock first, so the finalisation goes
// through and the receipt is refused in words.
TEST_P(AccountingPeriods, AReceiptDatedInAPeriodBeingFinalisedNeverDeadlocks) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the finalisation alone";
  if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
  on_day("2025-03-01");
  sql("INSERT INTO products (id, name, stock, cost, price) VALUES ('a', 'A', 3, 20, 60)");
  const auto opened = open("2025-03-01", "2025-03-01", "Un jour");
  open_day("reg-1", 100.0, "2025-03-01");
  morning_of("2025-03-02");
  close_day("2025-03-01");
  morning_of("2025-03-03");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  purchases::PurchasePostInput in;
  in.lines = {{"a", 2, 20, 0, 0, 0, std::nullopt, std::nullopt}};
  in.total = 40;
  in.document_date = "2025-03-01";
  const auto post = [&] {
    db::seam::CommandScope scope("receipt");
    return error_of([&] { purchases::purchase_post(*other, in); });
  };
  // The statement of the receipt's insert, counted from its start.
  std::int64_t insert = 0;
  for (std::int64_t n = 1; n < 200 && !insert; ++n) {
    db::seam::arm("fail:receipt:" + std::to_string(n));
    testing::internal::CaptureStderr();
    post();
    if (testing::internal::GetCapturedStderr().find("statement: INSERT INTO purchase_receipts") != std::string::npos)
      insert = n;
  }
  ASSERT_NE(insert, 0);
  const auto pause = std::filesystem::temp_directory_path() / ("kr-receipt-pause-" + new_id("t"));
  db::seam::arm("pause:receipt:" + std::to_string(insert) + ":" + pause.string());
  std::string posted;
  std::thread till([&] { posted = post(); });
  while (!std::filesystem::exists(pause)) std::this_thread::yield();
  std::string finalised;
  std::thread manager([&] { finalised = error_of([&] { finalize(opened.period.id); }); });
  const std::string waiting = test::wait_for_lock_waiters(pg_url(), 1);
  std::ofstream(pause.string() + ".go") << "go\n";
  manager.join();
  till.join();
  db::seam::disarm();
  std::filesystem::remove(pause);
  std::filesystem::remove(pause.string() + ".go");
  EXPECT_EQ(waiting, "");
  EXPECT_EQ(finalised, "<no error>");
  EXPECT_TRUE(posted == kClosed || posted.find("journee close ou en cours de cloture") != std::string::npos) << posted;
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 0);
}

// A year closed on New Year's night: a card sale at 23:59 on 31 December
// and a sale on account at 00:40 on 1 January, while the old year's last day
// is still open, both belong to the old year. The year is finalised after
// that day's closure and the next year opened in the morning: the new year
// opens on the position the old one closed on, place by place, whichever
// side of UTC the shop is, and east
// of UTC (where the books date both sales on the old year's last day too)
// the old year's result is its income statement.
class NewYearsNight : public AccountingPeriods {
 protected:
  void at_local(const std::string& when) {
    clock_.reset();
    clock_.emplace(at(when + offset_));
  }
  void run() {
    at_local("2026-01-01T09:00:00");
    year_ = open("2026-01-01", "2026-12-31", "Exercice 2026");
    sql("INSERT INTO products (id, name, stock, cost, price, vat_rate) VALUES ('a', 'A', 10, 20, 59.5, 19)");
    sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Client', 0)");
    at_local("2026-12-31T08:00:00");
    open_day("reg-1", 100.0, "2026-12-31");
    auto s = start(ana_, "Ana", "reg-1", "2026-12-31");
    const auto sell_at = [&](const std::string& id, const std::string& when, double quantity,
                             const std::string& method) {
      at_local(when);
      sales::Sale sale;
      sale.id = id;
      sale.timestamp = now_timestamp_text();
      sale.registerId = "reg-1";
      sale.businessDate = "2026-12-31";
      sale.sessionId = s.id;
      sale.cashierId = ana_;
      sale.cashierName = "Ana";
      sale.paymentMethod = method;
      if (method == "credit") sale.clientId = "c1";
      sales::SaleItem it;
      it.id = "a";
      it.name = "A";
      it.quantity = quantity;
      it.price = 59.5;
      sale.items = {it};
      sale.subtotal = sale.total = 59.5 * quantity;
      sales::sale_post(db(), sale, std::nullopt, false);
    };
    sell_at("s-eve", "2026-12-31T23:59:00", 1, "card");
    sell_at("s-night", "2027-01-01T00:40:00", 2, "credit");
    at_local("2027-01-01T01:00:00");
    cash::session_end_tx(db(), {s.id, "reg-1", 100, std::string("compte"), ana_, false, now_timestamp_text(),
                                new_id("handover")});
    cash::day_closure_finalize(db(), {"c-eve", "2026-12-31", "2027-01-01T01:00:00", "mgr", "Manager", "",
                                      {{"reg-1", 100}}});
    // The new year's first morning: money taken from the bank to the safe.
    at_local("2027-01-01T08:30:00");
    if (transfer_) sql("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at, "
        "business_date) VALUES ('t-1', 'bank-main', 'safe-main', 20, 'm1', 'Mia', {p1}, '2027-01-01')",
        {now_timestamp_text()});
    at_local("2027-01-01T09:00:00");
    closed_ = finalize(year_.period.id);
    next_ = open("2027-01-01", "2027-12-31", "Exercice 2027");
  }
  static std::map<std::string, double> rows(const AccountingPeriodDetail& d, const std::string& phase) {
    std::map<std::string, double> out;
    for (const auto& b : d.balances)
      if (b.phase == phase) out[b.kind + " " + b.entityId] = b.amount;
    for (const auto& l : d.inventory)
      if (l.phase == phase) out["stock " + l.productId] = l.value;
    return out;
  }
  void expect_carried_over() {
    EXPECT_EQ(closed_.period.saleCount, 2);
    EXPECT_NEAR(*closed_.period.salesRevenue, 150, 1e-9);
    EXPECT_NEAR(*closed_.period.closingInventoryValue, 7 * 20, 1e-9);
    EXPECT_NEAR(*closed_.period.closingCustomerReceivables, 119, 1e-9);
    EXPECT_EQ(rows(next_, "opening"), rows(closed_, "closing"));
    EXPECT_EQ(next_.period.openingInventoryValue, *closed_.period.closingInventoryValue);
    EXPECT_EQ(next_.period.openingCustomerReceivables, *closed_.period.closingCustomerReceivables);
    EXPECT_EQ(next_.period.openingCashTotal, *closed_.period.closingCashTotal);
  }
  std::string offset_;
  bool transfer_ = false;
  AccountingPeriodDetail year_, closed_, next_;
};

TEST_P(NewYearsNight, EastOfUtc) {
  offset_ = "+02:00";
  run();
  expect_carried_over();
  // The year's books, with the year before as the comparative one, and the
  // first day of the next year against the whole old year.
  const auto books = ledger::build_financial_statements(db(), "2026-01-01", "2026-12-31", "2025-01-01", "2025-12-31");
  EXPECT_NEAR(*closed_.period.salesRevenue, books.profitLoss.totalRevenue, 0.005);
  EXPECT_NEAR(*closed_.period.netProfit, books.profitLoss.netProfit, 0.005);
  EXPECT_TRUE(books.balanceSheet.balanced);
  EXPECT_TRUE(books.cashFlow.reconciled);
  const auto after = ledger::build_financial_statements(db(), "2027-01-01", "2027-01-01", "2026-01-01", "2026-12-31");
  EXPECT_NEAR(after.profitLoss.comparativeTotalRevenue, books.profitLoss.totalRevenue, 0.005);
  EXPECT_NEAR(after.balanceSheet.comparativeTotalAssets, books.balanceSheet.totalAssets, 0.005);
  EXPECT_NEAR(after.cashFlow.openingCash, books.cashFlow.closingCash, 0.005);
  EXPECT_TRUE(after.balanceSheet.comparativeBalanced);
}

// West of UTC the card sale's time is already 1 January in UTC, the day the
// books date it by: the old year closed without it in the bank, and the new
// one opens there too, and on the safe the old year left (a transfer of the
// new year's first morning is the new year's).
TEST_P(NewYearsNight, WestOfUtc) {
  PinnedZone west{"EST5"};
  offset_ = "-05:00";
  transfer_ = true;
  run();
  expect_carried_over();
}

KR_BOTH_DIALECTS(AccountingPeriods);
KR_BOTH_DIALECTS(PeriodFinalisedBeside);
KR_BOTH_DIALECTS(NewYearsNight);

}  // namespace
}  // namespace kr::test
