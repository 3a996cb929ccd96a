// The team board, one person's month, absences, remarks and the end of a
// contract, on a fixed day (2024-02-20, 13:00 in UTC+1).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/staff/absences.h"
#include "db/staff/employment_end.h"
#include "db/staff/person_month.h"
#include "db/staff/remarks.h"
#include "db/staff/staff_account.h"
#include "db/staff/team_overview.h"
#include "db/users/user_accounts.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::Employee;

class TeamViews : public StaffTest {
 protected:
  // The scoped clock covers just this write, so the entry gets `when` as its time and the test
  // goes on at the fixture's noon UTC.
  staff::AttendanceEntry clock_in_at(const std::string& id, const std::string& when) {
    ScopedClock c(at(when));
    return staff::attendance_clock_in_write(db(), id, "", boss);
  }
  void clock_out_at(const std::string& id, const std::string& when) {
    ScopedClock c(at(when));
    staff::attendance_clock_out_write(db(), id, boss);
  }
  // The id stays empty, so each call records a new absence instead of changing a stored one. The
  // returned row is the saved one, whose deduction can differ from the amount passed in.
  staff::EmployeeAbsence absence(const std::string& id, const std::string& day, const std::string& kind,
                                 double deduction = 0, bool paid = false) {
    staff::EmployeeAbsence a;
    a.employeeId = id;
    a.absenceDate = day;
    a.kind = kind;
    a.deduction = deduction;
    a.paid = paid;
    return staff::employee_absence_upsert(db(), a, boss);
  }
  // Returns a reference into the overview, so the overview must outlive it. A missing name throws,
  // which fails the test with that name in the message.
  static const staff::TeamMember& member(const staff::TeamOverview& o, const std::string& name) {
    for (const auto& m : o.members)
      if (m.name == name) return m;
    throw std::runtime_error("no member " + name);
  }
};

