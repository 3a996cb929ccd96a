// Staff pay and personal details never reach a phone, on both dialects: for
// each record payroll and the team screens write on the PC, the change
// feed's pages and the snapshot hold none of its amounts or texts, and the
// snapshot is still made (not refused) after every step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "db/ledger/other_month_sums.h"
#include "db/staff/absences.h"
#include "db/staff/attendance.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"
#include "db/staff/payroll_periods.h"
#include "db/staff/remarks.h"
#include "db/staff/staff_payments.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"
#include "db/sync/feed_privacy.h"
#include "db/sync/journal_reads.h"
#include "db/sync/snapshot.h"
#include "tests/db/expenses/expense_fixture.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

// Every page of the feed after `after`, as one text.
std::string all_pages(db::DbState& db, std::int64_t after) {
  std::string out;
  for (int i = 0; i < 100; ++i) {
    const auto page = db::sync_changes_since(db, after, 500);
    out += db::changes_page_json(page);
    after = page.cursor;
    if (!page.more) break;
  }
  return out;
}

// Every row of every table of a snapshot file, as JSON arrays.
std::string snapshot_rows(const std::filesystem::path& file) {
  auto snap = db::SqliteConnection::open(file, false);
  std::string out;
  const auto tables = snap->list("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
                                 [](const db::Row& r) { return r.text(0); });
  for (const auto& t : tables) {
    const auto cols = snap->list("PRAGMA table_info(\"" + t + "\")", {}, [](const db::Row& r) { return r.text(1); });
    std::string list;
    for (const auto& c : cols) list += (list.empty() ? "\"" : ", \"") + c + "\"";
    snap->each("SELECT json_array(" + list + ") FROM \"" + t + "\"", {},
               [&](const db::Row& r) { out += t + ": " + r.opt_text(0).value_or("") + "\n"; });
  }
  return out;
}

// One step of the table: what it writes on the PC, and the texts and
// amounts (as JSON writes them) that must reach no phone afterwards.
struct Step {
  const char* name;
  std::function<void()> write;
  std::vector<std::string> marks;
};

// Runs the steps in order; after each, the feed from the start and a fresh
// snapshot are searched for every mark given so far.
void expect_private(db::DbState& db, const std::filesystem::path& dir, std::int64_t base,
                    const std::vector<Step>& steps) {
  std::vector<std::string> marks;
  static int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    marks.insert(marks.end(), step.marks.begin(), step.marks.end());
    const std::string pages = all_pages(db, base);
    const auto file = dir / ("snap-" + std::to_string(++n) + ".sqlite");
    ::close(::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    std::string rows;
    try {
      db::sync_snapshot_build(db, file);
      rows = snapshot_rows(file);
    } catch (const Error& e) {
      ADD_FAILURE() << "no snapshot: " << e.what();
    }
    for (const auto& m : marks) {
      EXPECT_EQ(pages.find(m), std::string::npos) << m << " in the feed: " << pages;
      EXPECT_EQ(rows.find(m), std::string::npos) << m << " in the snapshot";
    }
  }
}

class PayStaysOnThePc : public StaffTest {
 protected:
  void SetUp() override {
    StaffTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db::install_change_journal(db());
    base_ = db::sync_current_rev(db());
  }
  // 100,000 carried into the safe on 1 January 2024.
  void fund_safe() {
    db().run([&](db::Connection& c) {
      c.execute("INSERT INTO cash_locations(id,kind,name) SELECT 'reg-x','register','X' WHERE NOT EXISTS "
                "(SELECT 1 FROM cash_locations WHERE id='reg-x')");
      c.execute("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,"
                "occurred_at,note) VALUES('fund-1','reg-x','safe-main',100000,'m','M',"
                "'2024-01-01T00:00:00.000Z','')");
    });
  }
  std::int64_t base_ = 0;
};

