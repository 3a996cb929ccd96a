// Payroll periods on both dialects: creation and its refusals, recalculation
// and line edits, approval, reopening, deletion, payment from a safe or a
// bank, the rules that freeze paid periods and lines, and their events.
// The clock stands at 2024-02-20 13:00 local (UTC+1).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "db/cash/cash_transfers.h"
#include "db/staff/absences.h"
#include "db/staff/employment_end.h"
#include "db/staff/payroll_pay.h"
#include "db/staff/payroll_periods.h"
#include "db/staff/payroll_records.h"
#include "db/util/bounds.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::Employee;
using staff::PayrollEntry;
using staff::PayrollPeriod;

class PayrollPeriods : public StaffTest {
 protected:
  void SetUp() override {
    StaffTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("INSERT INTO cash_locations(id,kind,name) VALUES('reg-x','register','Caisse X')");
    sql("INSERT INTO cash_locations(id,kind,name,archived_at) VALUES('safe-old','safe','Vieux','2024-01-01')");
  }
  void sql(const std::string& s) {
    db().run([&](db::Connection& c) { c.execute(s); });
  }
  std::string error_sql(const std::string& s) {
    return error_of([&] { sql(s); });
  }
  void fund(const std::string& location, double amount) {
    static int n = 0;
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,"
                         "occurred_at,note) VALUES({p1},'reg-x',{p2},{p3},'m','M','2024-01-01T00:00:00.000Z','')"),
                {"fund-" + std::to_string(++n), location, amount});
    });
  }
  staff::EmployeeAbsence absence(const std::string& employee_id, const std::string& day, double deduction,
                                 bool paid = false) {
    staff::EmployeeAbsence a;
    a.employeeId = employee_id;
    a.absenceDate = day;
    a.kind = "absence";
    a.deduction = deduction;
    a.paid = paid;
    return staff::employee_absence_upsert(db(), a, boss);
  }
  void worked(const std::string& employee_id, const std::string& in, const std::string& out) {
    staff::attendance_past_write(db(), employee_id, in, out, "oubli", "", boss);
  }
  PayrollPeriod create(const std::string& start, const std::string& end) {
    return staff::payroll_period_create_write(db(), start, end, boss.id);
  }
  PayrollPeriod period(const std::string& id) {
    for (auto& p : staff::payroll_periods_select(db()))
      if (p.id == id) return p;
    throw std::runtime_error("no period " + id);
  }
  static const PayrollEntry& line(const PayrollPeriod& p, const std::string& name) {
    for (const auto& e : p.entries)
      if (e.employeeName == name) return e;
    throw std::runtime_error("no line " + name);
  }
  void edit(const std::string& period_id, PayrollEntry e) {
    staff::payroll_entry_update_write(db(), period_id, e, boss.id);
  }
  void approve(const std::string& id) { staff::payroll_period_approve_write(db(), id, boss); }
  void pay(const std::string& id, const std::string& location = "safe-main") {
    staff::payroll_period_pay_write(db(), id, location, boss);
  }
  // Every payroll row, the absences' periods and the expenses, as text.
  std::string payroll_state() {
    return text("SELECT id,period_number,status,CAST(total_net AS TEXT),COALESCE(approved_at,''),"
                "COALESCE(paid_at,'') FROM payroll_periods ORDER BY id") +
           text("SELECT period_id,employee_id,CAST(units AS TEXT),CAST(base_pay AS TEXT),CAST(allowances AS TEXT),"
                "CAST(deductions AS TEXT),CAST(net_pay AS TEXT),note,COALESCE(expense_id,''),"
                "COALESCE(CAST(manual_deductions AS TEXT),''),COALESCE(payment_id,'') FROM payroll_entries "
                "ORDER BY 1,2") +
           text("SELECT id,COALESCE(payroll_period_id,'') FROM employee_absences ORDER BY id") +
           text("SELECT id,business_date,CAST(amount AS TEXT) FROM expenses ORDER BY id") +
           text("SELECT action,COALESCE(entity_id,'') FROM domain_events WHERE action LIKE 'payroll%' ORDER BY cursor");
  }
  std::string events() {
    return text("SELECT action,COALESCE(entity_id,''),COALESCE(actor_id,'') FROM domain_events WHERE action LIKE "
                "'payroll%' ORDER BY cursor");
  }
};

TEST_P(PayrollPeriods, CreatesADraftOfAMonthWithItsAbsences) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 3000; });
  const auto gone = absence(mona.id, "2025-03-10", 100);
  const auto p = create("2025-03-01", "2025-03-31");
  EXPECT_EQ(p.periodNumber, "PAY-2025-0001");
  EXPECT_EQ(p.status, "draft");
  EXPECT_FALSE(p.approvedAt || p.approvedByName || p.paidAt || p.paidByName || p.paymentLocationId);
  ASSERT_EQ(p.entries.size(), 1u);
  const auto& l = p.entries[0];
  EXPECT_EQ(l.employeeId, mona.id);
  EXPECT_EQ(l.employeeNumber, mona.employeeNumber);
  EXPECT_EQ(l.payBasis, "monthly");
  EXPECT_DOUBLE_EQ(l.units, 1.0);
  EXPECT_DOUBLE_EQ(l.basePay, 3000.0);
  EXPECT_DOUBLE_EQ(l.allowances, 0.0);
  EXPECT_DOUBLE_EQ(l.deductions, 100.0);
  EXPECT_DOUBLE_EQ(l.netPay, 2900.0);
  EXPECT_EQ(l.note, "Absences approuvées");
  EXPECT_FALSE(l.expenseId);
  EXPECT_DOUBLE_EQ(p.totalNet, 2900.0);
  EXPECT_EQ(text("SELECT payroll_period_id FROM employee_absences WHERE id='" + gone.id + "'"), p.id + "|\n");
  EXPECT_EQ(text("SELECT CAST(absence_deductions AS TEXT),CAST(manual_deductions AS TEXT) FROM payroll_entries"),
            sqlite() ? "100.0|0.0|\n" : "100|0|\n");
  EXPECT_EQ(events(), "payroll-draft-created|" + p.id + "|" + boss.id + "|\n");
}

