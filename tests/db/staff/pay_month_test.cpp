// Monthly pay on both dialects: opening a month (the tail draft, once), the
// draft refresh (hire dates, advances withheld once, decided amounts, nothing
// written when nothing changed), the month view and one line's facts.
// The clock stands at 2024-02-20 13:00 local (UTC+1).
#include <gtest/gtest.h>

#include "db/cash/cash_transfers.h"
#include "db/read/reader.h"
#include "db/staff/absences.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"
#include "db/staff/payroll_periods.h"
#include "db/staff/staff_tx.h"
#include "db/staff/team_overview.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"
#include "db/util/bounds.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::Employee;
using staff::PayLine;
using staff::PayMonth;

// Checks monthly pay from opening a month to adjusting, paying and cancelling its lines. Tests set
// the scene with employee() and the helpers here, some of which write rows directly and so skip
// the application's checks, then call the staff functions as the manager "boss". A month has to be
// opened, or its period created, before a line can be paid, and an advance is taken off a draft
// when the draft is refreshed. Refusals are proved by comparing pay_state() or snapshot() before
// and after. Amounts read as text differ by dialect: SQLite prints 3000.0 where PostgreSQL prints
// 3000.
class PayMonthTest : public StaffTest {
 protected:
  void sql(const std::string& s) {
    db().run([&](db::Connection& c) { c.execute(s); });
  }
  // prepare matters for a month that has already ended: without it such a month is only viewed and
  // no draft is made.
  PayMonth open(const std::string& month, bool prepare = false) {
    return staff::pay_month_open_tx(db(), month, prepare, boss.id);
  }
  // Recomputes the drafts directly, without opening a month, so a test can compare the result with
  // what an opening gives.
  void refresh() {
    staff::staff_tx(db(), [](db::Connection& c) { staff::pay_drafts_refresh(c); });
  }
  // Inserts the payment row alone: no expense, no source account and no event. Tests can therefore
  // have an advance without funding a safe. The default date is 1 February, yet such an advance is
  // also withheld from periods that ended earlier.
  void advance(const std::string& id, const std::string& employee_id, double amount,
               const std::string& paid_at = "2024-02-01T10:00:00.000Z") {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO staff_payments(id,kind,employee_id,employee_name,amount,paid_at,paid_by,"
                         "paid_by_name,note) VALUES({p1},'advance',{p2},'x',{p3},{p4},'m','M','')"),
                {id, employee_id, amount, paid_at});
    });
  }
  // Goes through the real write for past clockings, so its checks apply. Times carry their own
  // offset: "Z" is one hour behind local time.
  void worked(const std::string& employee_id, const std::string& in, const std::string& out) {
    staff::attendance_past_write(db(), employee_id, in, out, "oubli", "", boss);
  }
  // One row per pay line, each cell followed by "|" and each row by a line break, ordered by
  // period and then name. The where text is pasted into the SQL, with p for the period and e for
  // the entry.
  std::string line_text(const std::string& where = "1=1") {
    return text("SELECT p.start_date,e.employee_name,e.pay_basis,CAST(e.units AS TEXT),CAST(e.base_pay AS TEXT),"
                "CAST(e.net_pay AS TEXT),CAST(e.advances AS TEXT) FROM payroll_entries e JOIN payroll_periods p ON "
                "p.id=e.period_id WHERE " +
                where + " ORDER BY p.start_date,e.employee_name");
  }
  // Gives an account money by a transfer out of the register reg-x. The row is written directly,
  // so reg-x needs no cash of its own and amounts above the usual bound are possible.
  void fund(const std::string& location, double amount) {
    // Shared by every test in the process and never reset, so each transfer gets a new id even
    // when one test funds the same account twice.
    static int n = 0;
    db().run([&](db::Connection& c) {
      // Creates the register on the first call only; later calls in the same database find it and
      // insert nothing.
      c.execute("INSERT INTO cash_locations(id,kind,name) SELECT 'reg-x','register','X' WHERE NOT EXISTS "
                "(SELECT 1 FROM cash_locations WHERE id='reg-x')");
      c.execute(c.render("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,"
                         "occurred_at,note) VALUES({p1},'reg-x',{p2},{p3},'m','M','2024-01-01T00:00:00.000Z','')"),
                {"fund-" + std::to_string(++n), location, amount});
    });
  }
  double balance(const std::string& location) {
    return db().run([&](db::Connection& c) { return cash::payment_location_balance(c, location); });
  }
  // expected is the amount the payer was shown. The payment is refused when it no longer matches
  // what the line owes, so tests pass the exact figure unless they are after that refusal.
  staff::StaffPayment pay(const std::string& period, const std::string& employee_id, double expected,
                          const std::string& location = "safe-main") {
    return staff::pay_line_pay_tx(db(), period, employee_id, location, expected, boss);
  }
  // The pay rows and the expenses, as text.
  std::string pay_state() {
    // Joins lines, payments, expenses, events and the hand-made parts of the entries into one
    // text. A refused call that left even an event behind would change it.
    return line_text() +
           text("SELECT id,kind,CAST(amount AS TEXT),COALESCE(expense_id,''),COALESCE(cancelled_at,'') FROM "
                "staff_payments ORDER BY id") +
           text("SELECT id,category,CAST(amount AS TEXT),payment_method,note,business_date FROM expenses ORDER BY id") +
           text("SELECT action,COALESCE(entity_id,'') FROM domain_events ORDER BY cursor") +
           text("SELECT employee_id,CAST(allowances AS TEXT),COALESCE(CAST(manual_deductions AS TEXT),''),note,"
                "COALESCE(decided_at,''),COALESCE(payment_id,'') FROM payroll_entries ORDER BY 1");
  }
  // Returns a reference into m, so the month must be kept in a variable that outlives the result.
  // If a person has several lines in the month, the first one is returned.
  static const PayLine& line(const PayMonth& m, const std::string& name) {
    for (const auto& l : m.lines)
      if (l.employeeName == name) return l;
    // Stops the test with the missing name instead of reading a line that is not there.
    throw std::runtime_error("no line " + name);
  }
};

