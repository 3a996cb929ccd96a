// What a manager and a clocking till wait for, on 200 employees with two
// attendance entries a day for a year (SQLite, WAL), each against the bare
// indexed reads or the bare insert transaction it stands on, measured in
// the same run:
//   - the team board (team_overview_load) against its three reads (this
//     month's entries and every open one, this month's absences, the
//     employees): at most 3x, and within 1.2x of itself when the history
//     doubles (it reads this month, not the past);
//   - a clock-in with its lateness against a bare insert transaction: at most 4x;
//   - a person's month (person_month_load) against its four reads: at most 3x.
// The last line sums it up: "staff_board: team/bare T; team 2x history H;
// clock_in/bare C; person_month/bare P".
//
// KR_BENCH_QUICK=1 fills 90 days instead of 365.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_staff.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/staff/attendance.h"
#include "db/staff/person_month.h"
#include "db/staff/team_overview.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEmployees = 200;

std::string emp(int i) { return "employee-" + std::to_string(1000 + i); }

std::string day_text(std::int64_t days) { return kr::date_text(*kr::civil_from_days(days)); }

// Two closed stretches a day for every employee over `days` days ending
// the day before `last_day` (a count of days since 1970).
void fill(kr::db::DbState& db, std::int64_t last_day, int days, int offset) {
  db.transact([&](kr::db::Connection& c) {
    for (int d = offset; d < offset + days; ++d) {
      const std::string day = day_text(last_day - 1 - d);
      for (int i = 0; i < kEmployees; ++i) {
        const std::string id = "attendance-" + std::to_string(d) + "-" + std::to_string(i);
        c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                  "created_by_name,late_minutes) VALUES(?1,?2,'Nom',?3,?4,'','u','U',?5)",
                  {id + "a", emp(i), day + "T07:35:00.000Z", day + "T11:00:00.000Z", std::int64_t{i % 3 == 0 ? 12 : 0}});
        c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                  "created_by_name,late_minutes) VALUES(?1,?2,'Nom',?3,?4,'','u','U',0)",
                  {id + "b", emp(i), day + "T12:00:00.000Z", day + "T16:00:00.000Z"});
      }
    }
  });
}

template <class F>
double per_call_us(int calls, F&& fn) {
  fn(calls);  // warm, on a case of its own
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int days = quick ? 90 : 365;
  int status = 0;
  {
    kr::bench::StaffShop shop("kr-bench-staff-");
    kr::db::DbState& db = *shop.db;
    const std::string today = shop.today;
    const auto today_days = shop.today_days;
    db.transact([&](kr::db::Connection& c) {
      for (int i = 0; i < kEmployees; ++i)
        c.execute("INSERT INTO employees(id,employee_number,name,employment_start,pay_basis,base_rate,created_at,"
                  "updated_at,expected_arrival) VALUES(?1,?2,?3,'2000-01-01','monthly',30000,'t','t','08:30')",
                  {emp(i), "EMP-" + std::to_string(i), "Employé " + std::to_string(i)});
    });
    fill(db, today_days, days, 0);
    const std::string first = today.substr(0, 8) + "01";
    const std::string from = day_text(kr::days_from_civil({std::stoi(first.substr(0, 4)),
                                                           static_cast<std::uint32_t>(std::stoi(first.substr(5, 2))), 1}) -
                                      2);
    const std::string last = today.substr(0, 8) + "31";

    auto bare_team = [&](int) {
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        std::size_t n = 0;
        c.each("SELECT id,employee_id,clock_in,clock_out,late_minutes FROM attendance_entries WHERE clock_in>=?1 "
               "OR clock_out IS NULL",
               {from}, [&](const kr::db::Row& r) { n += r.text(2).size(); });
        c.each("SELECT id,employee_id,absence_date,kind FROM employee_absences WHERE absence_date>=?1 AND "
               "absence_date<=?2",
               {first, last}, [&](const kr::db::Row& r) { n += r.text(0).size(); });
        c.each("SELECT id,name,employment_start,track_arrivals FROM employees ORDER BY name,id", {},
               [&](const kr::db::Row& r) { n += r.text(1).size(); });
        if (n == 0) std::abort();
      });
    };
    auto team = [&](int) {
      if (kr::staff::team_overview_load(db).members.size() != kEmployees) std::abort();
    };
    const int board_calls = quick ? 10 : 20;
    const double bare_team_us = per_call_us(board_calls, bare_team);
    const double team_us = per_call_us(board_calls, team);

    auto bare_month = [&](int i) {
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        std::size_t n = 0;
        const std::string id = emp(i % kEmployees);
        c.each("SELECT employment_start,employment_end,track_arrivals FROM employees WHERE id=?1", {id},
               [&](const kr::db::Row& r) { n += r.text(0).size(); });
        c.each("SELECT id,clock_in,clock_out,late_minutes FROM attendance_entries WHERE employee_id=?1 AND "
               "(clock_in>=?2 OR clock_out IS NULL)",
               {id, from}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        c.each("SELECT id,kind FROM employee_absences WHERE employee_id=?1 AND absence_date>=?2 AND absence_date<=?3",
               {id, first, last}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        c.each("SELECT id,body FROM staff_remarks WHERE employee_id=?1 AND remark_date>=?2 AND remark_date<=?3",
               {id, first, last}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        if (n == 0) std::abort();
      });
    };
    auto month = [&](int i) {
      if (kr::staff::person_month_load(db, emp(i % kEmployees), today.substr(0, 7), true).days.empty()) std::abort();
    };
    const int month_calls = quick ? 200 : 400;
    const double bare_month_us = per_call_us(month_calls, bare_month);
    const double month_us = per_call_us(month_calls, month);

    // Clock-ins of different people (each then clocked out outside the timing).
    const kr::staff::Actor actor{"u", "U"};
    auto bare_insert = [&](int i) {
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,note,created_by,"
                  "created_by_name) VALUES(?1,?2,'Nom',?3,'','u','U')",
                  {"bare-" + std::to_string(i), emp(i % kEmployees), "2000-01-01T08:00:00.000Z"});
      });
    };
    const double bare_insert_us = per_call_us(kEmployees, bare_insert);
    db.run([](kr::db::Connection& c) { c.execute("DELETE FROM attendance_entries WHERE id LIKE 'bare-%'"); });
    const auto clock_start = Clock::now();
    for (int i = 0; i < kEmployees; ++i) kr::staff::attendance_clock_in_write(db, emp(i), "", actor);
    const double clock_in_us = std::chrono::duration<double, std::micro>(Clock::now() - clock_start).count() / kEmployees;

    // The same board on twice the history.
    fill(db, today_days, days, days);
    const double team2_us = per_call_us(board_calls, team);

    const double t = team_us / bare_team_us;
    const double h = team2_us / team_us;
    const double ci = clock_in_us / bare_insert_us;
    const double p = month_us / bare_month_us;
    std::printf("entries: %d (%d days); board %.0f us, bare reads %.0f us; board on 2x history %.0f us\n",
                kEmployees * 2 * days, days, team_us, bare_team_us, team2_us);
    std::printf("clock-in %.0f us, bare insert %.0f us; person month %.0f us, bare reads %.0f us\n", clock_in_us,
                bare_insert_us, month_us, bare_month_us);
    std::printf("staff_board: team/bare %.2f; team 2x history %.2f; clock_in/bare %.2f; person_month/bare %.2f\n", t,
                h, ci, p);
    status = (t <= 3.0 && h <= 1.2 && ci <= 4.0 && p <= 3.0) ? 0 : 1;
  }
  return status;
}
