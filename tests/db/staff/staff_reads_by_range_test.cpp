// The staff and pay reads that serve everyone at once, bound by a range of
// dates, give what the one-employee and one-text statements they replaced
// gave on the same rows: the absences a draft attaches and deducts (creation,
// recalculation, the month's refresh, one person's refresh), the board's and
// a person's entries and absences. Each reference below is the statement as
// it was written before, run on the same database just before the call.
// The clock stands at 2024-02-20 13:00 local (UTC+1).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/staff/absences.h"
#include "db/staff/attendance.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"
#include "db/staff/payroll_periods.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::Employee;

class StaffReadsByRange : public StaffTest {
 protected:
  void SetUp() override {
    StaffTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mona = employee("Mona").id;
    sami = employee("Sami").id;
    hugo = employee("Hugo", [](Employee& e) {
             e.payBasis = "hourly";
             e.baseRate = 12;
           }).id;
    // Hired after January: no line there, though an absence of hers is dated in it.
    zoe = employee("Zoé", [](Employee& e) { e.employmentStart = "2024-02-05"; }).id;
  }
  void sql(const std::string& s, std::initializer_list<db::Value> params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(s), params); });
  }
  // An absence written straight, in any state the screens can leave it in.
  void absence(const std::string& id, const std::string& employee_id, const std::string& day, double deduction,
               bool paid = false, const std::string& status = "approved",
               const std::optional<std::string>& period = std::nullopt) {
    sql("INSERT INTO employee_absences(id,employee_id,employee_name,absence_date,kind,paid,deduction,note,status,"
        "payroll_period_id) VALUES({p1},{p2},'x',{p3},'absence',{p4},{p5},'',{p6},{p7})",
        {id, employee_id, day, paid, deduction, status, period});
  }
  // The absences each of `people` had attached by the former statement, one
  // employee at a time, and what it summed for them before attaching.
  struct OneByOne {
    std::set<std::string> attached;
    std::map<std::string, double> unattached;
  };
  OneByOne one_by_one(const std::vector<std::string>& people, const std::string& start, const std::string& end) {
    OneByOne out;
    db().run([&](db::Connection& c) {
      for (const auto& e : people) {
        c.each(c.render("SELECT id FROM employee_absences WHERE employee_id={p1} AND absence_date>={p2} AND "
                        "absence_date<={p3} AND status='approved' AND payroll_period_id IS NULL"),
               {e, start, end}, [&](const db::Row& r) { out.attached.insert(r.text(0)); });
        out.unattached[e] = c.one(
            c.render("SELECT CAST(COALESCE(SUM(deduction),0) AS DOUBLE PRECISION) FROM employee_absences WHERE "
                     "employee_id={p1} AND absence_date>={p2} AND absence_date<={p3} AND status='approved' AND "
                     "paid={p4} AND payroll_period_id IS NULL"),
            {e, start, end, false}, [](const db::Row& r) { return r.real(0); });
      }
    });
    return out;
  }
  // The former sum of one line's attached absences.
  double attached_sum(const std::string& period_id, const std::string& employee_id) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT CAST(COALESCE(SUM(deduction),0) AS DOUBLE PRECISION) FROM employee_absences "
                            "WHERE payroll_period_id={p1} AND employee_id={p2} AND paid={p3} AND status='approved'"),
                   {period_id, employee_id, false}, [](const db::Row& r) { return r.real(0); });
    });
  }
  std::set<std::string> attached_to(const std::string& period_id) {
    std::set<std::string> out;
    db().run([&](db::Connection& c) {
      c.each(c.render("SELECT id FROM employee_absences WHERE payroll_period_id={p1}"), {period_id},
             [&](const db::Row& r) { out.insert(r.text(0)); });
    });
    return out;
  }
  double stored_absence(const std::string& period_id, const std::string& employee_id) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT absence_deductions FROM payroll_entries WHERE period_id={p1} AND "
                            "employee_id={p2}"),
                   {period_id, employee_id}, [](const db::Row& r) { return r.real(0); });
    });
  }
  std::string mona, sami, hugo, zoe;
};