TEST_P(PayrollPeriods, CreationRefusalsWriteNothingAndTakeNoNumber) {
  employee("Mona", [](Employee& e) { e.employmentStart = "2025-01-01"; });
  sql("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) VALUES"
      "('payroll-a','PAY-2025-0003','2025-03-15','2025-04-14','approved',0,'t'),"
      "('payroll-b','PAY-2025-0004','2025-03-20','2025-03-21','draft',0,'t')");
  const std::string before = payroll_state();
  struct Case {
    const char *start, *end, *error;
  } cases[] = {
      {"01/03/2025", "2025-03-31", "Le début doit utiliser AAAA-MM-JJ"},
      {"2024-13-01", "2025-03-31", "Le début doit utiliser AAAA-MM-JJ"},
      {"2025-3-1", "2025-03-31", "Le début doit utiliser AAAA-MM-JJ"},
      {"2025-03-01", "31/03/2025", "La fin doit utiliser AAAA-MM-JJ"},
      {"2025-03-02", "2025-03-01", "La fin précède le début"},
      {"2024-11-01", "2024-12-31", "Aucun employé actif pour cette période"},
      {"2025-03-01", "2025-03-31", "Une paie existe déjà sur ces dates : PAY-2025-0003 (du 2025-03-15 au 2025-04-14)"},
      {"2025-04-14", "2025-04-14", "Une paie existe déjà sur ces dates : PAY-2025-0003 (du 2025-03-15 au 2025-04-14)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { create(c.start, c.end); }), c.error) << c.start << " " << c.end;
  EXPECT_EQ(payroll_state(), before);
  // A day after the last period: the next number of the year; a one-day period.
  EXPECT_EQ(create("2025-04-15", "2025-04-15").periodNumber, "PAY-2025-0005");
  // The first period of another year starts at 0001.
  EXPECT_EQ(create("2026-01-01", "2026-01-31").periodNumber, "PAY-2026-0001");
}

TEST_P(PayrollPeriods, WhoGetsALine) {
  employee("Active");
  employee("Left inside", [](Employee& e) { e.active = false; e.employmentEnd = "2024-05-10"; });
  employee("Inactive without end", [](Employee& e) { e.active = false; });
  employee("Hired after", [](Employee& e) { e.employmentStart = "2024-06-01"; });
  employee("Left before", [](Employee& e) { e.employmentEnd = "2024-04-30"; });
  employee("Hourly", [](Employee& e) { e.payBasis = "hourly"; e.baseRate = 12; });
  const auto p = create("2024-05-01", "2024-05-31");
  std::vector<std::string> names;
  for (const auto& e : p.entries) names.push_back(e.employeeName);
  EXPECT_EQ(names, (std::vector<std::string>{"Active", "Hourly", "Left inside"}));
  EXPECT_DOUBLE_EQ(line(p, "Left inside").units, 10.0 / 31);
  EXPECT_DOUBLE_EQ(line(p, "Hourly").units, 0);
  EXPECT_DOUBLE_EQ(line(p, "Hourly").basePay, 0);
}

TEST_P(PayrollPeriods, AbsencesBeyondThePayAndAbsencesOfAnotherPeriod) {
  const auto ana = employee("Ana", [](Employee& e) { e.baseRate = 2000; });
  absence(ana.id, "2024-05-02", 1500);
  absence(ana.id, "2024-05-03", 1500);
  const auto leave = absence(ana.id, "2024-05-06", 0, true);
  const auto p = create("2024-05-01", "2024-05-31");
  EXPECT_DOUBLE_EQ(line(p, "Ana").deductions, 3000);
  EXPECT_DOUBLE_EQ(line(p, "Ana").netPay, 0);
  EXPECT_EQ(line(p, "Ana").note, "Absences approuvées");
  // Paid leave is attached too, but deducts nothing.
  EXPECT_EQ(text("SELECT payroll_period_id FROM employee_absences WHERE id='" + leave.id + "'"), p.id + "|\n");
  // Deleting the draft releases them; a new draft attaches them again.
  staff::payroll_draft_delete_write(db(), p.id, boss.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM employee_absences WHERE payroll_period_id IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_entries"), 0);
  const auto again = create("2024-05-01", "2024-05-31");
  EXPECT_EQ(again.periodNumber, "PAY-2024-0001");  // the deleted draft's number is free again
  EXPECT_EQ(count("SELECT COUNT(*) FROM employee_absences WHERE payroll_period_id='" + again.id + "'"), 3);
}

// The pay covers the contract's days only: an absence after the last day,
// or before the hire, was taken off a pay that already left that day out
// (3,100 a month, twenty days of May paid 2,000, less 100 more).
TEST_P(PayrollPeriods, AnAbsenceOutsideTheContractIsNotTakenOffTwice) {
  const auto ana = employee("Ana", [](Employee& e) {
    e.baseRate = 3100;
    e.employmentStart = "2024-05-01";
  });
  auto late = absence(ana.id, "2024-05-25", 100);
  EXPECT_EQ(error_of([&] { staff::employment_end_apply(db(), ana.id, "2024-05-20", boss); }),
            "Des absences existent après ce jour : corrigez-les d'abord");
  auto hired_later = ana;
  hired_later.employmentStart = "2024-05-26";
  EXPECT_EQ(error_of([&] { staff::employee_save_tx(db(), hired_later, boss.id); }),
            "Des absences existent avant ce jour : corrigez-les d'abord");
  // Her file saved with its hire date as it is passes, whatever it holds
  // (an absence kept from before the rule).
  sql("INSERT INTO employee_absences (id, employee_id, employee_name, absence_date, kind, paid, deduction) VALUES "
      "('abs-old', '" + ana.id + "', 'Ana', '2024-04-15', 'absence', " + (sqlite() ? "0" : "false") + ", 100)");
  EXPECT_NO_THROW(staff::employee_save_tx(db(), ana, boss.id));
  late.paid = true;
  late.deduction = 0;
  staff::employee_absence_upsert(db(), late, boss);
  staff::employment_end_apply(db(), ana.id, "2024-05-20", boss);
  for (const char* day : {"2024-05-27", "2024-04-30"})
    EXPECT_EQ(error_of([&] { absence(ana.id, day, 100); }), "Cette absence tombe hors du contrat de l'employé") << day;
  absence(ana.id, "2024-05-28", 0, true);  // a paid leave takes nothing off
  const auto p = create("2024-05-01", "2024-05-31");
  EXPECT_DOUBLE_EQ(line(p, "Ana").deductions, 0);
  EXPECT_DOUBLE_EQ(line(p, "Ana").netPay, 2000);
}

// An approved or paid pay is not computed again: a hire date or a last day
// moved into or out of its days would leave them unpaid, or paid whole for a
// part. In a draft the line follows the change.
TEST_P(PayrollPeriods, ContractDaysInAnApprovedPayStayAsTheyWerePaid) {
  const auto ana = employee("Ana", [](Employee& e) {
    e.baseRate = 3100;
    e.employmentStart = "2024-05-10";
  });
  const auto p = create("2024-05-01", "2024-05-31");
  EXPECT_DOUBLE_EQ(line(p, "Ana").units, 22.0 / 31);
  auto earlier = ana;
  earlier.employmentStart = "2024-05-01";
  staff::employee_save_tx(db(), earlier, boss.id);  // a draft follows
  approve(p.id);
  const std::string refused = "Ces jours du contrat appartiennent à une paie approuvée ou déjà payée";
  for (const char* hired : {"2024-05-20", "2024-05-05"}) {
    auto moved = earlier;
    moved.employmentStart = hired;
    EXPECT_EQ(error_of([&] { staff::employee_save_tx(db(), moved, boss.id); }), refused) << hired;
  }
  auto ended = earlier;
  ended.employmentEnd = "2024-05-15";
  EXPECT_EQ(error_of([&] { staff::employee_save_tx(db(), ended, boss.id); }), refused);
  EXPECT_EQ(error_of([&] { staff::employment_end_apply(db(), ana.id, "2024-05-15", boss); }), refused);
  // Days outside the pay's move freely: a last day after it, a hire date
  // before it.
  staff::employment_end_apply(db(), ana.id, "2024-06-15", boss);
  auto before = earlier;
  before.employmentStart = "2024-04-20";
  before.employmentEnd = "2024-06-15";
  staff::employee_save_tx(db(), before, boss.id);
  EXPECT_EQ(text("SELECT employment_start, employment_end FROM employees WHERE id='" + ana.id + "'"),
            "2024-04-20|2024-06-15|\n");
  EXPECT_EQ(text("SELECT status FROM payroll_periods WHERE id='" + p.id + "'"), "approved|\n");
}

TEST_P(PayrollPeriods, RecalculationFollowsAttendanceAndKeepsEdits) {
  const auto hugo = employee("Hugo", [](Employee& e) { e.payBasis = "hourly"; e.baseRate = 10; });
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 3100; });
  worked(hugo.id, "2024-01-10T08:00:00Z", "2024-01-10T12:00:00Z");
  const auto p = create("2024-01-01", "2024-01-31");
  EXPECT_DOUBLE_EQ(line(p, "Hugo").units, 4);
  EXPECT_DOUBLE_EQ(line(p, "Hugo").basePay, 40);

  // The manager adds a bonus, a manual deduction and a note.
  auto m = line(p, "Mona");
  m.allowances = 200;
  m.deductions = 50;
  m.note = "prime";
  m.baseRate = 1;  // ignored
  m.netPay = 1;    // ignored
  edit(p.id, m);
  // Attendance moves on: a shift inside, one outside and one still open.
  worked(hugo.id, "2024-01-11T08:00:00Z", "2024-01-11T10:30:00Z");
  worked(hugo.id, "2024-02-01T08:00:00Z", "2024-02-01T10:00:00Z");
  {
    ScopedClock c(at("2024-01-31T20:00:00Z"));
    staff::attendance_clock_in_write(db(), hugo.id, "", boss);
  }
  absence(mona.id, "2024-01-15", 100);  // approved after the draft
  sql("UPDATE employees SET base_rate=9999");
  const auto r = staff::payroll_draft_recalculate_write(db(), p.id, boss.id);
  EXPECT_DOUBLE_EQ(line(r, "Hugo").units, 6.5);
  EXPECT_DOUBLE_EQ(line(r, "Hugo").basePay, 65);
  const auto& mr = line(r, "Mona");
  EXPECT_DOUBLE_EQ(mr.baseRate, 3100);
  EXPECT_DOUBLE_EQ(mr.basePay, 3100);
  EXPECT_DOUBLE_EQ(mr.allowances, 200);
  EXPECT_DOUBLE_EQ(mr.deductions, 150);  // the absence on top of the manual 50
  EXPECT_DOUBLE_EQ(mr.netPay, 3150);
  EXPECT_EQ(mr.note, "prime");
  EXPECT_DOUBLE_EQ(r.totalNet, 3215);
  EXPECT_EQ(r.totalNet, period(p.id).totalNet);
}

// Hours an approved or paid pay counted stay as they were paid: no entry is
// added to its days, none moved out of them or into them; the days of no
// such pay take both, and reopening the pay to a draft frees its days.
TEST_P(PayrollPeriods, HoursAnApprovedPayCountedStayAsPaid) {
  const auto hugo = employee("Hugo", [](Employee& e) { e.payBasis = "hourly"; e.baseRate = 10; });
  const auto counted = staff::attendance_past_write(db(), hugo.id, "2024-01-10T08:00:00Z", "2024-01-10T12:00:00Z",
                                                    "oubli", "", boss);
  const auto p = create("2024-01-01", "2024-01-31");
  approve(p.id);
  const std::string locked = "Ce pointage appartient à une paie approuvée ou déjà payée";
  const std::string before = text("SELECT id,clock_in,clock_out FROM attendance_entries ORDER BY id");
  EXPECT_EQ(error_of([&] { worked(hugo.id, "2024-01-12T08:00:00Z", "2024-01-12T12:00:00Z"); }), locked);
  EXPECT_EQ(error_of([&] {
              staff::attendance_correct_write(db(), counted.id, "2024-02-01T08:00:00Z",
                                              std::string("2024-02-01T12:00:00Z"), "erreur de jour", boss);
            }),
            locked);
  EXPECT_EQ(text("SELECT id,clock_in,clock_out FROM attendance_entries ORDER BY id"), before);
  const auto later = staff::attendance_past_write(db(), hugo.id, "2024-02-02T08:00:00Z", "2024-02-02T12:00:00Z",
                                                  "oubli", "", boss);
  EXPECT_EQ(error_of([&] {
              staff::attendance_correct_write(db(), later.id, "2024-01-20T08:00:00Z",
                                              std::string("2024-01-20T12:00:00Z"), "erreur de jour", boss);
            }),
            locked);
  staff::attendance_correct_write(db(), later.id, "2024-02-02T09:00:00Z", std::string("2024-02-02T12:00:00Z"),
                                  "arrivée", boss);
  EXPECT_EQ(text("SELECT attendance_id FROM attendance_corrections"), later.id + "|\n");
  // An entry left open in those days counted nothing: its forgotten
  // departure is noted on its own day, and only there.
  std::string open_id;
  {
    ScopedClock c(at("2024-01-31T08:00:00Z"));
    open_id = staff::attendance_clock_in_write(db(), hugo.id, "", boss).id;
  }
  staff::attendance_correct_write(db(), open_id, "2024-01-31T08:00:00Z", std::string("2024-01-31T17:00:00Z"),
                                  "Départ oublié", boss);
  EXPECT_EQ(error_of([&] {
              staff::attendance_correct_write(db(), open_id, "2024-01-31T09:00:00Z", std::string("2024-01-31T17:00:00Z"),
                                              "Départ oublié", boss);
            }),
            locked);
  staff::payroll_period_reopen_write(db(), p.id, boss.id);
  worked(hugo.id, "2024-01-12T08:00:00Z", "2024-01-12T12:00:00Z");
}

TEST_P(PayrollPeriods, LineEdits) {
  const auto mona = employee("Mona", [](Employee& e) { e.baseRate = 900; });
  absence(mona.id, "2024-05-02", 50);
  const auto p = create("2024-05-01", "2024-05-31");
  const auto base = line(p, "Mona");
  auto with = [&](double deductions, double allowances = 0) {
    auto e = base;
    e.deductions = deductions;
    e.allowances = allowances;
    return e;
  };
  auto manual = [&] { return text("SELECT CAST(manual_deductions AS TEXT) FROM payroll_entries"); };
  edit(p.id, with(80));
  EXPECT_DOUBLE_EQ(line(period(p.id), "Mona").deductions, 80);
  EXPECT_EQ(manual(), sqlite() ? "30.0|\n" : "30|\n");
  edit(p.id, with(30));
  EXPECT_EQ(manual(), sqlite() ? "-20.0|\n" : "-20|\n");
  EXPECT_DOUBLE_EQ(line(period(p.id), "Mona").netPay, 870);
  sql("UPDATE payroll_entries SET manual_deductions=-21");
  edit(p.id, with(30));  // unchanged total: the stored manual part stays
  EXPECT_EQ(manual(), sqlite() ? "-21.0|\n" : "-21|\n");
  // Units within 0.00005 of the stored ones are the stored ones.
  auto close = with(30);
  close.units += 0.00004;
  edit(p.id, close);
  EXPECT_DOUBLE_EQ(line(period(p.id), "Mona").units, 1);
  // Deductions up to pay plus allowances + 0.005 pass, net 0.
  edit(p.id, with(1000.004, 100));
  EXPECT_DOUBLE_EQ(line(period(p.id), "Mona").netPay, 0);

  const std::string before = payroll_state();
  auto units = with(30);
  units.units = 1.0001;
  auto bad_note = with(30);
  bad_note.note = std::string(501, 'x');
  auto stranger = with(30);
  stranger.employeeId = "employee-nobody";
  struct Case {
    std::string period;
    PayrollEntry e;
    const char* error;
  } cases[] = {
      {p.id, with(-1), "Les valeurs de paie doivent être positives"},
      {p.id, with(0, -1), "Les valeurs de paie doivent être positives"},
      {p.id, with(std::nan("")), "Les valeurs de paie doivent être positives"},
      {p.id, units, "Les unités suivent les pointages : corrigez les pointages"},
      {p.id, with(1000.006, 100), "Les retenues dépassent la paie de cet employé"},
      {p.id, bad_note, "Texte trop long : 500 caractères au plus"},
      {"payroll-nope", with(30), "Paie introuvable"},
      {p.id, stranger, sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { edit(c.period, c.e); }), c.error) << c.error;
  EXPECT_EQ(payroll_state(), before);
  approve(p.id);
  EXPECT_EQ(error_of([&] { edit(p.id, with(30)); }), "Seule une paie brouillon peut être modifiée ou supprimée");
}

TEST_P(PayrollPeriods, ApproveReopenDelete) {
  const auto ana = employee("Ana", [](Employee& e) { e.baseRate = 100; });
  const auto bob = employee("Bob", [](Employee& e) { e.baseRate = 100; });
  const auto p = create("2024-05-01", "2024-05-31");
  sql("UPDATE payroll_entries SET deductions=100.004");
  approve(p.id);
  auto a = period(p.id);
  EXPECT_EQ(a.status, "approved");
  EXPECT_EQ(a.approvedByName, "Nadia");
  EXPECT_TRUE(a.approvedAt);
  EXPECT_EQ(error_of([&] { approve(p.id); }), "Seule une paie brouillon peut être approuvée");
  EXPECT_EQ(error_of([&] { approve("payroll-nope"); }), "Paie introuvable");
  EXPECT_EQ(error_of([&] { staff::payroll_draft_recalculate_write(db(), p.id, boss.id); }),
            "Seule une paie brouillon peut être modifiée ou supprimée");
  EXPECT_EQ(error_of([&] { staff::payroll_draft_delete_write(db(), p.id, boss.id); }),
            "Seule une paie brouillon peut être modifiée ou supprimée");
  staff::payroll_period_reopen_write(db(), p.id, boss.id);
  a = period(p.id);
  EXPECT_EQ(a.status, "draft");
  EXPECT_FALSE(a.approvedAt || a.approvedByName);
  EXPECT_EQ(text("SELECT COALESCE(approved_by,'-') FROM payroll_periods"), "-|\n");
  for (const char* id : {p.id.c_str(), "payroll-nope"})
    EXPECT_EQ(error_of([&] { staff::payroll_period_reopen_write(db(), id, boss.id); }),
              "Seule une paie approuvée et non payée peut être rouverte");
  // Two lines over their pay: the first by name is named.
  sql("UPDATE payroll_entries SET deductions=100.01");
  EXPECT_EQ(error_of([&] { approve(p.id); }),
            "Les retenues de Ana dépassent sa paie : corrigez la ligne avant d'approuver");
  EXPECT_EQ(period(p.id).status, "draft");
  (void)ana;
  (void)bob;
  // A period without lines is approved with a total of 0.
  sql("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) VALUES"
      "('payroll-empty','PAY-2023-0001','2023-01-01','2023-01-31','draft',5,'t')");
  approve("payroll-empty");
  EXPECT_EQ(period("payroll-empty").totalNet, 0);
  EXPECT_EQ(period("payroll-empty").entries.size(), 0u);
}

// A person whose pay is decided by hand and was never decided: paying the
// whole period recorded them paid 0, frozen, where paying their line alone
// asks for the amount first. The period asks it too, also made and approved
// straight away: its line was the person's rate's pay, paid undecided.
TEST_P(PayrollPeriods, APeriodWithAnUndecidedPayIsNotPaid) {
  employee("Ana", [](Employee& e) { e.baseRate = 600; });
  employee("Dee", [](Employee& e) {
    e.payDecided = true;
    e.baseRate = 30000;
  });
  auto p = create("2024-01-01", "2024-01-31");
  EXPECT_EQ(text("SELECT pay_basis || ':' || CAST(CAST(base_pay AS INTEGER) AS TEXT) FROM payroll_entries WHERE "
                 "employee_name='Dee'"),
            "decided:0|\n");
  fund("safe-main", 1000);
  approve(p.id);
  const std::string approved = payroll_state();
  EXPECT_EQ(error_of([&] { pay(p.id); }), "Décidez d'abord le montant de Dee");
  EXPECT_EQ(payroll_state(), approved);
}

TEST_P(PayrollPeriods, PaysFromASafeOneSalaryExpensePerLine) {
  employee("Ana", [](Employee& e) { e.baseRate = 600; });
  employee("Bob", [](Employee& e) { e.baseRate = 400; });
  employee("Zed", [](Employee& e) { e.baseRate = 0; });
  auto p = create("2024-01-01", "2024-01-31");
  sql("UPDATE payroll_entries SET net_pay=0.004 WHERE employee_name='Zed'");
  fund("safe-main", 1000.004);
  // A live staff payment from the safe counts against it.
  sql("INSERT INTO staff_payments(id,kind,employee_id,employee_name,amount,location_id,paid_at,paid_by,paid_by_name) "
      "SELECT 'sp-1','advance',id,name,1,'safe-main','2024-01-05T00:00:00.000Z','m','M' FROM employees LIMIT 1");
  const std::string before = payroll_state();
  struct Case {
    const char *location, *error;
  } cases[] = {
      {"reg-x", "Utilisez le coffre ou la banque pour payer les salaires"},
      {"safe-old", "Compte de paiement introuvable"},
      {"safe-nope", "Compte de paiement introuvable"},
      {"safe-main", "La paie doit être approuvée avant paiement"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { pay(p.id, c.location); }), c.error) << c.location;
  EXPECT_EQ(error_of([&] { pay("payroll-nope"); }), "Paie introuvable");
  EXPECT_EQ(payroll_state(), before);
  approve(p.id);
  const std::string approved = payroll_state();
  EXPECT_EQ(error_of([&] { pay(p.id); }), "Solde insuffisant: 999.00");
  EXPECT_EQ(payroll_state(), approved);
  sql("DELETE FROM staff_payments");
  pay(p.id);
  p = period(p.id);
  EXPECT_EQ(p.status, "paid");
  EXPECT_EQ(p.paidByName, "Nadia");
  EXPECT_EQ(p.paymentLocationId, "safe-main");
  EXPECT_TRUE(p.paidAt);
  EXPECT_NEAR(p.totalNet, 1000.004, 1e-9);
  EXPECT_EQ(line(p, "Ana").expenseId, "expense-payroll-" + p.id + "-" + line(p, "Ana").employeeId);
  EXPECT_FALSE(line(p, "Zed").expenseId);
  EXPECT_EQ(text("SELECT category,payment_method,business_date,note,user_id,user_name FROM expenses WHERE id='" +
                 *line(p, "Ana").expenseId + "'"),
            "Salaires|bank|2024-02-20|Ana · " + p.id + "|" + boss.id + "|Nadia|\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 2);
  const auto ids = staff::safe_paid_expense_ids(db());
  EXPECT_EQ(ids, (std::set<std::string>{*line(p, "Ana").expenseId, *line(p, "Bob").expenseId}));
  // The safe is empty now for transfers and further payments.
  EXPECT_NEAR(db().run([](db::Connection& c) { return cash::payment_location_balance(c, "safe-main"); }), 0, 1e-6);

  // Paid is final, by command and by statement.
  EXPECT_EQ(error_of([&] { pay(p.id); }), "La paie doit être approuvée avant paiement");
  EXPECT_EQ(error_of([&] { staff::payroll_period_reopen_write(db(), p.id, boss.id); }),
            "Seule une paie approuvée et non payée peut être rouverte");
  EXPECT_EQ(error_of([&] { staff::payroll_draft_recalculate_write(db(), p.id, boss.id); }),
            "Seule une paie brouillon peut être modifiée ou supprimée");
  EXPECT_EQ(error_of([&] { staff::payroll_draft_delete_write(db(), p.id, boss.id); }),
            "Seule une paie brouillon peut être modifiée ou supprimée");
  EXPECT_EQ(error_sql("UPDATE payroll_periods SET total_net=1"), "paid payroll is immutable");
  EXPECT_EQ(error_sql("DELETE FROM payroll_periods"), "paid payroll is immutable");
  EXPECT_EQ(error_sql("UPDATE payroll_entries SET note='x'"), "paid payslips are immutable");
  EXPECT_EQ(error_sql("DELETE FROM payroll_entries"), "paid payslips are immutable");
  // One event per write that went through, none for the refusals.
  EXPECT_EQ(events(), "payroll-draft-created|" + p.id + "|" + boss.id + "|\npayroll-approved|" + p.id + "|" +
                          boss.id + "|\npayroll-paid|" + p.id + "|" + boss.id + "|\n");
}

// A line whose pay passes the amount bound, though its rate and bonus are
// within it, is neither approved nor paid, nor edited above it.
TEST_P(PayrollPeriods, ALineAboveTheAmountBoundIsNeitherApprovedNorPaid) {
  const auto hal = employee("Hal", [](Employee& e) {
    e.payBasis = "hourly";
    e.baseRate = 1'000'000'000;
  });
  const auto mia = employee("Mia", [](Employee& e) { e.baseRate = 1'000'000'000; });
  worked(hal.id, "2024-01-05T08:00:00.000Z", "2024-01-05T10:00:00.000Z");
  auto p = create("2024-01-01", "2024-01-31");
  fund("safe-main", 5e9);
  const std::string bound(kAmountOutOfBounds);
  auto bonus = line(p, "Mia");
  bonus.allowances = 0.01;
  const std::string before = payroll_state();
  EXPECT_EQ(error_of([&] { edit(p.id, bonus); }), bound);
  EXPECT_EQ(error_of([&] { approve(p.id); }), bound);
  EXPECT_EQ(payroll_state(), before);
  // Approved before the check (an older program), it is still not paid.
  sql("UPDATE payroll_periods SET status='approved'");
  const std::string approved = payroll_state();
  EXPECT_EQ(error_of([&] { pay(p.id); }), bound);
  EXPECT_EQ(payroll_state(), approved);
  (void)mia;
}

TEST_P(PayrollPeriods, BalanceToleranceBankAndTheLocalDay) {
  employee("Ana", [](Employee& e) { e.baseRate = 1000; });
  auto p = create("2024-01-01", "2024-01-31");
  sql("UPDATE payroll_entries SET net_pay=1000.00005");
  approve(p.id);
  fund("bank-main", 1000);
  // At 00:30 local the UTC date is yesterday, already closed: the salary is
  // dated today.
  sql("INSERT INTO business_days(business_date,state,opened_at) VALUES('2024-02-19','closed','t')");
  {
    ScopedClock night(at("2024-02-19T23:30:00Z"));
    pay(p.id, "bank-main");
  }
  EXPECT_EQ(text("SELECT business_date FROM expenses"), "2024-02-20|\n");
  EXPECT_TRUE(staff::safe_paid_expense_ids(db()).empty());

  auto q = create("2024-03-01", "2024-03-31");
  sql("UPDATE payroll_entries SET net_pay=1000.0002 WHERE period_id='" + q.id + "'");
  approve(q.id);
  fund("bank-main", 1000.00005);
  EXPECT_EQ(error_of([&] { pay(q.id, "bank-main"); }), "Solde insuffisant: 1000.00");
  // Today closed: the day guard refuses the expense and nothing stays.
  fund("bank-main", 1);
  sql("INSERT INTO business_days(business_date,state,opened_at) VALUES('2024-02-20','closed','t')");
  EXPECT_EQ(error_of([&] { pay(q.id, "bank-main"); }), "journee close ou en cours de cloture");
  EXPECT_EQ(period(q.id).status, "approved");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 1);
}

TEST_P(PayrollPeriods, ALinePaidByMonthlyPayFreezesItsDraft) {
  employee("Ana", [](Employee& e) { e.baseRate = 100; });
  employee("Bob", [](Employee& e) { e.baseRate = 100; });
  const auto p = create("2024-01-01", "2024-01-31");
  sql("UPDATE payroll_entries SET payment_id='sp-1' WHERE employee_name='Ana'");
  // Directly: the paid line cannot change or go, unless its payment is taken off.
  EXPECT_EQ(error_sql("UPDATE payroll_entries SET note='x' WHERE employee_name='Ana'"), "a paid pay line is immutable");
  EXPECT_EQ(error_sql("DELETE FROM payroll_entries WHERE employee_name='Ana'"), "a paid pay line is immutable");
  // Through the pay's own writes: refused in words before the guard is reached.
  const std::string paid = "La ligne de Ana a déjà été payée par la paie du mois : annulez ce paiement avant de "
                           "changer cette paie";
  const std::string before = payroll_state();
  EXPECT_EQ(error_of([&] { staff::payroll_draft_recalculate_write(db(), p.id, boss.id); }), paid);
  EXPECT_EQ(error_of([&] { staff::payroll_draft_delete_write(db(), p.id, boss.id); }), paid);
  EXPECT_EQ(error_of([&] { edit(p.id, line(p, "Ana")); }), paid);
  EXPECT_EQ(payroll_state(), before);
  // Bob's line was not paid: it may still change.
  auto bob_line = line(p, "Bob");
  bob_line.allowances = 10;
  edit(p.id, bob_line);
  approve(p.id);
  fund("safe-main", 500);
  const std::string approved = payroll_state();
  EXPECT_EQ(error_of([&] { pay(p.id); }), paid);
  EXPECT_EQ(payroll_state(), approved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 0);
  staff::payroll_period_reopen_write(db(), p.id, boss.id);
  sql("UPDATE payroll_entries SET payment_id=NULL WHERE employee_name='Ana'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_entries WHERE payment_id IS NOT NULL"), 0);
}

TEST_P(PayrollPeriods, ListsNewestFirstWithLinesByName) {
  EXPECT_TRUE(staff::payroll_periods_select(db()).empty());
  employee("Zoé");
  employee("Ana");
  create("2024-01-01", "2024-01-31");
  create("2024-03-01", "2024-03-31");
  sql("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) VALUES"
      "('payroll-zzz','PAY-2024-0099','2024-01-01','2024-01-01','draft',0,'t')");
  const auto list = staff::payroll_periods_select(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].startDate, "2024-03-01");
  EXPECT_EQ(list[1].id, "payroll-zzz");
  EXPECT_TRUE(list[1].entries.empty());
  EXPECT_EQ(list[2].entries.at(0).employeeName, "Ana");
  EXPECT_EQ(list[2].entries.at(1).employeeName, "Zoé");
}

TEST_P(PayrollPeriods, SafePaidExpensesFromEverySource) {
  const auto ana = employee("Ana");
  fund("safe-main", 100);
  // Staff payments: from the safe (one cancelled, with its reversal), from
  // the bank, from a drawer without location; an id also on a period line.
  sql("INSERT INTO expenses(id,timestamp,business_date,category,amount,payment_method,note,user_id,user_name) VALUES"
      "('x-1','t','2024-01-01','Salaires',1,'bank','','u','U'),('x-2','t','2024-01-01','Salaires',1,'bank','','u','U'),"
      "('x-2r','t','2024-01-01','Salaires',1,'bank','','u','U'),('x-3','t','2024-01-01','Salaires',1,'bank','','u','U'),"
      "('x-4','t','2024-01-01','Salaires',1,'bank','','u','U')");
  db().run([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO staff_payments(id,kind,employee_id,employee_name,amount,location_id,expense_id,"
                       "reversal_expense_id,cancelled_at,paid_at,paid_by,paid_by_name) VALUES"
                       "('sp-1','salary',{p1},'Ana',1,'safe-main','x-1',NULL,NULL,'t','u','U'),"
                       "('sp-2','advance',{p1},'Ana',1,'safe-main','x-2','x-2r','t','t','u','U'),"
                       "('sp-3','advance',{p1},'Ana',1,'bank-main','x-3',NULL,NULL,'t','u','U'),"
                       "('sp-4','advance',{p1},'Ana',1,NULL,'x-4',NULL,NULL,'t','u','U')"),
              {ana.id});
  });
  sql("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at,"
      "payment_location_id) VALUES('payroll-s','PAY-2023-0001','2023-01-01','2023-01-31','draft',0,'t','safe-main')");
  db().run([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO payroll_entries(period_id,employee_id,employee_number,employee_name,pay_basis,"
                       "units,base_rate,base_pay,net_pay,expense_id) VALUES('payroll-s',{p1},'E','Ana','monthly',1,1,1,1,"
                       "'x-1')"),
              {ana.id});
  });
  EXPECT_EQ(staff::safe_paid_expense_ids(db()), (std::set<std::string>{"x-1", "x-2", "x-2r"}));
}