TEST_P(PayStaysOnThePc, ThroughAPayMonthFromStartToPayment) {
  staff::Employee sami;
  std::string period;
  double due = 0;
  std::string second;
  const std::vector<Step> steps = {
      {"an employee with contact data and a rate",
       [&] {
         sami = employee("Sami", [](staff::Employee& e) {
           e.baseRate = 4817.25;
           e.phone = "0555-PHONE-SAMI";
           e.address = "RUE-DU-DOMICILE";
         });
       },
       {"4817.25", "0555-PHONE-SAMI", "RUE-DU-DOMICILE"}},
      {"a staff remark",
       [&] { staff::staff_remark_insert(db(), sami.id, "2024-02-05", "REMARQUE-SUR-SAMI", boss); },
       {"REMARQUE-SUR-SAMI"}},
      {"attendance with a manager's notes",
       [&] {
         const auto in = staff::attendance_clock_in_write(db(), sami.id, "NOTE-DU-POINTAGE", boss);
         staff::attendance_correct_write(db(), in.id, "2024-02-05T08:00:00Z", "2024-02-05T12:00:00Z",
                                         "CORRECTION-MOTIF", boss);
         staff::attendance_past_write(db(), sami.id, "2024-02-04T08:00:00Z", "2024-02-04T12:00:00Z",
                                      "OUBLI-MOTIF", "NOTE-PASSEE", boss);
       },
       {"NOTE-DU-POINTAGE", "CORRECTION-MOTIF", "OUBLI-MOTIF", "NOTE-PASSEE"}},
      {"an unpaid absence with its deduction",
       [&] {
         staff::EmployeeAbsence a;
         a.employeeId = sami.id;
         a.absenceDate = "2024-02-06";
         a.kind = "absence";
         a.deduction = 77.77;
         a.note = "ABSENCE-MOTIF";
         staff::employee_absence_upsert(db(), a, boss);
       },
       {"77.77", "ABSENCE-MOTIF"}},
      {"an advance from the safe",
       [&] {
         fund_safe();
         staff::staff_advance_give_tx(db(), sami.id, 123.45, "safe-main", std::nullopt, "AVANCE-NOTE", boss);
       },
       {"123.45", "AVANCE-NOTE", "Salaires", "staffpay-"}},
      {"the pay month opened",
       [&] {
         const auto m = staff::pay_month_open_tx(db(), "2024-02", false, boss.id);
         ASSERT_EQ(m.lines.size(), 1u);
         period = m.lines[0].periodId;
         due = m.lines[0].toPay;
       },
       {}},
      {"the period approved", [&] { staff::payroll_period_approve_write(db(), period, boss); }, {}},
      {"the line paid",
       [&] {
         const auto p = staff::pay_line_pay_tx(db(), period, sami.id, "safe-main", due, boss);
         EXPECT_EQ(p.kind, "salary");
       },
       {}},
      {"an advance given then cancelled",
       [&] {
         second = staff::staff_advance_give_tx(db(), sami.id, 55.55, "safe-main", std::nullopt, "", boss).id;
         staff::staff_payment_cancel_tx(db(), second, "ANNULATION-MOTIF", boss);
       },
       {"55.55", "ANNULATION-MOTIF"}},
  };
  expect_private(db(), dir_.path(), base_, steps);
  // What was paid: neither the month's total nor the line's net travels.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", due);
  std::string net = buf;
  while (net.back() == '0') net.pop_back();
  if (net.back() == '.') net.pop_back();
  EXPECT_GT(due, 1000);
  expect_private(db(), dir_.path(), base_, {{"the net paid", [] {}, {net}}});
  // The employee still travels, with the name the phone shows.
  EXPECT_NE(all_pages(db(), base_).find("\"name\":\"Sami\""), std::string::npos);
}