TEST_P(PayMonthTest, OpeningTheRunningMonthCreatesOneDraftForItsTail) {
  employee("Mona");
  const auto m = open("2024-02");
  EXPECT_EQ(m.month, "2024-02");
  EXPECT_EQ(m.startDate, "2024-02-01");
  EXPECT_EQ(m.endDate, "2024-02-29");
  ASSERT_EQ(m.lines.size(), 1u);
  const auto& l = m.lines[0];
  EXPECT_EQ(l.periodNumber, "PAY-2024-0001");
  EXPECT_EQ(l.periodStart, "2024-02-01");
  EXPECT_EQ(l.periodEnd, "2024-02-29");
  EXPECT_EQ(l.state, "due");
  EXPECT_FALSE(l.frozen);
  // The draft covers the 29 days of February 2024 and Mona is employed for all of them: 29/29 = 1
  // unit, times her monthly rate of 30000.
  EXPECT_DOUBLE_EQ(l.units, 1.0);
  EXPECT_DOUBLE_EQ(l.basePay, 30000);
  EXPECT_DOUBLE_EQ(l.toPay, 30000);
  EXPECT_EQ(l.periodDays, 29);
  EXPECT_EQ(l.employedDays, 29);
  EXPECT_FALSE(l.paymentId || l.paidAt || l.paidAmount || l.decidedAt);
  EXPECT_DOUBLE_EQ(m.totalDue, 30000);
  EXPECT_DOUBLE_EQ(m.totalPaid, 0);
  // Nothing is left to prepare once the month has its draft.
  EXPECT_FALSE(m.canPrepare);
  EXPECT_TRUE(m.earlierUnpaid.empty());

  // The second opening finds the draft: same period id, still one period, and a single creation
  // event.
  const auto again = open("2024-02");
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_EQ(again.lines[0].periodId, l.periodId);
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM payroll_periods"), "1|\n");
  EXPECT_EQ(text("SELECT action,entity_id FROM domain_events WHERE action LIKE 'payroll%'"),
            "payroll-draft-created|" + l.periodId + "|\n");
}

TEST_P(PayMonthTest, TheDraftStartsAfterTheLatestPeriodOfTheMonth) {
  employee("Mona");
  // An approved period in the middle of the month, with no entries, written directly so that its
  // number, 0007, is known.
  sql("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) VALUES"
      "('payroll-a','PAY-2024-0007','2024-02-10','2024-02-15','approved',0,'t')");
  const auto m = open("2024-02");
  // The new draft takes the next number, 0008, and runs from the day after the 15th to the month's
  // end. Days 1 to 9 lie before the existing period and get none.
  EXPECT_EQ(text("SELECT period_number,start_date,end_date,status FROM payroll_periods ORDER BY start_date"),
            "PAY-2024-0007|2024-02-10|2024-02-15|approved|\nPAY-2024-0008|2024-02-16|2024-02-29|draft|\n");
  ASSERT_EQ(m.lines.size(), 1u);  // the approved period has no line: nobody is added to it
  // From the 16th to the 29th is 14 days out of the month's 29, so about 0.483 of a monthly pay.
  EXPECT_NEAR(m.lines[0].units, 14.0 / 29.0, 1e-12);
}

TEST_P(PayMonthTest, AnEndedMonthIsPreparedOnlyOnRequest) {
  employee("Mona");
  const auto view = open("2024-01");
  // January is over on the test's clock, so viewing it reports that it can be prepared but creates
  // no period.
  EXPECT_TRUE(view.lines.empty());
  EXPECT_TRUE(view.canPrepare);
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM payroll_periods"), "0|\n");
  const auto prepared = open("2024-01", true);
  ASSERT_EQ(prepared.lines.size(), 1u);
  EXPECT_EQ(prepared.lines[0].periodEnd, "2024-01-31");
  // January, still unpaid, is recalled when February is opened.
  const auto feb = open("2024-02");
  // The reminder groups unpaid lines by month: one person, 30000 in total.
  ASSERT_EQ(feb.earlierUnpaid.size(), 1u);
  EXPECT_EQ(feb.earlierUnpaid[0].month, "2024-01");
  EXPECT_EQ(feb.earlierUnpaid[0].people, 1);
  EXPECT_DOUBLE_EQ(feb.earlierUnpaid[0].total, 30000);
}

TEST_P(PayMonthTest, RefusalsWriteNothing) {
  // Hired on 1 March, so nobody is employed in February, the month the clock stands in.
  employee("Mona", [](Employee& e) { e.employmentStart = "2024-03-01"; });
  struct Case {
    const char* month;
    const char* error;
  } cases[] = {
      {"2025-13", "Le mois doit utiliser AAAA-MM-JJ"},
      {"mars", "Le mois doit utiliser AAAA-MM-JJ"},
      {"2024-02-15", "Le mois doit utiliser AAAA-MM-JJ"},
      {"2024-03", "Ce mois n'a pas encore commencé"},
  };
  // Taken after the employee is saved, so that only writes made by the openings could change it.
  const std::string before = snapshot();
  // prepare is true here, so even an explicit request to make the draft is refused for a malformed
  // month or one that has not begun.
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { open(c.month, true); }), c.error) << c.month;
  // Nobody works in February yet: no period and no event.
  EXPECT_TRUE(open("2024-02").lines.empty());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM payroll_periods"), "0|\n");
}