TEST_P(PayrollPeriods, EdgesOfCreationRecalculationAndPayment) {
  const auto ana = employee("Ana", [](Employee& e) { e.baseRate = 1000; });
  // An absence some other period holds is neither summed nor taken.
  const auto held = absence(ana.id, "2024-05-02", 300);
  sql("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) VALUES"
      "('payroll-old','PAY-2023-0001','2023-01-01','2023-01-31','draft',0,'t')");
  sql("UPDATE employee_absences SET payroll_period_id='payroll-old'");
  const auto p = create("2024-05-01", "2024-05-31");
  EXPECT_DOUBLE_EQ(line(p, "Ana").deductions, 0);
  EXPECT_EQ(line(p, "Ana").note, "");
  EXPECT_EQ(text("SELECT payroll_period_id FROM employee_absences WHERE id='" + held.id + "'"), "payroll-old|\n");
  EXPECT_EQ(error_of([&] { staff::payroll_draft_recalculate_write(db(), "payroll-nope", boss.id); }),
            "Paie introuvable");
  EXPECT_EQ(error_of([&] { staff::payroll_draft_delete_write(db(), "payroll-nope", boss.id); }), "Paie introuvable");
  // A period without lines is paid with nothing to spend, even from an
  // empty safe.
  approve("payroll-old");
  pay("payroll-old");
  EXPECT_EQ(period("payroll-old").status, "paid");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 0);
  // Transfers between two other places leave the bank's balance alone.
  fund("safe-main", 50);
  approve(p.id);
  EXPECT_EQ(error_of([&] { pay(p.id, "bank-main"); }), "Solde insuffisant: 0.00");
}