// The sums the books keep of past months count what the safe paid the
// staff: they stay on the PC, where a phone could subtract the expenses it
// sees from them.
TEST_P(PayStaysOnThePc, KeptSumsOfPastMonthsStayOnThePc) {
  const auto sami = employee("Sami");
  const std::vector<Step> steps = {
      {"an advance from the safe in a past month, and its books kept",
       [&] {
         fund_safe();
         const auto paid = staff::staff_advance_give_tx(db(), sami.id, 123.45, "safe-main", std::nullopt, "", boss);
         db().run([&](db::Connection& c) {
           c.execute(c.render("UPDATE expenses SET business_date = '2024-01-15' WHERE id = (SELECT expense_id FROM "
                              "staff_payments WHERE id = {p1})"),
                     {paid.id});
         });
         ledger::keep_other_months(db(), "2099-01");
         const auto kept = db().run([](db::Connection& c) {
           return c.one("SELECT COUNT(*) FROM ledger_other_months WHERE month = '2024-01' AND sums <> '-'", {},
                        [](const db::Row& r) { return r.i64(0); });
         });
         EXPECT_EQ(kept, 1);
       },
       {"ledger_other_months"}},
  };
  expect_private(db(), dir_.path(), base_, steps);
}

// A final period lists its expenses with their ids, labels and amounts: the
// pay among them stays on the PC, the shop's other expenses travel.
TEST_P(PayStaysOnThePc, AFinalPeriodsListOfExpensesKeepsThePayOnThePc) {
  const auto sami = employee("Sami");
  const std::vector<Step> steps = {
      {"an advance from the safe, and a final period listing it beside the rent",
       [&] {
         fund_safe();
         const auto paid = staff::staff_advance_give_tx(db(), sami.id, 123.45, "safe-main", std::nullopt, "", boss);
         db().run([&](db::Connection& c) {
           c.execute("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, "
                     "opened_by_name) VALUES ('per-1', 'Janvier', '2024-01-01', '2024-01-31', 'final', "
                     "'2024-02-01T00:00:00.000Z', 'm', 'M')");
           c.execute(c.render("INSERT INTO accounting_period_sources SELECT 'per-1', 'expense', expense_id, "
                              "'2024-01-15', 'Salaires', 123.45, 0, -123.45 FROM staff_payments WHERE id = {p1}"),
                     {paid.id});
           // A cancelled pay expense is listed by its own id, under the same label.
           c.execute("INSERT INTO accounting_period_sources VALUES ('per-1', 'expense', 'exp-undo-1', "
                     "'2024-01-16', 'Salaires', -98.76, 0, 98.76)");
           c.execute("INSERT INTO accounting_period_sources VALUES ('per-1', 'expense', 'exp-rent', '2024-01-05', "
                     "'Loyer', 777.77, 0, -777.77)");
         });
       },
       {"123.45", "98.76", "staffpay-"}},
  };
  expect_private(db(), dir_.path(), base_, steps);
  EXPECT_NE(all_pages(db(), base_).find("777.77"), std::string::npos);
}

KR_BOTH_DIALECTS(PayStaysOnThePc);

// An advance paid from the drawer: its expense and its cash movement stay on
// the PC, the sales of the drawer still travel.
class DrawerPayStaysOnThePc : public ExpenseFixture {};

TEST_P(DrawerPayStaysOnThePc, AnAdvanceFromTheDrawerAndItsCancellation) {
  db::install_change_journal(db());
  const std::int64_t base = db::sync_current_rev(db());
  open_day();
  const auto s = start(ana_, "Ana");
  staff::Employee e;
  e.name = "Mona";
  e.employmentStart = "2024-01-01";
  e.payBasis = "monthly";
  e.baseRate = 1000;
  const auto mona = staff::employee_save_tx(db(), e, ana_);
  const staff::Actor ana{ana_, "Ana"};
  std::string advance;
  const std::vector<Step> steps = {
      {"an advance from the drawer",
       [&] { advance = staff::staff_advance_give_tx(db(), mona.id, 42.42, "drawer", "reg-1", "TIROIR-NOTE", ana).id; },
       {"42.42", "TIROIR-NOTE", "Salaires"}},
      {"the advance cancelled",
       [&] { staff::staff_payment_cancel_tx(db(), advance, "TIROIR-ANNULE", ana); },
       {"TIROIR-ANNULE", "staffpay-"}},
  };
  expect_private(db(), dir_.path(), base, steps);
  sell(s, 19.5);
  EXPECT_NE(all_pages(db(), base).find("\"amount\":19.5"), std::string::npos);
}

KR_BOTH_DIALECTS(DrawerPayStaysOnThePc);

}  // namespace
}  // namespace kr::test