TEST_P(PayMonthTest, TheRefreshFollowsHireDatesAdvancesAndDecisions) {
  // Hired in mid-November: 16 to 30 November is 15 of 30 days, which gives the 0.5 units and 15000
  // expected below.
  employee("Mona", [](Employee& e) { e.employmentStart = "2023-11-16"; });
  const auto dan = employee("Dan", [](Employee& e) {
    e.payBasis = "daily";
    e.baseRate = 1000;
    e.employmentStart = "2023-01-01";
  });
  // Her pay is decided by hand, so her line stays at zero until an amount is recorded.
  const auto dee = employee("Dee", [](Employee& e) {
    e.payDecided = true;
    e.employmentStart = "2023-01-01";
  });
  staff::payroll_period_create_write(db(), "2023-11-01", "2023-11-30", boss.id);
  staff::payroll_period_create_write(db(), "2023-12-01", "2023-12-31", boss.id);
  // Three days worked in November and four in December, at 1000 a day: pays of 3000 and 4000.
  for (int d = 1; d <= 3; ++d)
    worked(dan.id, "2023-11-0" + std::to_string(d) + "T08:00:00Z", "2023-11-0" + std::to_string(d) + "T16:00:00Z");
  for (int d = 1; d <= 4; ++d)
    worked(dan.id, "2023-12-0" + std::to_string(d) + "T08:00:00Z", "2023-12-0" + std::to_string(d) + "T16:00:00Z");
  // More than November can hold. The oldest period withholds first, up to its net pay: 3000 from
  // November, then the remaining 2000 from December.
  advance("adv-1", dan.id, 5000);
  advance("adv-2", dee.id, 1000);
  refresh();
  // The decimal suffix SQLite adds to a real number cast to text; PostgreSQL prints these amounts
  // without it.
  const std::string dec = sqlite() ? ".0" : "";
  EXPECT_EQ(line_text("e.employee_name='Mona' AND p.start_date='2023-11-01'"),
            "2023-11-01|Mona|monthly|0.5|15000" + dec + "|15000" + dec + "|0" + dec + "|\n");
  EXPECT_EQ(line_text("e.employee_name='Dan'"), "2023-11-01|Dan|daily|3" + dec + "|3000" + dec + "|3000" + dec +
                                                    "|3000" + dec + "|\n2023-12-01|Dan|daily|4" + dec + "|4000" +
                                                    dec + "|4000" + dec + "|2000" + dec + "|\n");
  // Undecided: nothing, nothing withheld.
  EXPECT_EQ(line_text("e.employee_name='Dee' AND p.start_date='2023-11-01'"),
            "2023-11-01|Dee|decided|0" + dec + "|0" + dec + "|0" + dec + "|0" + dec + "|\n");
  // Records a decision directly on the November line. It sets only the base pay and the decision,
  // leaving net pay and advances for the refresh to work out.
  sql("UPDATE payroll_entries SET base_pay=40000,decided_at='2024-02-20T12:00:00.000Z',decided_by_name='Nadia' "
      "WHERE employee_id='" + dee.id + "' AND period_id IN (SELECT id FROM payroll_periods WHERE "
      "start_date='2023-11-01')");
  refresh();
  // The decided 40000 survives the refresh and becomes the net pay, and the 1000 advance can now
  // be withheld. Units stay at 0, since the amount does not come from days or hours.
  EXPECT_EQ(line_text("e.employee_name='Dee' AND p.start_date='2023-11-01'"),
            "2023-11-01|Dee|decided|0" + dec + "|40000" + dec + "|40000" + dec + "|1000" + dec + "|\n");

  // Nothing new: the second refresh writes nothing.
  if (sqlite()) {
    // total_changes() counts the rows written on one connection, so both readings and the refresh
    // must share it. An update that stored the same values again would still count, which
    // comparing the rows could not show.
    const auto changes = db().run([](db::Connection& c) {
      const auto before = c.one("SELECT total_changes()", {}, [](const db::Row& r) { return r.i64(0); });
      c.execute("BEGIN IMMEDIATE");
      staff::pay_drafts_refresh(c);
      c.execute("COMMIT");
      return c.one("SELECT total_changes()", {}, [](const db::Row& r) { return r.i64(0); }) - before;
    });
    EXPECT_EQ(changes, 0);
  } else {
    // PostgreSQL has no such counter, so here only the content of the lines is compared.
    const std::string before = line_text();
    refresh();
    EXPECT_EQ(line_text(), before);
  }
}

// Once the month's draft exists, opening it again and reading the team list
// write nothing, on either dialect: no write statement runs and the journal's
// head stays where it was;
// each change of what the lines are made of shows at the next opening as a
// full recomputation gives it.
TEST_P(PayMonthTest, OpeningAgainWritesNothingAndFollowsEachChange) {
  // Installed before any data is written, so that the revision read further down reflects the
  // writes made by this test.
  db::install_change_journal(db());
  const auto mona = employee("Mona");
  const auto dan = employee("Dan", [](Employee& e) {
    e.payBasis = "hourly";
    e.baseRate = 10;
  });
  employee("Dee", [](Employee& e) { e.payDecided = true; });
  worked(dan.id, "2024-02-05T08:00:00Z", "2024-02-05T12:00:00Z");
  // An approved, unpaid absence with a chosen deduction, written directly for Mona.
  auto absence = [&](const std::string& id, const std::string& day, double deduction) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO employee_absences(id,employee_id,employee_name,absence_date,kind,paid,"
                         "deduction,note,status) VALUES({p1},{p2},'Mona',{p3},'absence',{p4},{p5},'','approved')"),
                {id, mona.id, day, false, deduction});
    });
  };
  absence("abs-1", "2024-02-06", 100);
  advance("adv-1", mona.id, 500);
  const auto first = open("2024-02");
  EXPECT_DOUBLE_EQ(line(first, "Mona").toPay, 30000 - 100 - 500);
  // PostgreSQL journals a write at its commit: there the opening after one
  // recomputes once more, finds nothing to write and so learns the revision.
  open("2024-02");

  // Read after the second opening. Taken earlier, the head could still move on PostgreSQL.
  const std::int64_t head = db::sync_current_rev(db());
  const std::string rows = pay_state() + snapshot();
  // Two rounds, so that a write made by one reading and only noticed by the next would show as
  // well.
  for (int i = 0; i < 2; ++i) {
    // As a read command would: any write statement, even one that changes
    // no row, is refused there.
    db::ReaderScope reading;
    EXPECT_EQ(open("2024-02").lines.size(), 3u);
    EXPECT_TRUE(open("2024-01").lines.empty());  // ended and not prepared: nothing made
    EXPECT_EQ(staff::team_overview_load(db()).members.size(), 3u);
    EXPECT_EQ(staff::employees_select(db()).size(), 3u);
  }
  EXPECT_EQ(db::sync_current_rev(db()), head);
  EXPECT_EQ(pay_state() + snapshot(), rows);

  // The changes add up from row to row. Dan goes from 4 to 6 hours at 10, so 60. Mona goes from
  // 29400 to 20000 - 100 - 500 = 19400, then 19900 without the advance, then 19850 after the
  // second absence.
  struct Change {
    const char* what;
    std::function<void()> make;
    double mona, dan;  // to pay
  } changes[] = {
      {"two more hours", [&] { worked(dan.id, "2024-02-07T08:00:00Z", "2024-02-07T10:00:00Z"); }, 29400, 60},
      {"a new rate", [&] { sql("UPDATE employees SET base_rate=20000 WHERE name='Mona'"); }, 19400, 60},
      {"the advance cancelled",
       [&] { sql("UPDATE staff_payments SET cancelled_at='2024-02-20T12:00:00.000Z' WHERE id='adv-1'"); }, 19900,
       60},
      {"another absence", [&] { absence("abs-2", "2024-02-08", 50); }, 19850, 60},
  };
  for (const auto& ch : changes) {
    // The new rate and the cancellation are made by plain SQL, so the opening has to notice them
    // without being told by a staff function.
    ch.make();
    const auto m = open("2024-02");
    EXPECT_DOUBLE_EQ(line(m, "Mona").toPay, ch.mona) << ch.what;
    EXPECT_DOUBLE_EQ(line(m, "Dan").toPay, ch.dan) << ch.what;
    // Captured after the opening and compared after a full refresh: equal texts mean the opening
    // had already brought the lines up to date.
    const std::string lines = line_text();
    refresh();
    EXPECT_EQ(line_text(), lines) << ch.what;
  }
}

