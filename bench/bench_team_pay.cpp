// What a manager waits for when the team list opens, on 200 employees (150
// monthly with an absence a week, 50 paid by the hour with two closed
// entries a day) over a year of attendance, SQLite, side by side in the same
// run:
//   - the list without pay: the team overview and the employee files, read
//     one after the other;
//   - the list with each person's pay of the month: the same reads while the
//     month's pay opens beside them (the screen asks the three at once and
//     shows the list when the last answers): at most 1.5x the list without.
// The sum of the three done one after the other is printed too. The last
// line sums it up: "team_pay: with/without W; serial/without S".
//
// KR_BENCH_QUICK=1 fills 90 days instead of 365.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "bench/bench_staff.h"
#include "db/read/reader.h"
#include "db/staff/employee.h"
#include "db/staff/pay_month.h"
#include "db/staff/team_overview.h"

namespace {

constexpr int kEmployees = 200;
constexpr int kHourly = 50;
const std::string kBossId = "manager-1";

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int days = quick ? 90 : 365;
  int status = 0;
  {
    kr::bench::StaffShop shop("kr-bench-team-pay-");
    kr::db::DbState& db = *shop.db;
    const std::string month = shop.today.substr(0, 7);
    db.transact([&](kr::db::Connection& c) {
      for (int i = 0; i < kEmployees; ++i)
        c.execute("INSERT INTO employees(id,employee_number,name,employment_start,pay_basis,base_rate,created_at,"
                  "updated_at,expected_arrival) VALUES(?1,?2,?3,'2000-01-01',?4,?5,'t','t','08:30')",
                  {kr::bench::employee_id(i), "EMP-" + std::to_string(i), "Employé " + std::to_string(i),
                   i < kHourly ? "hourly" : "monthly", i < kHourly ? 12.5 : 30000.0});
    });
    kr::bench::fill_attendance(db, shop.today_days, days, 0, kHourly, kEmployees);
    // The month's lines exist once the pay tab or the list has opened it.
    kr::staff::pay_month_open_tx(db, month, false, kBossId);

    auto list = [&] {
      if (kr::staff::team_overview_load(db).members.size() != kEmployees) std::abort();
      // The employee files are a read command: the program runs it beside
      // the writer, as here.
      kr::db::ReaderScope reading;
      if (kr::staff::employees_select(db).size() != kEmployees) std::abort();
    };
    auto pay = [&] {
      if (kr::staff::pay_month_open_tx(db, month, false, kBossId).lines.size() < kEmployees) std::abort();
    };
    const int calls = quick ? 10 : 20;
    const auto [without_us, with_us] = kr::bench::paired_us(
        calls, [](int) {}, [&](int) { list(); },
        [&](int) {
          auto beside = std::async(std::launch::async, pay);
          list();
          beside.get();
        });
    const auto [again_us, serial_us] = kr::bench::paired_us(
        calls, [](int) {}, [&](int) { list(); },
        [&](int) {
          list();
          pay();
        });
    const double w = with_us / without_us;
    const double s = serial_us / again_us;
    std::printf("employees: %d, %d days; list %.0f us, with its pay beside %.0f us, list then pay %.0f us\n",
                kEmployees, days, without_us, with_us, serial_us);
    std::printf("team_pay: with/without %.2f; serial/without %.2f\n", w, s);
    status = w <= 1.5 ? 0 : 1;
  }
  return status;
}
