// What a manager waits for when handling a month's payroll, on 200 employees
// (100 paid by the hour with two closed entries a day, 100 monthly with an
// absence a week) over a year of attendance (SQLite, WAL), each against the
// bare transaction writing the same rows, measured in the same run:
//   - creating the draft of last month (payroll_period_create_write) against
//     a transaction inserting the period and its 200 lines and attaching the
//     month's absences in one statement: at most 5x, and within 1.2x of
//     itself on a second shop with twice the history (it reads the entries
//     and absences near the month only);
//   - paying an approved period of 200 lines (payroll_period_pay_write)
//     against a transaction writing the 200 expenses, the lines' links and
//     the status: at most 3x.
// Each figure is the ratio of medians over rounds taken in turns (the two
// shops' creations too, so that both meet the same load). The last line sums
// it up: "payroll_period: create/bare C; create 2x history H; pay/bare P".
//
// KR_BENCH_QUICK=1 fills 90 days instead of 365.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_staff.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/staff/payroll_pay.h"
#include "db/staff/payroll_periods.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/ids.h"

namespace {

constexpr int kEmployees = 200;
constexpr int kHourly = 100;
const kr::staff::Actor kBoss{"manager-1", "Nadia"};

using kr::bench::day_text;
using kr::bench::paired_median_us;
std::string emp(int i) { return kr::bench::employee_id(i); }

// A shop of kEmployees employees, a safe with money in it, `days` days of
// attendance before today, and the bounds of last month; the draft made last
// is removed again by undo(), with the journal entries it left.
struct PayrollShop {
  kr::bench::StaffShop shop;
  kr::db::DbState& db;
  std::string month_start, month_end;
  std::string made;
  std::int64_t head = 0;

  PayrollShop(const std::string& name, int days) : shop(name), db(*shop.db) {
    month_end = day_text(kr::days_from_civil(shop.first_of_month) - 1);
    month_start = month_end.substr(0, 8) + "01";
    db.transact([&](kr::db::Connection& c) {
      for (int i = 0; i < kEmployees; ++i)
        c.execute("INSERT INTO employees(id,employee_number,name,employment_start,pay_basis,base_rate,created_at,"
                  "updated_at) VALUES(?1,?2,?3,'2000-01-01',?4,?5,'t','t')",
                  {emp(i), "EMP-" + std::to_string(i), "Employé " + std::to_string(i),
                   i < kHourly ? "hourly" : "monthly", i < kHourly ? 12.5 : 30000.0});
      c.execute("INSERT INTO cash_locations(id,kind,name) VALUES('reg-fund','register','Fonds')");
      c.execute("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,occurred_at) "
                "VALUES('fund','reg-fund','safe-main',1e9,'m','M','2000-01-01T00:00:00.000Z')");
    });
    kr::bench::fill_attendance(db, shop.today_days, days, 0, kHourly, kEmployees);
    head = kr::bench::journal_head(db);
  }

  void undo() {
    if (made.empty()) return;
    db.transact([&](kr::db::Connection& c) {
      c.execute("UPDATE employee_absences SET payroll_period_id=NULL WHERE payroll_period_id=?1", {made});
      c.execute("DELETE FROM payroll_entries WHERE period_id=?1", {made});
      c.execute("DELETE FROM payroll_periods WHERE id=?1", {made});
    });
    made.clear();
    kr::bench::journal_rewind(db, head);
  }