TEST_P(PayMonthTest, AnAdvanceSetAsideOnAnApprovedLineIsNotWithheldAgain) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 10000; });
  const auto jan = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  advance("adv-1", mona.id, 5000);
  // Puts the 5000 advance on January's draft before the approval, which is what sets it aside
  // there.
  refresh();
  staff::payroll_period_approve_write(db(), jan.id, boss);
  const auto feb = open("2024-02");
  // January's approved line holds the whole advance although it is not paid yet, so February
  // withholds nothing and owes the full 10000. January is still recalled with 10000 - 5000 = 5000.
  EXPECT_DOUBLE_EQ(line(feb, "Mona").advances, 0.0);
  EXPECT_DOUBLE_EQ(line(feb, "Mona").toPay, 10000);
  ASSERT_EQ(feb.earlierUnpaid.size(), 1u);
  EXPECT_DOUBLE_EQ(feb.earlierUnpaid[0].total, 5000);
}

TEST_P(PayMonthTest, FactsOfALine) {
  const auto mona = employee("Mona", [](Employee& e) {
    e.payBasis = "hourly";
    e.baseRate = 100;
    e.employmentStart = "2024-01-10";
  });
  const auto m = open("2024-01", true);
  const std::string period = m.lines.at(0).periodId;
  // Four hours on the 10th, followed by a second shift the same day of 1 h 20 min 20.9 s, counted
  // as 4820 whole seconds.
  worked(mona.id, "2024-01-10T08:00:00+01:00", "2024-01-10T12:00:00+01:00");
  worked(mona.id, "2024-01-10T13:00:00+01:00", "2024-01-10T14:20:20.900+01:00");
  // A night shift belongs to the day it starts: this one gives its 8 hours to 31 January, while
  // the next one, begun on 31 December, is left out altogether.
  worked(mona.id, "2024-01-31T22:00:00+01:00", "2024-02-01T06:00:00+01:00");
  worked(mona.id, "2023-12-31T22:00:00+01:00", "2024-01-01T06:00:00+01:00");
  staff::EmployeeAbsence a;
  a.employeeId = mona.id;
  a.absenceDate = "2024-01-15";
  a.kind = "absence";
  a.note = "malade";
  staff::employee_absence_upsert(db(), a, boss);
  // Fourteen advances, adv-10 to adv-23, one a day from the 10th. The last is then cancelled,
  // leaving thirteen.
  for (int i = 0; i < 14; ++i)
    advance("adv-" + std::to_string(10 + i), mona.id, 10, "2024-01-" + std::to_string(10 + i) + "T10:00:00.000Z");
  sql("UPDATE staff_payments SET cancelled_at='x' WHERE id='adv-23'");
  const auto f = staff::pay_line_facts_tx(db(), period, mona.id);
  // The 10th, with its two shifts counted once, and the 31st.
  EXPECT_EQ(f.daysPresent, 2);
  EXPECT_DOUBLE_EQ(f.hours, 13.34);  // 4 h + 4820 s + 8 h
  // The number of days from the hire on the 10th to the 31st, both included.
  EXPECT_EQ(f.openDays, 22);
  ASSERT_EQ(f.absences.size(), 1u);
  EXPECT_EQ(f.absences[0].date, "2024-01-15");
  EXPECT_EQ(f.absences[0].note, "malade");
  // The list stops at the twelve newest and skips the cancelled one, so it begins with adv-22 and
  // adv-10 is not shown.
  ASSERT_EQ(f.advances.size(), 12u);
  EXPECT_EQ(f.advances[0].id, "adv-22");
  EXPECT_FALSE(f.advances[0].periodId || f.advances[0].cancelledAt);
  // Thirteen live advances of 10: the total also counts the one that the list leaves out.
  EXPECT_DOUBLE_EQ(f.advancesOutstanding, 130);
  // Without an earlier payment there is no last amount, and the usual amount is the rate of 100.
  EXPECT_DOUBLE_EQ(f.usualAmount, 100);
  EXPECT_FALSE(f.lastAmount || f.lastPeriodEnd);
  EXPECT_EQ(error_of([&] { staff::pay_line_facts_tx(db(), "payroll-x", mona.id); }), "Paie introuvable");
  EXPECT_EQ(error_of([&] { staff::pay_line_facts_tx(db(), period, "emp-x"); }), "Employé introuvable");
}