TEST_P(TeamViews, BoardShowsEachPersonsDayMonthAndTheOpenEntriesLeft) {
  const auto ana = employee("Ana");
  const auto bob = employee("Bob");
  const auto cleo = employee("Cleo");
  const auto dan = employee("Dan");
  const auto eve = employee("Eve");
  // Hired the day after the fixed today, so she is listed as upcoming and her day is off.
  const auto fay = employee("Fay", [](Employee& e) { e.employmentStart = "2024-02-21"; });
  const auto cashier = create_user("Gus", "cashier", "4444");
  // The last day is yesterday, so by the fixed clock the contract is over although the row was
  // only just saved.
  const auto gus = employee("Gus", [&](Employee& e) { e.employmentEnd = "2024-02-19"; e.linkedUserId = cashier.id; });
  const auto hal = employee("Hal", [](Employee& e) { e.trackArrivals = false; });
  // 07:40Z is 08:40 local, 10 minutes after the expected 08:30, and the stretch lasts 8 h 20.
  staff::attendance_past_write(db(), ana.id, "2024-02-19T07:40:00Z", "2024-02-19T16:00:00Z", "oubli", "", boss);
  // 12:00Z is 13:00 local, 270 minutes after 08:30. The entry starts at the fixed now, so it has
  // no length yet and adds nothing to the month's hours.
  const auto ana_in = clock_in_at(ana.id, "2024-02-20T12:00:00Z");
  // Clocked in yesterday and never out. He still counts as present today, and this is the entry
  // the board lists to be fixed.
  const auto bob_in = clock_in_at(bob.id, "2024-02-19T08:00:00Z");
  clock_in_at(cleo.id, "2024-02-20T07:00:00Z");
  clock_out_at(cleo.id, "2024-02-20T09:00:00Z");
  absence(dan.id, "2024-02-20", "maladie");
  // A "retard" is stored as an absence row but counts as a lateness: Eve stays expected, with one
  // late day and no absence in her month.
  absence(eve.id, "2024-02-20", "retard");
  // Two stretches today: the day's lateness is the first arrival's, its end
  // the last one's.
  const auto ida = employee("Ida");
  // 08:30Z is 09:30 local, so the first arrival is 60 minutes late. The two stretches add up to
  // 0.5 + 1.5 = 2 hours, and the half-hour gap between them is not counted.
  clock_in_at(ida.id, "2024-02-20T08:30:00Z");
  clock_out_at(ida.id, "2024-02-20T09:00:00Z");
  clock_in_at(ida.id, "2024-02-20T10:00:00Z");
  clock_out_at(ida.id, "2024-02-20T11:30:00Z");

  const auto o = staff::team_overview_load(db());
  EXPECT_EQ(o.today, "2024-02-20");
  // All nine are listed, including Fay, who has not started, and Gus, who has left.
  ASSERT_EQ(o.members.size(), 9u);
  EXPECT_EQ(o.members.front().name, "Ana");
  const auto& a = member(o, "Ana");
  EXPECT_EQ(a.status, "active");
  EXPECT_EQ(a.today.state, "present");
  EXPECT_EQ(a.today.since, ana_in.clockIn);
  EXPECT_EQ(a.today.openEntryId, ana_in.id);
  EXPECT_FALSE(a.today.leftAt);
  EXPECT_EQ(a.today.lateMinutes, 270);
  EXPECT_EQ(a.month.daysPresent, 2);
  EXPECT_NEAR(a.month.hours, 8 + 20 / 60.0, 1e-9);
  // Yesterday's 10 minutes and today's 270 make two late days.
  EXPECT_EQ(a.month.lateCount, 2);
  const auto& b = member(o, "Bob");
  EXPECT_EQ(b.today.state, "present");
  EXPECT_EQ(b.today.openEntryId, bob_in.id);
  const auto& c = member(o, "Cleo");
  EXPECT_EQ(c.today.state, "left");
  EXPECT_EQ(c.today.leftAt, "2024-02-20T09:00:00.000Z");
  EXPECT_DOUBLE_EQ(c.today.hours, 2.0);
  EXPECT_EQ(member(o, "Dan").today.state, "absent");
  EXPECT_EQ(member(o, "Dan").today.absenceKind, "maladie");
  EXPECT_EQ(member(o, "Dan").month.absences, 1);
  const auto& e = member(o, "Eve");
  EXPECT_EQ(e.today.state, "expected");
  EXPECT_FALSE(e.today.absenceKind);
  EXPECT_EQ(e.month.lateCount, 1);
  EXPECT_EQ(e.month.absences, 0);
  EXPECT_EQ(member(o, "Fay").status, "upcoming");
  EXPECT_EQ(member(o, "Fay").today.state, "off");
  EXPECT_EQ(member(o, "Gus").status, "left");
  EXPECT_EQ(member(o, "Gus").today.state, "off");
  // Without arrival tracking there is no entry to wait for, so the day is assumed worked rather
  // than expected.
  EXPECT_EQ(member(o, "Hal").today.state, "assumed");
  const auto& i = member(o, "Ida");
  EXPECT_EQ(i.today.state, "left");
  EXPECT_EQ(i.today.lateMinutes, 60);
  EXPECT_EQ(i.today.leftAt, "2024-02-20T11:30:00.000Z");
  EXPECT_DOUBLE_EQ(i.today.hours, 2.0);
  EXPECT_EQ(i.month.daysPresent, 1);
  EXPECT_EQ(i.month.lateCount, 1);
  // The board ended Gus's contract and his cashier access.
  EXPECT_EQ(text("SELECT CAST(active AS TEXT) FROM employees WHERE id='" + gus.id + "'"),
            text("SELECT CAST(active AS TEXT) FROM users WHERE id='" + cashier.id + "'"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id='" + cashier.id + "' AND deactivated_at IS NOT NULL"), 1);
  // Ana's entry is open too, but it began today, so only Bob's from the day before needs fixing.
  ASSERT_EQ(o.fixes.size(), 1u);
  EXPECT_EQ(json::to_json_text(o.fixes[0]), R"({"kind":"open-shift","entryId":")" + bob_in.id +
                                                R"(","employeeId":")" + bob.id +
                                                R"(","employeeName":"Bob","clockIn":"2024-02-19T08:00:00.000Z"})");
  (void)fay;
  (void)hal;
}