TEST_P(StaffReadsByRange, DraftsAttachAndDeductWhatTheOneByOneStatementsDid) {
  // January: the bounds, every state an absence can be in, and deductions
  // whose sum depends on the order they are added in.
  absence("a-first", mona, "2024-01-01", 0.1);
  absence("a-mid", mona, "2024-01-10", 0.2);
  absence("a-last", mona, "2024-01-31", 0.3);
  absence("a-after", mona, "2024-02-01", 70);
  absence("a-before", mona, "2023-12-31", 80);
  absence("a-paid", mona, "2024-01-12", 40, true);
  absence("s-pending", sami, "2024-01-15", 200, false, "pending");
  absence("s-other", sami, "2024-01-16", 300, false, "approved", "another-period");
  absence("s-one", sami, "2024-01-17", 12.5);
  absence("h-one", hugo, "2024-01-20", 30);
  absence("z-one", zoe, "2024-01-22", 90);

  const std::vector<std::string> lined{mona, sami, hugo};
  const auto before = one_by_one(lined, "2024-01-01", "2024-01-31");
  const auto jan = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  ASSERT_EQ(jan.entries.size(), 3u);
  EXPECT_EQ(attached_to(jan.id), before.attached);
  EXPECT_EQ(before.attached, (std::set<std::string>{"a-first", "a-mid", "a-last", "a-paid", "s-one", "h-one"}));
  for (const auto& l : jan.entries) {
    EXPECT_DOUBLE_EQ(l.deductions, before.unattached.at(l.employeeId)) << l.employeeName;
    EXPECT_DOUBLE_EQ(stored_absence(jan.id, l.employeeId), before.unattached.at(l.employeeId)) << l.employeeName;
  }

  // Recalculating after new absences: they join their line, the manual part
  // of each line stays, and a line written before the parts were kept takes
  // its attached absences as they were.
  absence("a-new", mona, "2024-01-20", 5);
  absence("s-new", sami, "2024-01-21", 7);
  sql("UPDATE payroll_entries SET absence_deductions=NULL,manual_deductions=NULL,deductions=deductions+10 WHERE "
      "period_id={p1} AND employee_id={p2}",
      {jan.id, sami});
  std::map<std::string, double> manual;
  for (const auto& l : jan.entries) manual[l.employeeId] = l.employeeId == sami ? 10.0 : 0.0;
  const auto again = one_by_one(lined, "2024-01-01", "2024-01-31");
  const auto recalculated = staff::payroll_draft_recalculate_write(db(), jan.id, boss.id);
  std::set<std::string> expected = before.attached;
  expected.insert(again.attached.begin(), again.attached.end());
  EXPECT_EQ(attached_to(jan.id), expected);
  for (const auto& l : recalculated.entries) {
    const double absences = attached_sum(jan.id, l.employeeId);
    EXPECT_DOUBLE_EQ(stored_absence(jan.id, l.employeeId), absences) << l.employeeName;
    EXPECT_DOUBLE_EQ(l.deductions, manual.at(l.employeeId) + absences) << l.employeeName;
  }

  // February's refresh: everyone's absences at once, then one person's pay
  // refreshes that person's lines only.
  absence("z-feb", zoe, "2024-02-06", 15);
  absence("s-feb", sami, "2024-02-07", 25);
  const auto feb_people = one_by_one({mona, sami, hugo, zoe}, "2024-02-01", "2024-02-29");
  const auto month = staff::pay_month_open_tx(db(), "2024-02", false, boss.id);
  ASSERT_FALSE(month.lines.empty());
  const std::string feb = month.lines.front().periodId;
  EXPECT_EQ(attached_to(feb), feb_people.attached);
  EXPECT_EQ(feb_people.attached, (std::set<std::string>{"a-after", "z-feb", "s-feb"}));
  for (const auto& l : month.lines) {
    // Only a monthly line deducts its absences.
    const double want = l.payBasis == "monthly" ? attached_sum(feb, l.employeeId) : 0.0;
    EXPECT_DOUBLE_EQ(l.absenceDeductions, want) << l.employeeName;
  }

  absence("m-feb", mona, "2024-02-08", 3);
  absence("s-feb2", sami, "2024-02-09", 4);
  sql("INSERT INTO cash_locations(id,kind,name) VALUES('reg-x','register','X')");
  sql("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,occurred_at,note) "
      "VALUES('fund','reg-x','safe-main',100000,'m','M','2024-01-01T00:00:00.000Z','')");
  double to_pay = 0;
  for (const auto& l : staff::pay_month_open_tx(db(), "2024-02", false, boss.id).lines)
    if (l.employeeId == mona) to_pay = l.toPay;
  // Opening the month again attached both (to_pay deducts Mona's); take them
  // back to see what one person's refresh attaches.
  sql("UPDATE employee_absences SET payroll_period_id=NULL WHERE id IN ('m-feb','s-feb2')");
  const auto mona_only = one_by_one({mona}, "2024-02-01", "2024-02-29");
  staff::pay_line_pay_tx(db(), feb, mona, "safe-main", to_pay, boss);
  auto now_attached = attached_to(feb);
  EXPECT_TRUE(now_attached.count("m-feb"));
  EXPECT_FALSE(now_attached.count("s-feb2"));
  EXPECT_EQ(mona_only.attached, (std::set<std::string>{"m-feb"}));
}