TEST_P(PayMonthTest, PayingALineWritesAnExpenseAPaymentAndTheLink) {
  const auto mona = employee("Mona");
  const std::string period = open("2024-02").lines.at(0).periodId;
  // One cent short of the 30000 due, so the balance check can be reached with the right amount.
  fund("safe-main", 29999.99);
  const std::string before = pay_state();
  // The balance is too small here as well, so this message shows that the amount is compared
  // before the balance is.
  EXPECT_EQ(error_of([&] { pay(period, mona.id, 29999.99); }),
            "Le montant a changé : 30000.00. Vérifiez puis payez à nouveau");
  EXPECT_EQ(error_of([&] { pay(period, mona.id, 30000); }), "Solde insuffisant: 29999.99");
  EXPECT_EQ(error_of([&] { pay(period, "emp-x", 0); }), "Ligne de paie introuvable");
  EXPECT_EQ(error_of([&] { pay(period, mona.id, 30000, "reg-x"); }),
            "Utilisez le coffre ou la banque pour payer les salaires");
  EXPECT_EQ(error_of([&] { pay(period, mona.id, 30000, "safe-none"); }), "Compte de paiement introuvable");
  EXPECT_EQ(pay_state(), before);

  fund("safe-main", 0.01);
  // Equal to the amount due once rounded to cents, so it is accepted, and exactly 30000 is booked.
  const auto p = pay(period, mona.id, 30000.004);
  EXPECT_EQ(p.kind, "salary");
  EXPECT_EQ(p.employeeName, "Mona");
  EXPECT_EQ(p.periodId, period);
  EXPECT_DOUBLE_EQ(p.amount, 30000);
  EXPECT_EQ(p.locationId, "safe-main");
  EXPECT_FALSE(p.registerId || p.cancelledAt);
  EXPECT_EQ(p.expenseId, "expense-" + p.id);
  EXPECT_EQ(p.paidByName, "Nadia");
  // The expense is dated with the clock's day, carries the payer's id, and names the person and
  // the period number in its note.
  EXPECT_EQ(text("SELECT category,payment_method,note,business_date,user_id FROM expenses"),
            "Salaires|bank|Mona · PAY-2024-0001|2024-02-20|manager-x|\n");
  EXPECT_NEAR(balance("safe-main"), 0.0, 1e-6);
  EXPECT_EQ(error_of([&] { pay(period, mona.id, 30000); }), "Cette personne est déjà payée : annulez d'abord le paiement");
  // On a paid line a wrong amount is reported before the fact that it is already paid.
  EXPECT_EQ(error_of([&] { pay(period, mona.id, 1); }), "Le montant a changé : 30000.00. Vérifiez puis payez à nouveau");
  const auto m = open("2024-02");
  const auto& l = line(m, "Mona");
  EXPECT_EQ(l.state, "paid");
  EXPECT_EQ(l.paymentId, p.id);
  EXPECT_EQ(l.paidAmount, 30000.0);
  EXPECT_TRUE(l.cancellable);
  EXPECT_DOUBLE_EQ(m.totalPaid, 30000);
  EXPECT_DOUBLE_EQ(m.totalDue, 0);
  EXPECT_EQ(text("SELECT action,entity_id,actor_id FROM domain_events WHERE action='salary-paid'"),
            "salary-paid|" + p.id + "|manager-x|\n");
}

TEST_P(PayMonthTest, PayingAMonthsDueLinesAtOnce) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 1000; });
  employee("Dan", [](Employee& e) { e.baseRate = 500; });
  const auto dee = employee("Dee", [](Employee& e) { e.payDecided = true; });
  const std::string period = open("2024-02").lines.at(0).periodId;
  // A deduction of 1000 takes Mona's pay to zero. Her line is still due, which is why the batch
  // counts it.
  staff::pay_line_adjust_tx(db(), period, mona.id, 0, 1000, "", boss.id);  // nothing left to pay
  fund("safe-main", 499.99);
  // expected is the total of the due lines, here 500 + 0; Dee's undecided line is not part of it.
  auto pay_due = [&](double expected, const std::string& month = "2024-02") {
    return staff::pay_month_pay_due_tx(db(), month, "safe-main", expected, boss);
  };
  const std::string before = pay_state();
  EXPECT_EQ(error_of([&] { pay_due(500, "2025-13"); }), "Le mois doit utiliser AAAA-MM-JJ");
  EXPECT_EQ(error_of([&] { pay_due(500, "mars"); }), "Le mois doit utiliser AAAA-MM-JJ");
  EXPECT_EQ(error_of([&] { pay_due(499.99); }), "Le montant a changé : 500.00. Vérifiez puis payez à nouveau");
  EXPECT_EQ(error_of([&] { pay_due(500); }), "Solde insuffisant: 499.99");
  EXPECT_EQ(pay_state(), before);
  fund("safe-main", 0.01);
  EXPECT_EQ(pay_due(500), 2);  // Dan's 500 and Mona's 0; Dee is still to decide
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM domain_events WHERE action='salary-paid'"), "2|\n");
  // Mona's payment of nothing is recorded and logged but has no expense, so Dan's is the only one.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM expenses"), "1|\n");
  // A repeated run finds no due line: it pays nobody, and the total it expects is 0.
  EXPECT_EQ(pay_due(0), 0);
  const auto m = open("2024-02");
  EXPECT_EQ(line(m, "Dee").state, "to-decide");
  EXPECT_EQ(m.toDecide, 1);
  (void)dee;
}

TEST_P(PayMonthTest, ALineWithNothingToPayIsPaidWithoutExpenseOrBalance) {
  const auto mona = employee("Mona");
  const std::string period = open("2024-02").lines.at(0).periodId;
  // Deductions equal to the pay are allowed and leave a net of 0.
  staff::pay_line_adjust_tx(db(), period, mona.id, 0, 30000, "", boss.id);
  sql("INSERT INTO cash_locations(id,kind,name) VALUES('bank-z','bank','Z')");
  // An empty bank: the balance of a payment of nothing is never read.
  const auto p = pay(period, mona.id, 0, "bank-z");
  EXPECT_DOUBLE_EQ(p.amount, 0);
  EXPECT_FALSE(p.expenseId);
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM expenses"), "0|\n");
}