TEST_P(TeamViews, PersonMonthDayByDay) {
  // Employed from the 10th to the 25th, with today on the 20th, so the month has days before,
  // inside and after the contract, both past and future.
  const auto jo = employee("Jo", [](Employee& e) {
    e.employmentStart = "2024-02-10";
    e.employmentEnd = "2024-02-25";
  });
  staff::attendance_past_write(db(), jo.id, "2024-02-12T07:40:00Z", "2024-02-12T16:00:00Z", "oubli", "", boss);
  // 23:50 local on the 18th: the whole stretch counts on the 18th.
  staff::attendance_past_write(db(), jo.id, "2024-02-18T22:50:00Z", "2024-02-19T05:00:00Z", "nuit", "", boss);
  // Starts at the fixed now: the day is present and open but adds no hours.
  const auto now_in = clock_in_at(jo.id, "2024-02-20T12:00:00Z");
  absence(jo.id, "2024-02-13", "absence", 500);
  absence(jo.id, "2024-02-15", "retard");
  absence(jo.id, "2024-02-22", "conge");
  staff::staff_remark_insert(db(), jo.id, "2024-02-14", "Très bon accueil", boss);

  const auto pm = staff::person_month_load(db(), jo.id, "2024-02", true);
  // 2024 is a leap year, so February has 29 days, and days outside the contract are listed too.
  ASSERT_EQ(pm.days.size(), 29u);
  // The list starts at index 0 for the 1st, so day 12 is at index 11; at() throws instead of
  // reading past the end.
  auto day = [&](int d) -> const staff::PersonDay& { return pm.days.at(d - 1); };
  for (int d : {1, 9}) EXPECT_EQ(day(d).state, "before");
  for (int d : {26, 29}) EXPECT_EQ(day(d).state, "after");
  EXPECT_EQ(day(12).state, "present");
  EXPECT_EQ(day(12).lateMinutes, 10);
  EXPECT_TRUE(day(12).late);
  EXPECT_NEAR(day(12).hours, 8 + 20 / 60.0, 1e-9);
  EXPECT_EQ(day(13).state, "absent");
  ASSERT_TRUE(day(13).absence);
  EXPECT_EQ(day(13).absence->deduction, 500);
  // A remark alone does not change a day's state: the 14th has neither entry nor absence.
  EXPECT_EQ(day(14).state, "none");
  ASSERT_EQ(day(14).remarks.size(), 1u);
  EXPECT_EQ(day(14).remarks[0].body, "Très bon accueil");
  EXPECT_EQ(day(15).state, "none");
  EXPECT_TRUE(day(15).late);
  EXPECT_EQ(day(18).state, "present");
  EXPECT_TRUE(day(18).late);
  // 23:50 to 06:00 local is 6 h 10, all on the day of arrival; that is why the 19th below reads
  // "none" although the stretch ended on it.
  EXPECT_NEAR(day(18).hours, 6 + 10 / 60.0, 1e-9);
  EXPECT_EQ(day(19).state, "none");
  EXPECT_EQ(day(20).state, "present");
  EXPECT_TRUE(day(20).open);
  EXPECT_EQ(day(20).shifts.at(0).id, now_in.id);
  EXPECT_EQ(day(21).state, "future");
  // An absence already recorded for a coming day takes precedence over "future", as the 21st just
  // before it shows.
  EXPECT_EQ(day(22).state, "absent");
  // Present on the 12th, 18th and 20th; absent on the 13th and 22nd, the "retard" of the 15th not
  // being counted as an absence.
  EXPECT_EQ(pm.daysPresent, 3);
  EXPECT_EQ(pm.absences, 2);
  EXPECT_EQ(pm.lateCount, 4);  // the 12th, the 15th ("retard"), the 18th (23:50) and today
  // From the hire on the 10th to today, the 20th, both included: 11 days.
  EXPECT_EQ(pm.openDays, 11);
  // 8 h 20 and 6 h 10 make 14.5 hours; today's open entry adds zero.
  EXPECT_NEAR(pm.hours, 8 + 20 / 60.0 + 6 + 10 / 60.0, 1e-9);

  // With the last argument false, the remarks are left out and the deduction reads 0, while the
  // absence itself is still there. Index 13 is the 14th and index 12 the 13th.
  const auto seen = staff::person_month_load(db(), jo.id, "2024-02", false);
  EXPECT_TRUE(seen.days.at(13).remarks.empty());
  EXPECT_EQ(seen.days.at(12).absence->deduction, 0);

  EXPECT_EQ(staff::person_month_load(db(), jo.id, "2026-02", true).days.size(), 28u);
  // December is the month whose end cannot be found by just adding one to the month number.
  EXPECT_EQ(staff::person_month_load(db(), jo.id, "2026-12", true).days.back().date, "2026-12-31");
  // A full date, an empty text, a month 13 and a malformed text are all refused with the same
  // message.
  for (const char* bad : {"2026-02-15", "", "2026-13", "26-1x"})
    EXPECT_EQ(error_of([&] { staff::person_month_load(db(), jo.id, bad, true); }), "Le mois doit utiliser AAAA-MM-JJ")
        << bad;
  EXPECT_EQ(error_of([&] { staff::person_month_load(db(), "nobody", "2024-02", true); }), "Employé introuvable");
}