  void create() { made = kr::staff::payroll_period_create_write(db, month_start, month_end, kBoss.id).id; }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int days = quick ? 90 : 365;
  int status = 0;
  {
    PayrollShop one("kr-bench-payroll-", days);
    PayrollShop two("kr-bench-payroll-2x-", 2 * days);
    kr::db::DbState& db = one.db;
    const std::string today = one.shop.today;

    // The same rows written straight: the period, its lines, and the month's
    // approved absences of its people attached in one statement.
    auto bare_create = [&](int i) {
      one.made = "bare-" + std::to_string(i);
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        c.execute("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) "
                  "VALUES(?1,?2,?3,?4,'draft',0,'t')",
                  {one.made, "BARE-" + std::to_string(i), one.month_start, one.month_end});
        for (int e = 0; e < kEmployees; ++e)
          c.execute("INSERT INTO payroll_entries(period_id,employee_id,employee_number,employee_name,job_title,"
                    "pay_basis,units,base_rate,base_pay,allowances,deductions,net_pay,note,absence_deductions,"
                    "manual_deductions) VALUES(?1,?2,?3,'Nom','','monthly',1,30000,30000,0,400,29600,'',400,0)",
                    {one.made, emp(e), "EMP-" + std::to_string(e)});
        c.execute("UPDATE employee_absences SET payroll_period_id=?1 WHERE absence_date>=?2 AND absence_date<=?3 AND "
                  "status='approved' AND payroll_period_id IS NULL AND employee_id IN (SELECT employee_id FROM "
                  "payroll_entries WHERE period_id=?1)",
                  {one.made, one.month_start, one.month_end});
      });
    };
    const int rounds = quick ? 9 : 21;
    const auto [bare_create_us, create_us] =
        paired_median_us(rounds, [&](int) { one.undo(); }, bare_create, [&](int) { one.create(); });
    one.undo();

    // The same creation on both shops in turns.
    const auto [create1_us, create2_us] = paired_median_us(
        rounds,
        [&](int) {
          one.undo();
          two.undo();
        },
        [&](int) { one.create(); }, [&](int) { two.create(); });
    one.undo();
    two.undo();

    // Paying: approved periods of old months, every line with pay to give.
    int next_month = 0;
    auto approved_period = [&]() {
      const int m = next_month++;
      const std::string start = kr::date_text({2001 + m / 12, static_cast<std::uint32_t>(m % 12 + 1), 1});
      const std::string end = start.substr(0, 8) + "28";
      const std::string id = kr::staff::payroll_period_create_write(db, start, end, kBoss.id).id;
      db.run([&](kr::db::Connection& c) { c.execute("UPDATE payroll_entries SET net_pay=1000 WHERE period_id=?1", {id}); });
      kr::staff::payroll_period_approve_write(db, id, kBoss);
      return id;
    };
    std::string to_pay;
    auto prepare_pay = [&](int) { to_pay = approved_period(); };
    auto bare_pay = [&](int) {
      const std::string paid_at = kr::now_timestamp_text();
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        for (int e = 0; e < kEmployees; ++e) {
          const std::string expense = "expense-payroll-" + to_pay + "-" + emp(e);
          c.execute("INSERT INTO expenses(id,timestamp,business_date,category,amount,payment_method,note,user_id,"
                    "user_name) VALUES(?1,?2,?3,'Salaires',1000,'bank','Nom','u','U')",
                    {expense, paid_at, today});
          c.execute("UPDATE payroll_entries SET expense_id=?1 WHERE period_id=?2 AND employee_id=?3",
                    {expense, to_pay, emp(e)});
        }
        c.execute("UPDATE payroll_periods SET status='paid',paid_at='t',paid_by='u',paid_by_name='U',"
                  "payment_location_id='safe-main',total_net=200000 WHERE id=?1",
                  {to_pay});
      });
    };
    auto pay = [&](int) { kr::staff::payroll_period_pay_write(db, to_pay, "safe-main", kBoss); };
    const auto [bare_pay_us, pay_us] = paired_median_us(quick ? 9 : 15, prepare_pay, bare_pay, pay);

    const double c = create_us / bare_create_us;
    const double h = create2_us / create1_us;
    const double p = pay_us / bare_pay_us;
    std::printf("employees: %d, entries: %d (%d days); create %.0f us, bare %.0f us; on 2x history %.0f us "
                "against %.0f us\n",
                kEmployees, kHourly * 2 * days, days, create_us, bare_create_us, create2_us, create1_us);
    std::printf("pay %.0f us, bare %.0f us\n", pay_us, bare_pay_us);
    std::printf("payroll_period: create/bare %.2f; create 2x history %.2f; pay/bare %.2f\n", c, h, p);
    status = (c <= 5.0 && h <= 1.2 && p <= 3.0) ? 0 : 1;
  }
  return status;
}