// Each input within the amount bound can still make a pay above it (a rate
// times many hours, a bonus on a pay at the bound): such a pay is refused
// with the bound's own text, and nothing of it is booked.
TEST_P(PayMonthTest, APayAboveTheAmountBoundIsNotBooked) {
  // Two hours at the highest rate allowed make 2,000,000,000, twice the bound.
  const auto hal = employee("Hal", [](Employee& e) {
    e.payBasis = "hourly";
    e.baseRate = 1'000'000'000;
  });
  const auto mia = employee("Mia", [](Employee& e) { e.baseRate = 1'000'000'000; });
  worked(hal.id, "2024-02-05T08:00:00.000Z", "2024-02-05T10:00:00.000Z");
  const std::string period = open("2024-02").lines.at(0).periodId;
  // Enough for both lines, so a refusal cannot come from the balance.
  fund("safe-main", 5e9);
  const std::string before = pay_state();
  const std::string bound(kAmountOutOfBounds);
  EXPECT_EQ(error_of([&] { pay(period, hal.id, 2e9); }), bound);
  // The total is Hal's 2e9 plus Mia's 1e9. Hal's line stops the whole run: Mia's, which could be
  // paid alone, is not paid either.
  EXPECT_EQ(error_of([&] { staff::pay_month_pay_due_tx(db(), "2024-02", "safe-main", 3e9, boss); }), bound);
  // Mia already stands at the bound, so one more cent of bonus exceeds it.
  EXPECT_EQ(error_of([&] { staff::pay_line_adjust_tx(db(), period, mia.id, 0.01, 0, "", boss.id); }), bound);
  EXPECT_EQ(pay_state(), before);
  // At the bound itself the pay goes through.
  EXPECT_DOUBLE_EQ(pay(period, mia.id, 1e9).amount, 1e9);
}

TEST_P(PayMonthTest, AdjustingAndDecidingALine) {
  const auto mona = employee("Mona");
  const auto dee = employee("Dee", [](Employee& e) { e.payDecided = true; });
  advance("adv-1", dee.id, 5000);
  const std::string period = open("2024-02").lines.at(0).periodId;
  staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  // text() ends the cell with "|" and the row with a line break, which is why the last two
  // characters are cut off wherever this id is used.
  const std::string jan = text("SELECT id FROM payroll_periods WHERE start_date='2024-01-01'");
  staff::payroll_period_approve_write(db(), jan.substr(0, jan.size() - 2), boss);
  const std::string before = pay_state();
  // NAN is tried because comparisons with it are false, so a plain "less than zero" test would let
  // it through. The note " ok " is too short to explain a pay of nothing. January is approved and
  // therefore closed to adjustment.
  struct Case {
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {[&] { staff::pay_line_adjust_tx(db(), period, mona.id, -1, 0, "", boss.id); }, "La prime est invalide"},
      {[&] { staff::pay_line_adjust_tx(db(), period, mona.id, 0, -0.01, "", boss.id); }, "La retenue est invalide"},
      {[&] { staff::pay_line_adjust_tx(db(), period, mona.id, 0, NAN, "", boss.id); }, "La retenue est invalide"},
      {[&] { staff::pay_line_decide_tx(db(), period, dee.id, 0, " ok ", boss); },
       "Expliquez en quelques mots pourquoi rien n'est payé"},
      {[&] { staff::pay_line_decide_tx(db(), period, dee.id, -1, "", boss); }, "Le montant est invalide"},
      {[&] { staff::pay_line_adjust_tx(db(), period, mona.id, 0, 30000.01, "", boss.id); },
       "Les retenues dépassent la paie de cet employé"},
      {[&] { staff::pay_line_adjust_tx(db(), period, dee.id, 10, 0, "", boss.id); },
       "Le montant de cette personne se décide au moment de la paie"},
      // Nor through the period's own line edit, which wrote rate times days
      // over the decision and kept the line as decided.
      {[&] {
         staff::PayrollEntry e;
         e.employeeId = dee.id;
         e.note = "note";
         staff::payroll_entry_update_write(db(), period, e, boss.id);
       },
       "Le montant de cette personne se décide au moment de la paie"},
      {[&] { staff::pay_line_decide_tx(db(), period, mona.id, 10, "", boss); },
       "La paie de cette personne est calculée, elle ne se décide pas"},
      {[&] { staff::pay_line_adjust_tx(db(), period, "emp-x", 0, 0, "", boss.id); }, "Ligne de paie introuvable"},
      {[&] { staff::pay_line_adjust_tx(db(), jan.substr(0, jan.size() - 2), mona.id, 0, 0, "", boss.id); },
       "Cette paie a été approuvée : remettez-la en brouillon pour la modifier"},
      {[&] { pay(period, dee.id, 0); }, "Décidez d'abord le montant de Dee"},
  };
  // No case changes anything, so their order does not matter and one comparison afterwards covers
  // them all.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.error) << c.error;
  EXPECT_EQ(pay_state(), before);

  // The bonus is rounded to 1500.46 and the note trimmed, so the net pay is 30000 + 1500.46 - 500
  // = 31000.46.
  staff::pay_line_adjust_tx(db(), period, mona.id, 1500.456, 500, "  prime  ", boss.id);
  staff::pay_line_decide_tx(db(), period, dee.id, 12000, "  fin de mois ", boss);
  // Recalculating the draft keeps what was decided by hand.
  staff::payroll_draft_recalculate_write(db(), period, boss.id);
  const auto m = open("2024-02");
  const auto& l = line(m, "Mona");
  EXPECT_DOUBLE_EQ(l.allowances, 1500.46);
  EXPECT_DOUBLE_EQ(l.deductions, 500);
  EXPECT_DOUBLE_EQ(l.netPay, 31000.46);
  EXPECT_EQ(l.note, "prime");
  const auto& d = line(m, "Dee");
  EXPECT_EQ(d.state, "due");
  EXPECT_DOUBLE_EQ(d.netPay, 12000);
  // Withheld now that an amount is decided: 12000 - 5000 leaves 7000 to pay. The net pay itself
  // stays at 12000.
  EXPECT_DOUBLE_EQ(d.advances, 5000);
  EXPECT_DOUBLE_EQ(d.toPay, 7000);
  EXPECT_EQ(d.decidedByName, "Nadia");
  EXPECT_EQ(d.note, "fin de mois");
  EXPECT_EQ(text("SELECT action FROM domain_events WHERE action IN ('payroll-entry-updated','pay-amount-decided') "
                 "ORDER BY cursor"),
            "payroll-entry-updated|\npay-amount-decided|\n");
  fund("safe-main", 7000);
  pay(period, dee.id, 7000);
  // Once paid, the decision is locked until the payment is cancelled.
  EXPECT_EQ(error_of([&] { staff::pay_line_decide_tx(db(), period, dee.id, 1, "", boss); }),
            "Cette personne est déjà payée : annulez d'abord le paiement");
}

TEST_P(PayMonthTest, AnAdvanceIsWithheldExactlyOnce) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 10000; });
  const auto jan = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  advance("adv-1", mona.id, 5000);
  refresh();
  staff::payroll_period_approve_write(db(), jan.id, boss);
  const std::string feb = open("2024-02").lines.at(0).periodId;
  fund("safe-main", 100000);
  // February is paid first on purpose: the advance is still unsettled then, but it belongs to
  // January's approved line, so the full 10000 is due.
  pay(feb, mona.id, 10000);
  pay(jan.id, mona.id, 5000);
  // Over both paid lines the 5000 advance appears once.
  EXPECT_EQ(text("SELECT CAST(SUM(advances) AS TEXT) FROM payroll_entries WHERE payment_id IS NOT NULL"),
            sqlite() ? "5000.0|\n" : "5000|\n");
}