TEST_P(StaffReadsByRange, BoardAndPersonReadsMatchTheOneTextReads) {
  sql("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
      "created_by_name) VALUES "
      "('m-old','" + mona + "','x','2023-12-04T08:00:00.000Z','2023-12-04T12:00:00.000Z','','u','U'),"
      "('m-open-old','" + mona + "','x','2024-01-15T08:00:00.000Z',NULL,'','u','U'),"
      "('m-edge','" + mona + "','x','2024-01-30T00:00:00.000Z','2024-01-30T04:00:00.000Z','','u','U'),"
      "('m-recent','" + mona + "','x','2024-02-10T08:00:00.000Z','2024-02-10T12:00:00.000Z','','u','U'),"
      "('m-open','" + mona + "','x','2024-02-20T08:00:00.000Z',NULL,'','u','U'),"
      "('s-open-old','" + sami + "','x','2024-01-01T08:00:00.000Z',NULL,'','u','U'),"
      "('s-before','" + sami + "','x','2024-01-29T23:59:59.000Z','2024-01-30T02:00:00.000Z','','u','U'),"
      "('s-recent','" + sami + "','x','2024-02-01T08:00:00.000Z','2024-02-01T12:00:00.000Z','','u','U')");
  absence("a-jan", mona, "2024-01-31", 1);
  absence("a-feb", mona, "2024-02-01", 2);
  absence("s-feb", sami, "2024-02-14", 3);
  absence("s-end", sami, "2024-02-29", 4);
  absence("s-mar", sami, "2024-03-01", 5);

  for (const std::string who : {std::string(), mona, sami, hugo}) {
    SCOPED_TRACE("employee '" + who + "'");
    std::vector<std::string> entries, former_entries, absences, former_absences;
    db().run([&](db::Connection& c) {
      for (const auto& r : staff::attendance_since(c, who, "2024-02-01")) entries.push_back(r.id);
      c.each(c.render("SELECT id FROM attendance_entries WHERE ({p1}='' OR employee_id={p1}) AND "
                      "(clock_in>={p2} OR clock_out IS NULL) ORDER BY clock_in"),
             {who, "2024-01-30"}, [&](const db::Row& r) { former_entries.push_back(r.text(0)); });
      for (const auto& a : staff::absences_between(c, who, "2024-02-01", "2024-02-29")) absences.push_back(a.id);
      c.each(c.render("SELECT a.id FROM employee_absences a WHERE ({p1}='' OR a.employee_id={p1}) AND "
                      "a.absence_date>={p2} AND a.absence_date<={p3} ORDER BY a.absence_date,a.id"),
             {who, "2024-02-01", "2024-02-29"}, [&](const db::Row& r) { former_absences.push_back(r.text(0)); });
    });
    EXPECT_EQ(entries, former_entries);
    EXPECT_EQ(absences, former_absences);
  }
}

KR_BOTH_DIALECTS(StaffReadsByRange);

}  // namespace
}  // namespace kr::test