// An absence that a pay already holds: once that pay is approved or paid,
// or its line paid on its own by monthly pay, no edit of the absence goes
// through; in a draft its deduction may change but not its person or day.
TEST_P(PayrollPeriods, AnAbsenceInApprovedOrPaidPayIsLocked) {
  const auto ana = employee("Ana", [](Employee& e) { e.baseRate = 3100; });
  const auto bob = employee("Bob", [](Employee& e) { e.baseRate = 3100; });
  const auto held = absence(ana.id, "2024-01-10", 100);
  const auto p = create("2024-01-01", "2024-01-31");
  const std::string locked = "Cette absence appartient à une paie approuvée ou déjà payée";
  struct Edit {
    const char* what;
    std::function<void(staff::EmployeeAbsence&)> change;
  };
  const Edit edits[] = {
      {"its deduction", [](staff::EmployeeAbsence& a) { a.deduction = 50; }},
      {"its kind and note", [](staff::EmployeeAbsence& a) {
         a.kind = "maladie";
         a.note = "certificat";
       }},
      {"its day", [](staff::EmployeeAbsence& a) { a.absenceDate = "2024-01-11"; }},
      {"its person", [&](staff::EmployeeAbsence& a) { a.employeeId = bob.id; }},
  };
  const auto try_edits = [&](const std::string& state, const std::string& refusal) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(state + ": " + e.what);
      staff::EmployeeAbsence a = held;
      e.change(a);
      const std::string before = payroll_state() + text("SELECT id,employee_id,absence_date,kind,note,"
                                                        "CAST(deduction AS TEXT) FROM employee_absences ORDER BY id");
      EXPECT_EQ(error_of([&] { staff::employee_absence_upsert(db(), a, boss); }), refusal);
      EXPECT_EQ(payroll_state() + text("SELECT id,employee_id,absence_date,kind,note,CAST(deduction AS TEXT) FROM "
                                       "employee_absences ORDER BY id"),
                before);
    }
  };

  // A line of the draft paid through monthly pay.
  sql("UPDATE payroll_entries SET payment_id='sp-1' WHERE employee_name='Ana'");
  try_edits("the line paid", locked);
  sql("UPDATE payroll_entries SET payment_id=NULL");
  approve(p.id);
  try_edits("the pay approved", locked);
  fund("safe-main", 10000);
  pay(p.id);
  try_edits("the pay paid", locked);
  // A new absence on a day of that paid pay would never be deducted; one
  // that deducts nothing (a paid leave) may still be noted.
  EXPECT_EQ(error_of([&] { absence(ana.id, "2024-01-20", 100); }), locked);
  staff::EmployeeAbsence leave = held;
  leave.id.clear();
  leave.absenceDate = "2024-01-21";
  leave.paid = true;
  leave = staff::employee_absence_upsert(db(), leave, boss);
  EXPECT_EQ(leave.deduction, 0);
  // Turned into a deduction afterwards, it would be one never taken off.
  leave.paid = false;
  leave.deduction = 100;
  EXPECT_EQ(error_of([&] { staff::employee_absence_upsert(db(), leave, boss); }), locked);

  // In a draft: the deduction may change, not the day nor the person.
  const auto q = create("2024-02-01", "2024-02-29");
  auto draft_held = absence(ana.id, "2024-02-05", 100);
  staff::payroll_draft_recalculate_write(db(), q.id, boss.id);
  ASSERT_EQ(text("SELECT COALESCE(payroll_period_id,'') FROM employee_absences WHERE id='" + draft_held.id + "'"),
            q.id + "|\n");
  for (const auto& move : {std::function<void(staff::EmployeeAbsence&)>(
                               [](staff::EmployeeAbsence& a) { a.absenceDate = "2024-02-06"; }),
                           std::function<void(staff::EmployeeAbsence&)>(
                               [&](staff::EmployeeAbsence& a) { a.employeeId = bob.id; })}) {
    staff::EmployeeAbsence a = draft_held;
    move(a);
    const std::string before = payroll_state();
    EXPECT_EQ(error_of([&] { staff::employee_absence_upsert(db(), a, boss); }),
              "Une absence déjà intégrée à une paie ne peut pas changer d'employé ou de date");
    EXPECT_EQ(payroll_state(), before);
  }
  // Its line follows: the deduction of 60, then none once it is paid leave,
  // in the line's net and the period's total.
  const auto line = [&](double deducted) {
    return text("SELECT CASE WHEN ABS(e.deductions-" + std::to_string(deducted) +
                ")<0.001 AND ABS(e.base_pay-e.net_pay-" + std::to_string(deducted) +
                ")<0.001 AND ABS(p.total_net-(SELECT SUM(net_pay) FROM payroll_entries WHERE period_id=p.id))<0.001 "
                "THEN 'follows' ELSE 'stale' END FROM payroll_entries e JOIN payroll_periods p ON p.id=e.period_id "
                "WHERE p.id='" + q.id + "' AND e.employee_id='" + ana.id + "'");
  };
  EXPECT_EQ(line(100), "follows|\n");
  draft_held.deduction = 60;
  EXPECT_DOUBLE_EQ(staff::employee_absence_upsert(db(), draft_held, boss).deduction, 60);
  EXPECT_EQ(line(60), "follows|\n");
  draft_held.paid = true;
  staff::employee_absence_upsert(db(), draft_held, boss);
  EXPECT_EQ(line(0), "follows|\n");
  // The day in a looser form is the same day, stored as written.
  draft_held.absenceDate = "2024-2-5";
  EXPECT_EQ(staff::employee_absence_upsert(db(), draft_held, boss).absenceDate, "2024-02-05");
  auto loose = absence(bob.id, "2024-2-7", 0);
  EXPECT_EQ(loose.absenceDate, "2024-02-07");
  EXPECT_EQ(error_of([&] { absence(bob.id, "2024-02-07", 0); }),
            "Une absence est déjà enregistrée pour cet employé à cette date");
}

KR_BOTH_DIALECTS(PayrollPeriods);

}  // namespace
}  // namespace kr::test