// A line lowered below its advance after the advance was read (its
// deductions raised, then approved at once) is not paid: the whole advance
// would count as withheld from a net that held only part of it.
TEST_P(PayMonthTest, ALineLoweredBelowItsAdvanceIsNotPaid) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 10000; });
  const auto jan = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  advance("adv-1", mona.id, 5000);
  refresh();
  staff::PayrollEntry e;
  e.employeeId = mona.id;
  // The edit sends the whole entry, so the current units are read back and only the deductions
  // change. stod stops at the "|" after the number.
  e.units = std::stod(text("SELECT CAST(units AS TEXT) FROM payroll_entries").substr(0, 20));
  // Leaves 10000 - 9000 = 1000 of net pay under an advance of 5000.
  e.deductions = 9000;
  staff::payroll_entry_update_write(db(), jan.id, e, boss.id);
  staff::payroll_period_approve_write(db(), jan.id, boss);
  // The approval keeps the line as it stands, with the advance still at 5000 against a net of
  // 1000.
  EXPECT_EQ(line_text(), sqlite() ? "2024-01-01|Mona|monthly|1.0|10000.0|1000.0|5000.0|\n"
                                  : "2024-01-01|Mona|monthly|1|10000|1000|5000|\n");
  fund("safe-main", 100000);
  const std::string before = pay_state();
  EXPECT_EQ(error_of([&] { pay(jan.id, mona.id, 0); }),
            "Les avances de cette ligne ont changé : remettez la paie en brouillon");
  EXPECT_EQ(pay_state(), before);
}

TEST_P(PayMonthTest, AnAdvanceCancelledWhileSetAsideStopsThatLinesPayment) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 10000; });
  const auto jan = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  advance("adv-1", mona.id, 5000);
  refresh();
  staff::payroll_period_approve_write(db(), jan.id, boss);
  // Cancelled directly in the table, after the approval, so January's line still carries the 5000
  // it had set aside.
  sql("UPDATE staff_payments SET cancelled_at='2024-02-20T12:00:00.000Z' WHERE id='adv-1'");
  fund("safe-main", 100000);
  const std::string before = pay_state();
  // The expected amount matches the line, so what stops the payment is the check of its advances.
  EXPECT_EQ(error_of([&] { pay(jan.id, mona.id, 5000); }),
            "Les avances de cette ligne ont changé : remettez la paie en brouillon");
  EXPECT_EQ(pay_state(), before);
}