TEST_P(TeamViews, AbsencesAndTheirDefaultDeduction) {
  // Monthly pay at 30000 is the case that yields a deduction. Dee is paid by the day and Dec has
  // payDecided set, and both get 0.
  const auto mona = employee("Mona");
  const auto dee = employee("Dee", [](Employee& e) { e.payBasis = "daily"; });
  const auto dec = employee("Dec", [](Employee& e) { e.payDecided = true; });
  auto with = [&](const std::string& id, const std::string& day, const std::string& kind, bool paid) {
    staff::EmployeeAbsence a;
    a.employeeId = id;
    a.absenceDate = day;
    a.kind = kind;
    a.paid = paid;
    return a;
  };
  // The default is the base rate divided by the days in the absence's own month, rounded to two
  // decimals: 30000/29 = 1034.48 in February 2024, 30000/31 = 967.74 in March, 30000/30 = 1000 in
  // April. A paid absence or a "retard" gives 0. The kind is compared exactly, so " retard" with a
  // leading space is deducted like any other absence.
  struct Case {
    staff::EmployeeAbsence a;
    double deduction;
  } cases[] = {
      {with(mona.id, "2024-02-10", "absence", false), 1034.48},
      {with(mona.id, "2024-03-10", "absence", false), 967.74},
      {with(mona.id, "2024-04-10", "absence", false), 1000},
      {with(mona.id, "2024-02-10", "absence", true), 0},
      {with(mona.id, "2024-02-10", "retard", false), 0},
      {with(mona.id, "2024-02-10", " retard", false), 1034.48},
      {with(dee.id, "2024-02-10", "absence", false), 0},
      {with(dec.id, "2024-02-10", "absence", false), 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(staff::absence_default_deduction(db(), c.a), c.deduction) << c.a.kind;
  // The 30th of February has the right shape but is not a real day, so the check must go beyond
  // the format.
  EXPECT_EQ(error_of([&] { staff::absence_default_deduction(db(), with(mona.id, "2024-02-30", "x", false)); }),
            "La date d'absence doit utiliser AAAA-MM-JJ");
  EXPECT_EQ(error_of([&] { staff::absence_default_deduction(db(), with("nobody", "2024-02-10", "x", false)); }),
            "Employé introuvable");

  // An amount that is given is kept: 50 is stored, not the default of 1034.48.
  auto saved = absence(mona.id, "2024-02-10", "absence", 50);
  EXPECT_TRUE(saved.id.starts_with("absence-"));
  EXPECT_EQ(saved.status, "approved");
  EXPECT_EQ(saved.employeeName, "Mona");
  EXPECT_EQ(saved.approvedByName, "Nadia");
  EXPECT_EQ(staff::absence_default_deduction(db(), saved), 50);  // a stored one keeps its amount
  // The 50 passed in is replaced by 0 for a paid absence, and likewise for the daily and the
  // decided employee below.
  EXPECT_EQ(absence(mona.id, "2024-02-11", "absence", 50, true).deduction, 0);
  EXPECT_EQ(absence(dee.id, "2024-02-11", "absence", 50).deduction, 0);
  EXPECT_EQ(absence(dec.id, "2024-02-11", "absence", 50).deduction, 0);
  const std::string before = snapshot();
  struct Bad {
    staff::EmployeeAbsence a;
    double deduction;
    std::string refusal;
  } bad[] = {
      {with(mona.id, "2024-02-10", "absence", false), 0, "Une absence est déjà enregistrée pour cet employé à cette date"},
      {with(mona.id, "2024-02-12", "absence", true), -1, "La retenue est invalide"},
      {with(mona.id, "2024-02-12", "  ", false), 0, "Le type d'absence est obligatoire"},
      {with(mona.id, "10/02/2024", "absence", false), 0, "La date d'absence doit utiliser AAAA-MM-JJ"},
      {with("nobody", "2024-02-12", "absence", false), 0, "Employé introuvable"},
  };
  for (auto& c : bad) {
    c.a.deduction = c.deduction;
    EXPECT_EQ(error_of([&] { staff::employee_absence_upsert(db(), c.a, boss); }), c.refusal);
    // Compared after each refusal, so a command that wrote something before throwing would be
    // caught at its own case.
    EXPECT_EQ(snapshot(), before);
  }
  // Saving it again under its id moves it freely while no pay holds it.
  saved.absenceDate = "2024-02-12";
  // The status and pay period sent by the caller are not taken over: the saved row comes back
  // approved and attached to no period.
  saved.status = "refused";
  saved.payrollPeriodId = "period-x";
  const auto moved = staff::employee_absence_upsert(db(), saved, boss);
  EXPECT_EQ(moved.status, "approved");
  EXPECT_FALSE(moved.payrollPeriodId);
  const auto list = staff::employee_absences_select(db());
  // Two for Mona, one for Dee and one for Dec; the move changed its row instead of adding a fifth.
  // The moved one, on the 12th, comes before those of the 11th, so the latest date is first.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].absenceDate, "2024-02-12");
}

TEST_P(TeamViews, RemarksAreBoundedAndDeletedOnce) {
  const auto ana = employee("Ana");
  const std::string before = snapshot();
  struct Case {
    // The bounds from the refused side: the day after today, two characters once the spaces are
    // trimmed, and 501 characters. The accepted side follows below with 3 and 500.
    std::string id, day, body, refusal;
  } cases[] = {
      {ana.id, "2024-02-21", "Demain", "Une remarque ne peut pas porter sur un jour à venir"},
      {ana.id, "20/02/2024", "Texte", "La date doit utiliser AAAA-MM-JJ"},
      {ana.id, "2024-02-20", " ab ", "La remarque est trop courte"},
      {ana.id, "2024-02-20", std::string(501, 'x'), "La remarque dépasse 500 caractères"},
      {"nobody", "2024-02-20", "Texte", "Employé introuvable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { staff::staff_remark_insert(db(), c.id, c.day, c.body, boss); }), c.refusal);
    EXPECT_EQ(snapshot(), before);
  }
  // Each é takes two bytes in UTF-8, so this text is 500 characters but 1000 bytes. It passes only
  // if the limit counts characters.
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "é";
  EXPECT_EQ(staff::staff_remark_insert(db(), ana.id, "2024-02-20", accented, boss).body, accented);
  // The day is before Ana's hire on 2024-01-01 and is still accepted; only coming days are
  // refused. The body is stored trimmed.
  const auto r = staff::staff_remark_insert(db(), ana.id, "2023-01-01", " abc ", boss);
  EXPECT_EQ(r.body, "abc");
  EXPECT_EQ(r.createdByName, "Nadia");
  staff::staff_remark_remove(db(), r.id, boss);
  // The second removal finds nothing and is refused, and it must not log another event: the count
  // below stays at 1.
  EXPECT_EQ(error_of([&] { staff::staff_remark_remove(db(), r.id, boss); }), "Remarque introuvable");
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action='remark-deleted'"), 1);
}

TEST_P(TeamViews, EndOfContractEndsTheCashiersAccess) {
  const auto cashier = create_user("Lou", "cashier", "5555");
  const auto manager = create_user("Max", "manager", "6666");
  const auto lou = employee("Lou", [&](Employee& e) { e.linkedUserId = cashier.id; });
  const auto max = employee("Max", [&](Employee& e) { e.linkedUserId = manager.id; });
  const auto kim = employee("Kim");
  // This entry on the 15th makes the 14th too early as a last day, while the 15th itself is
  // allowed.
  staff::attendance_past_write(db(), kim.id, "2024-02-15T08:00:00Z", "2024-02-15T09:00:00Z", "oubli", "", boss);
  const std::string before = snapshot();
  struct Case {
    std::string id;
    std::string day;
    std::string refusal;
  } cases[] = {
      {lou.id, "2024-02-31", "Le dernier jour doit utiliser AAAA-MM-JJ"},
      {"nobody", "2024-02-10", "Employé introuvable"},
      {lou.id, "2023-12-31", "Le dernier jour précède l'embauche"},
      {kim.id, "2024-02-14", "Des pointages existent après ce jour : corrigez-les d'abord"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { staff::employment_end_apply(db(), c.id, c.day, boss); }), c.refusal);
    EXPECT_EQ(snapshot(), before);
  }
  staff::employment_end_apply(db(), kim.id, "2024-02-15", boss);  // the day itself is fine
  staff::employment_end_apply(db(), lou.id, "2024-02-19", boss);
  staff::employment_end_apply(db(), max.id, "2024-02-19", boss);
  // Both contracts ended on the 19th, but only the cashier's account was switched off; the
  // manager's remains active. The expected rows are built in SQL because SQLite casts a flag to 0
  // or 1 and PostgreSQL to false or true.
  EXPECT_EQ(text("SELECT name,CAST(active AS TEXT) FROM users WHERE role<>'x' ORDER BY name"),
            text("SELECT 'Lou'," + std::string(sqlite() ? "'0'" : "'false'") + " UNION ALL SELECT 'Max'," +
                 (sqlite() ? "'1'" : "'true'")));
  EXPECT_EQ(error_of([&] { auth::handle_auth_login(app(), "5555"); }), "Invalid passkey");
  // No date cancels the end. Lou's file becomes active again, but his account does not: the count
  // of inactive users below is still 1.
  staff::employment_end_apply(db(), lou.id, std::nullopt, boss);
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees WHERE employment_end IS NULL AND id='" + lou.id + "'"), 1);
  EXPECT_EQ(count(sqlite() ? "SELECT COUNT(*) FROM employees WHERE active=1" : "SELECT COUNT(*) FROM employees WHERE active"), 1);  // Kim and Max have ended
  EXPECT_EQ(count(sqlite() ? "SELECT COUNT(*) FROM users WHERE active=0" : "SELECT COUNT(*) FROM users WHERE NOT active"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action='contract-end-cancelled'"), 1);
}

TEST_P(TeamViews, LinkedAccountAndFileInOneCommit) {
  // No id and no link, so the command creates a new file along with the account and links the two.
  staff::Employee fresh;
  fresh.name = "Rim";
  fresh.employmentStart = "2024-02-01";
  fresh.payBasis = "monthly";
  fresh.baseRate = 100;
  users::UserUpsert u{"Rim", "cashier", "7777"};
  const auto secret = auth::auth_signing_secret(app());
  const auto row = users::build_user_account(u, secret);
  const auto linked = staff::staff_account_create(db(), row, fresh, boss.id);
  EXPECT_EQ(linked.linkedUserId, row.user.id);
  EXPECT_EQ(text("SELECT entity_id FROM domain_events WHERE action='account-employee-created'"), linked.id + "|\n");
  const std::string before = snapshot();
  // `again` has a passkey nobody uses, so what refuses it below is the file it is paired with.
  // `taken` is the reverse: a valid file with Rim's passkey.
  auto again = users::build_user_account({"Rim2", "cashier", "8888"}, secret);
  auto taken = users::build_user_account({"Rim3", "cashier", "7777"}, secret);
  staff::Employee with_link = fresh;
  with_link.linkedUserId = "user-x";
  staff::Employee unknown = fresh;
  unknown.id = "employee-missing";
  staff::Employee bad = fresh;
  bad.employmentStart = "x";
  EXPECT_EQ(error_of([&] { staff::staff_account_create(db(), again, with_link, boss.id); }),
            "Cette fiche a déjà un compte lié : choisissez ce compte existant");
  EXPECT_EQ(error_of([&] { staff::staff_account_create(db(), again, unknown, boss.id); }), "Fiche employé introuvable");
  EXPECT_EQ(error_of([&] { staff::staff_account_create(db(), again, linked, boss.id); }),
            "Cette fiche a déjà un compte lié : choisissez ce compte existant");
  // The link is looked up in the stored row as well, so a form that dropped it cannot attach a
  // second account. This check has its own shorter message.
  staff::Employee stored_linked = linked;
  stored_linked.linkedUserId.reset();  // the form lost it, the database has it
  EXPECT_EQ(error_of([&] { staff::staff_account_create(db(), again, stored_linked, boss.id); }),
            "Cette fiche a déjà un compte lié");
  EXPECT_EQ(error_of([&] { staff::staff_account_create(db(), taken, fresh, boss.id); }), "Passkey already used by Rim");
  EXPECT_EQ(error_of([&] { staff::staff_account_create(db(), again, bad, boss.id); }),
            "La date d'embauche doit utiliser AAAA-MM-JJ");
  // The refusals left no trace: no account without its file, no file without its account, and no
  // event.
  EXPECT_EQ(snapshot(), before);
}

// An account given to someone whose contract has already ended is closed
// as the end of employment closes it, whether the file is new, already
// switched off, still waiting for its first lookup, or linked to an
// existing account; a manager's account stays open.
TEST_P(TeamViews, AnAccountGivenAfterTheLastDayIsClosedAtOnce) {
  const auto secret = auth::auth_signing_secret(app());
  // Gives the flag and whether a closing time is set, such as "0|closed|" on SQLite, so one
  // comparison checks that both columns agree.
  const auto active_of = [&](const std::string& user_id) {
    return text("SELECT CAST(active AS TEXT),CASE WHEN deactivated_at IS NULL THEN 'open' ELSE 'closed' END FROM "
                "users WHERE id='" + user_id + "'");
  };
  const std::string off = std::string(sqlite() ? "0" : "false") + "|closed|\n";
  const std::string on = std::string(sqlite() ? "1" : "true") + "|open|\n";
  // Ended and already switched off.
  const auto ended = employee("Ida");
  staff::employment_end_apply(db(), ended.id, "2024-02-10", boss);
  // `ended` was read before the contract was ended, so the copy is brought up to date by hand, as
  // a form loaded afterwards would hold it.
  auto stored = ended;
  stored.employmentEnd = "2024-02-10";
  stored.active = false;
  const auto ida = users::build_user_account({"Ida", "cashier", "6101"}, secret);
  staff::staff_account_create(db(), ida, stored, boss.id);
  EXPECT_EQ(active_of(ida.user.id), off);
  // Ended yesterday, set while it was still to come: no lookup ran since.
  std::optional<staff::Employee> waiting;
  {
    // On the 18th the last day, the 19th, is still ahead, so the file is saved as active. Once
    // this block ends the clock is back on the 20th and the day has passed with the row unchanged.
    ScopedClock before(at("2024-02-18T12:00:00Z"));
    waiting = employee("Jo", [](Employee& e) { e.employmentEnd = "2024-02-19"; });
  }
  const auto jo = users::build_user_account({"Jo", "cashier", "6102"}, secret);
  staff::staff_account_create(db(), jo, *waiting, boss.id);
  EXPECT_EQ(active_of(jo.user.id), off);
  // A new file whose form already reads inactive.
  Employee fresh;
  fresh.name = "Kay";
  fresh.employmentStart = "2024-01-01";
  fresh.employmentEnd = "2024-02-01";
  fresh.payBasis = "monthly";
  fresh.active = false;
  const auto kay = users::build_user_account({"Kay", "cashier", "6103"}, secret);
  users::User kay_stored;
  // The last argument receives the user as stored. It must show the closed account, not the active
  // one that was built before the end date was looked at.
  staff::staff_account_create(db(), kay, fresh, boss.id, std::nullopt, &kay_stored);
  EXPECT_EQ(active_of(kay.user.id), off);
  EXPECT_FALSE(kay_stored.active);
  // If no closing time came back, "?" makes the comparison fail instead of an empty optional
  // throwing.
  EXPECT_EQ(text("SELECT deactivated_at FROM users WHERE id='" + kay.user.id + "'"),
            kay_stored.deactivated_at.value_or("?") + "|\n");
  // An existing cashier account chosen in the file of someone who left.
  const auto gone = employee("Lea");
  staff::employment_end_apply(db(), gone.id, "2024-02-12", boss);
  const auto lea = create_user("Lea", "cashier", "6104");
  auto lea_file = gone;
  lea_file.employmentEnd = "2024-02-12";
  lea_file.active = false;
  lea_file.linkedUserId = lea.id;
  // Here the account exists first and the link comes through a plain save of the file, so this
  // path has to close the account too.
  staff::employee_save_tx(db(), lea_file, boss.id);
  EXPECT_EQ(active_of(lea.id), off);
  EXPECT_EQ(error_of([&] { auth::handle_auth_login(app(), "6104"); }), "Invalid passkey");
  // A manager's account is not the end of employment's to close.
  const auto mo = employee("Mo");
  staff::employment_end_apply(db(), mo.id, "2024-02-12", boss);
  auto mo_file = mo;
  mo_file.employmentEnd = "2024-02-12";
  mo_file.active = false;
  const auto mo_account = users::build_user_account({"Mo", "manager", "6105"}, secret);
  staff::staff_account_create(db(), mo_account, mo_file, boss.id);
  EXPECT_EQ(active_of(mo_account.user.id), on);
  // Someone still employed keeps an open account.
  const auto ned = users::build_user_account({"Ned", "cashier", "6106"}, secret);
  users::User ned_stored;
  // The last day is today and still counts as employed, so the account stays open; with the 19th,
  // as for Jo, it would be closed.
  staff::staff_account_create(db(), ned, employee("Ned", [](Employee& e) { e.employmentEnd = "2024-02-20"; }),
                              boss.id, std::nullopt, &ned_stored);
  EXPECT_EQ(active_of(ned.user.id), on);
  EXPECT_TRUE(ned_stored.active);
  EXPECT_FALSE(ned_stored.deactivated_at);
}

KR_BOTH_DIALECTS(TeamViews);

// Tills sharing one PostgreSQL database: each has its own handle.
class SharedShop : public StaffTest {};

TEST_P(SharedShop, TwentyTillsClockOnePersonInOnce) {
  // Returns before a second handle is opened, so SQLite runs nothing of this test.
  if (sqlite()) GTEST_SKIP() << "tills share PostgreSQL only";
  const auto ana = employee("Ana");
  constexpr int kTills = 20;
  std::vector<std::unique_ptr<db::DbState>> tills;
  for (int i = 0; i < kTills; ++i) {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    tills.push_back(std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target)));
  }
  // Sized before the threads start: each one writes only its own slot, so no lock is needed and
  // the vector never reallocates under them.
  std::vector<std::string> answers(kTills);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTills; ++i)
    threads.emplace_back([&, i] {
      // error_of turns a refusal into text inside the thread; an exception leaving a thread's
      // function would end the whole process. The index is captured by value because the loop goes
      // on changing its own.
      answers[i] = error_of([&] { staff::attendance_clock_in_write(*tills[i], ana.id, "", boss); });
    });
  // The threads hold references to the locals above, so they must all finish before the answers
  // are read or anything goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "<no error>"), 1);
  // The 19 others must get the ordinary refusal, not a raw database error from losing the race.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "Cet employé a déjà un pointage ouvert"), kTills - 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_entries WHERE clock_out IS NULL"), 1);

  // Two managers give one passkey to two new files at the same time.
  const auto secret = auth::auth_signing_secret(app());
  std::vector<std::string> made(2);
  std::vector<std::thread> pair;
  for (int i = 0; i < 2; ++i)
    pair.emplace_back([&, i] {
      staff::Employee e;
      e.name = "Nouveau " + std::to_string(i);
      e.employmentStart = "2024-02-01";
      e.payBasis = "monthly";
      // The names differ and the passkey is the same, so only the passkey can make the two
      // collide.
      const auto row = users::build_user_account({"Compte " + std::to_string(i), "cashier", "2468"}, secret);
      made[i] = error_of([&] { staff::staff_account_create(*tills[i], row, e, boss.id); });
    });
  for (auto& t : pair) t.join();
  EXPECT_EQ(std::count(made.begin(), made.end(), "<no error>"), 1);
  // Either thread may win, so the name in the message can end in 0 or 1 and only the beginning is
  // compared.
  EXPECT_EQ(std::count_if(made.begin(), made.end(),
                          [](const std::string& s) { return s.starts_with("Passkey already used by Compte "); }),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE name LIKE 'Compte %'"), 1);
  // The loser's file is gone along with its account, which shows that both are written together or
  // not at all.
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees WHERE name LIKE 'Nouveau %'"), 1);
}

KR_BOTH_DIALECTS(SharedShop);

}  // namespace
}  // namespace kr::test
