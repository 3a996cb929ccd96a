// What a manager and a clocking till wait for, on 200 employees with two
// attendance entries a day and an absence a week for a quarter of them, over
// a year (SQLite, WAL), each against the bare indexed reads or the bare
// insert transaction it stands on, measured in the same run:
//   - the team board (team_overview_load) against its three reads (this
//     month's entries and every open one, this month's absences, the
//     employees): at most 3x, and within 1.2x of itself on a second shop
//     with twice the history (it reads this month, not the past);
//   - a clock-in with its lateness against a bare insert transaction: at most 4x;
//   - a person's month (person_month_load) against its four reads, each by
//     its index range: at most 3x.
// Each figure is the ratio of medians over rounds taken in turns (the two
// shops' boards too, so that both meet the same load). The last line sums it
// up: "staff_board: team/bare T; team 2x history H; clock_in/bare C;
// person_month/bare P".
//
// KR_BENCH_QUICK=1 fills 90 days instead of 365.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_staff.h"
#include "db/frame/db_state.h"
#include "db/staff/attendance.h"
#include "db/staff/person_month.h"
#include "db/staff/team_overview.h"
#include "db/util/calendar.h"

namespace {

constexpr int kEmployees = 200;

using kr::bench::day_text;
using kr::bench::paired_median_us;
std::string emp(int i) { return kr::bench::employee_id(i); }

// A shop of kEmployees employees expected at 08:30 with `days` days of
// history before today: two closed stretches a day for everyone, late by 12
// minutes for a third of them, and an absence a week for a quarter.
std::unique_ptr<kr::bench::StaffShop> staff_shop(const std::string& name, int days) {
  auto shop = std::make_unique<kr::bench::StaffShop>(name);
  kr::db::DbState& db = *shop->db;
  db.transact([&](kr::db::Connection& c) {
    for (int i = 0; i < kEmployees; ++i)
      c.execute("INSERT INTO employees(id,employee_number,name,employment_start,pay_basis,base_rate,created_at,"
                "updated_at,expected_arrival) VALUES(?1,?2,?3,'2000-01-01','monthly',30000,'t','t','08:30')",
                {emp(i), "EMP-" + std::to_string(i), "Employé " + std::to_string(i)});
    for (int d = 0; d < days; ++d) {
      const std::string day = day_text(shop->today_days - 1 - d);
      for (int i = 0; i < kEmployees; ++i) {
        const std::string id = "attendance-" + std::to_string(d) + "-" + std::to_string(i);
        c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                  "created_by_name,late_minutes) VALUES(?1,?2,'Nom',?3,?4,'','u','U',?5)",
                  {id + "a", emp(i), day + "T07:35:00.000Z", day + "T11:00:00.000Z", std::int64_t{i % 3 == 0 ? 12 : 0}});
        c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                  "created_by_name,late_minutes) VALUES(?1,?2,'Nom',?3,?4,'','u','U',0)",
                  {id + "b", emp(i), day + "T12:00:00.000Z", day + "T16:00:00.000Z"});
        if (d % 7 == 3 && i % 4 == 0)
          c.execute("INSERT INTO employee_absences(id,employee_id,employee_name,absence_date,kind,paid,deduction,"
                    "note,status) VALUES(?1,?2,'Nom',?3,'absence',0,100,'','approved')",
                    {"absence-" + std::to_string(d) + "-" + std::to_string(i), emp(i), day});
      }
    }
  });
  kr::bench::settle(db);
  return shop;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int days = quick ? 90 : 365;
  int status = 0;
  {
    const auto one = staff_shop("kr-bench-staff-", days);
    const auto two = staff_shop("kr-bench-staff-2x-", 2 * days);
    kr::db::DbState& db = *one->db;
    const std::string today = one->today;
    const std::string first = today.substr(0, 8) + "01";
    const std::string from = day_text(kr::days_from_civil(one->first_of_month) - 2);
    const std::string last = today.substr(0, 8) + "31";
    auto nothing = [](int) {};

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
    auto team_of = [](kr::db::DbState& shop) {
      return [&shop](int) {
        if (kr::staff::team_overview_load(shop).members.size() != kEmployees) std::abort();
      };
    };
    const int board_rounds = quick ? 11 : 21;
    const auto [bare_team_us, team_us] = paired_median_us(board_rounds, nothing, bare_team, team_of(db));
    // Each timed board follows an untimed one of the same shop: the process
    // keeps its SQLite readers for one shop file at a time (as the program
    // serves one shop), so reading the other shop in between would time the
    // reopening of a reader and its schema, not the board.
    auto warm = [&](int i) { team_of(i % 2 == 0 ? db : *two->db)(i); };
    const auto [team1_us, team2_us] = paired_median_us(board_rounds, warm, team_of(db), team_of(*two->db));

    // A person's month straight from its four indexed reads: their file, the
    // entries since two days before the month and their open ones, the
    // month's absences and remarks.
    auto bare_month = [&](int i) {
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        std::size_t n = 0;
        const std::string id = emp(i % kEmployees);
        c.each("SELECT employment_start,employment_end,track_arrivals FROM employees WHERE id=?1", {id},
               [&](const kr::db::Row& r) { n += r.text(0).size(); });
        c.each("SELECT id,clock_in,clock_out,late_minutes FROM attendance_entries WHERE employee_id=?1 AND "
               "clock_in>=?2 UNION ALL SELECT id,clock_in,clock_out,late_minutes FROM attendance_entries WHERE "
               "employee_id=?1 AND clock_out IS NULL AND clock_in<?2 ORDER BY clock_in",
               {id, from}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        c.each("SELECT id,kind FROM employee_absences WHERE employee_id=?1 AND absence_date>=?2 AND absence_date<=?3",
               {id, first, last}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        c.each("SELECT id,body FROM staff_remarks WHERE employee_id=?1 AND remark_date>=?2 AND remark_date<=?3",
               {id, first, last}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        if (n == 0) std::abort();
      });
    };
    auto month = [&](int i) {
      if (kr::staff::person_month_load(db, emp(i / 2 % kEmployees), today.substr(0, 7), true).days.empty())
        std::abort();
    };
    const auto [bare_month_us, month_us] =
        paired_median_us(quick ? 200 : 400, nothing, [&](int i) { bare_month(i / 2); }, month);

    // Clock-ins of different people in turns with a bare insert of a closed
    // stretch (each person clocked in once; the bare rows removed after).
    const kr::staff::Actor actor{"u", "U"};
    auto bare_insert = [&](int i) {
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                  "created_by_name) VALUES(?1,?2,'Nom',?3,?3,'','u','U')",
                  {"bare-" + std::to_string(i), emp(i / 2 % kEmployees), "2000-01-01T08:00:00.000Z"});
      });
    };
    int clocked = 0;
    auto clock_in = [&](int) { kr::staff::attendance_clock_in_write(db, emp(clocked++), "", actor); };
    const auto [bare_insert_us, clock_in_us] = paired_median_us(kEmployees - 1, nothing, bare_insert, clock_in);
    db.run([](kr::db::Connection& c) { c.execute("DELETE FROM attendance_entries WHERE id LIKE 'bare-%'"); });

    const double t = team_us / bare_team_us;
    const double h = team2_us / team1_us;
    const double ci = clock_in_us / bare_insert_us;
    const double p = month_us / bare_month_us;
    std::printf("entries: %d (%d days); board %.0f us, bare reads %.0f us; board on 2x history %.0f us against "
                "%.0f us\n",
                kEmployees * 2 * days, days, team_us, bare_team_us, team2_us, team1_us);
    std::printf("clock-in %.0f us, bare insert %.0f us; person month %.0f us, bare reads %.0f us\n", clock_in_us,
                bare_insert_us, month_us, bare_month_us);
    std::printf("staff_board: team/bare %.2f; team 2x history %.2f; clock_in/bare %.2f; person_month/bare %.2f\n", t,
                h, ci, p);
    status = (t <= 3.0 && h <= 1.2 && ci <= 4.0 && p <= 3.0) ? 0 : 1;
  }
  return status;
}