TEST_P(PayMonthTest, AdvancesFromASafeAreWithheldFromTheDrafts) {
  const auto dan = employee("Dan", [](Employee& e) {
    e.payBasis = "daily";
    e.baseRate = 1000;
  });
  staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  // Three days at 1000 give January a net of 3000, less than the advance handed out below.
  for (int d = 1; d <= 3; ++d)
    worked(dan.id, "2024-01-0" + std::to_string(d) + "T08:00:00Z", "2024-01-0" + std::to_string(d) + "T16:00:00Z");
  fund("safe-main", 5000);
  auto give = [&](double amount, const std::string& source = "safe-main", const std::string& note = "") {
    return staff::staff_advance_give_tx(db(), dan.id, amount, source, std::nullopt, note, boss);
  };
  const std::string before = pay_state();
  // 0.004 rounds to nothing and is refused as not positive. "Drawer" with a capital is not the
  // drawer but is looked up as an account, and none is found. reg-x exists, through fund(), but
  // registers are not accepted here.
  struct Case {
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {[&] { give(0.004); }, "Le montant de l'avance doit être positif"},
      {[&] { give(-1); }, "Le montant est invalide"},
      {[&] { give(NAN); }, "Le montant est invalide"},
      {[&] { give(10, "Drawer"); }, "Compte de paiement introuvable"},
      {[&] { give(10, "reg-x"); }, "Utilisez le coffre ou la banque pour payer les salaires"},
      {[&] { give(5000.01); }, "Solde insuffisant: 5000.00"},
      {[&] { staff::staff_advance_give_tx(db(), "emp-x", 10, "safe-main", std::nullopt, "", boss); },
       "Employé introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.error) << c.error;
  EXPECT_EQ(pay_state(), before);

  // Rounds to 5000, exactly what the safe holds.
  const auto a = give(4999.995, "safe-main", "  loyer ");
  EXPECT_EQ(a.kind, "advance");
  EXPECT_DOUBLE_EQ(a.amount, 5000);
  EXPECT_EQ(a.note, "loyer");
  EXPECT_EQ(a.locationId, "safe-main");
  EXPECT_FALSE(a.periodId || a.registerId);
  EXPECT_EQ(text("SELECT note,payment_method,category FROM expenses"), "Avance · Dan · loyer|bank|Salaires|\n");
  EXPECT_NEAR(balance("safe-main"), 0, 1e-6);
  // No prepare is needed although January has ended, because its period already exists.
  const auto m = open("2024-01");
  // Only 3000 of the 5000 fits into the net pay, which leaves nothing to pay out.
  EXPECT_DOUBLE_EQ(line(m, "Dan").advances, 3000);
  EXPECT_DOUBLE_EQ(line(m, "Dan").toPay, 0);
  EXPECT_EQ(text("SELECT action,entity_id FROM domain_events WHERE action='advance-given'"),
            "advance-given|" + a.id + "|\n");
}

TEST_P(PayMonthTest, CancellingPaymentsAndListingThem) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 1000; });
  const std::string period = open("2024-02").lines.at(0).periodId;
  fund("safe-main", 2000);
  // Given after the month was opened, yet the payment below expects 900: the line is brought up to
  // date before the amounts are compared.
  const auto adv = staff::staff_advance_give_tx(db(), mona.id, 100, "safe-main", std::nullopt, "", boss);
  auto cancel = [&](const std::string& id, const std::string& reason = "erreur de saisie") {
    staff::staff_payment_cancel_tx(db(), id, reason, boss);
  };
  const auto salary = pay(period, mona.id, 900);
  EXPECT_NEAR(balance("safe-main"), 1000, 1e-6);
  std::string before = pay_state();
  // The salary already paid was reduced by this advance, so the salary has to be cancelled first.
  EXPECT_EQ(error_of([&] { cancel(adv.id); }),
            "Cette avance a déjà été retenue sur une paie payée : annulez d'abord ce paiement");
  EXPECT_EQ(error_of([&] { cancel(salary.id, " ab "); }), "Le motif de l'annulation doit contenir au moins 3 caractères");
  EXPECT_EQ(error_of([&] { cancel(salary.id, std::string(501, 'a')); }),
            "Le motif de l'annulation ne peut pas dépasser 500 caractères");
  EXPECT_EQ(error_of([&] { cancel("staffpay-x"); }), "Paiement introuvable");
  EXPECT_EQ(pay_state(), before);

  // The reason is trimmed before it is measured: 500 characters and a space pass, while " ab "
  // above counts as two.
  cancel(salary.id, std::string(500, 'e') + " ");
  EXPECT_NEAR(balance("safe-main"), 1900, 1e-6);
  EXPECT_EQ(error_of([&] { cancel(salary.id); }), "Ce paiement est déjà annulé");
  // The link runs both ways: the expense names the one that reverses it, and the payment names
  // that same reversal.
  EXPECT_EQ(text("SELECT COALESCE(reversed_by,'') FROM expenses WHERE id='" + *salary.expenseId + "'"),
            text("SELECT reversal_expense_id FROM staff_payments WHERE id='" + salary.id + "'"));
  auto m = open("2024-02");
  EXPECT_EQ(line(m, "Mona").state, "due");
  // The advance is still live at this point, so the line owes 900 again and not 1000.
  EXPECT_DOUBLE_EQ(line(m, "Mona").toPay, 900);
  // Sent again after a lost reply, under its request id: answered as done,
  // where it answered "déjà annulé", and nothing goes back twice.
  staff::staff_payment_cancel_tx(db(), adv.id, "erreur de saisie", boss, "req-adv");
  staff::staff_payment_cancel_tx(db(), adv.id, "erreur de saisie", boss, "req-adv");
  // A request id is tied to its content: the same id with another reason is a different request
  // and is refused.
  EXPECT_EQ(error_of([&] { staff::staff_payment_cancel_tx(db(), adv.id, "autre motif", boss, "req-adv"); }),
            "Identifiant de requête déjà utilisé");
  m = open("2024-02");
  EXPECT_DOUBLE_EQ(line(m, "Mona").toPay, 1000);
  EXPECT_NEAR(balance("safe-main"), 2000, 1e-6);
  // One event per cancellation: the repeated request added none.
  EXPECT_EQ(text("SELECT action FROM domain_events WHERE action LIKE '%cancelled' ORDER BY cursor"),
            "salary-payment-cancelled|\nadvance-cancelled|\n");

  const auto all = staff::staff_payments_list_tx(db(), "2024-02-20", "2024-02-20");
  // Both ends of the range are included, and cancelled payments stay in the list with their
  // reason.
  ASSERT_EQ(all.size(), 2u);
  // Both were paid at the same clock time, so their ids decide the order and either one may come
  // first.
  const auto& listed_adv = all[0].id == adv.id ? all[0] : all[1];
  EXPECT_EQ(listed_adv.cancelReason, "erreur de saisie");
  EXPECT_EQ(listed_adv.cancelledByName, "Nadia");
  EXPECT_GE(all[0].paidAt + all[0].id, all[1].paidAt + all[1].id);
  // A range that ends before it starts gives an empty list, not an error.
  EXPECT_TRUE(staff::staff_payments_list_tx(db(), "2024-02-21", "2024-02-20").empty());
  EXPECT_TRUE(staff::staff_payments_list_tx(db(), "2024-02-21", "9999-12-31").empty());
  EXPECT_EQ(staff::staff_payments_list_tx(db(), "2024-02-01", "9999-12-31").size(), 2u);
  EXPECT_EQ(error_of([&] { staff::staff_payments_list_tx(db(), "03/2025", "2025-03-31"); }),
            "Le début doit utiliser AAAA-MM-JJ");
  EXPECT_EQ(error_of([&] { staff::staff_payments_list_tx(db(), "2025-03-01", "2025-3-31"); }),
            "La fin doit utiliser AAAA-MM-JJ");
}

// A salary paid today while yesterday's business day is still open (a
// register left on it past midnight), then cancelled: the counter-expense
// is dated with the salary, not on the open day before it, where the books
// of that day (the month before, on the 1st) showed the pay taken back.
TEST_P(PayMonthTest, ACancelledSalaryIsNeverTakenBackBeforeItWasPaid) {
  const auto mona = employee("Mona");
  const std::string period = open("2024-02").lines.at(0).periodId;
  fund("safe-main", 30000);
  // Leaves the 19th open while the clock says the 20th.
  sql("INSERT INTO business_days(business_date,state,opened_at) VALUES('2024-02-19','open','2024-02-19T07:00:00.000Z')");
  const auto p = pay(period, mona.id, 30000);
  staff::staff_payment_cancel_tx(db(), p.id, "erreur de saisie", boss);
  // Descending order of the label puts "pay" before "back", so the salary comes first whatever its
  // date.
  EXPECT_EQ(text("SELECT business_date,CASE WHEN reversal_of IS NULL THEN 'pay' ELSE 'back' END FROM expenses "
                 "ORDER BY 2 DESC"),
            "2024-02-20|pay|\n2024-02-20|back|\n");
  EXPECT_NEAR(balance("safe-main"), 30000, 1e-6);
}

// Runs each test of the fixture on both dialects.
KR_BOTH_DIALECTS(PayMonthTest);

}  // namespace
}  // namespace kr::test
