// What a manager waits for on the monthly pay screen, on 200 employees (150
// monthly with an absence a week, 50 paid by the hour with two closed
// entries a day) over a year of
// attendance and two draft periods (last month's and this month's), SQLite,
// each against the bare transaction doing the same reads and writes,
// measured in the same run:
//   - opening the month after new attendance (pay_month_open_tx: the drafts
//     refreshed, the view read) against a transaction reading the 400 lines
//     and updating them: at most 4x, and within 1.2x of itself on a second
//     shop with twice the history;
//   - opening it again with nothing new (nothing recomputed, nothing
//     written, read beside the writer) against a bare read of what the view
//     shows (the month's lines with their period and payment, the earlier
//     months' unpaid lines, the employees' dates): at most 3x;
//   - paying one line (pay_line_pay_tx) against a transaction reading the
//     lines and writing the expense, the payment and the link: at most 4x.
// Each figure is the ratio of medians over rounds taken in turns (the two
// shops' openings too, so that both meet the same load); each opening after
// new attendance meets the file as the one before it did, the journal
// entries of the round before taken back. The last line sums it up:
// "pay_month: open/bare O; open 2x history H; idle/bare I; pay_line/bare P".
//
// KR_BENCH_QUICK=1 fills 90 days instead of 365.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_staff.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/ids.h"

namespace {

constexpr int kEmployees = 200;
constexpr int kHourly = 50;
const kr::staff::Actor kBoss{"manager-1", "Nadia"};

using kr::bench::day_text;
using kr::bench::paired_median_us;
std::string emp(int i) { return kr::bench::employee_id(i); }

// A shop of kEmployees employees, a safe with money in it, `days` days of
// attendance before today and the drafts of last month and this month; each
// new_entry() adds a closed half hour yesterday evening for one hourly
// employee, the journal first taken back to where the drafts were made.
struct PayShop {
  kr::bench::StaffShop shop;
  kr::db::DbState& db;
  std::string month, yesterday;
  std::int64_t head = 0;
  int added = 0;

  PayShop(const std::string& name, int days) : shop(name), db(*shop.db) {
    month = shop.today.substr(0, 7);
    const std::string last_month = day_text(kr::days_from_civil(shop.first_of_month) - 1).substr(0, 7);
    yesterday = day_text(shop.today_days - 1);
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
    kr::staff::pay_month_open_tx(db, last_month, true, kBoss.id);
    kr::staff::pay_month_open_tx(db, month, false, kBoss.id);
    head = kr::bench::journal_head(db);
  }

  void new_entry() {
    kr::bench::journal_rewind(db, head);
    const int n = added++;
    const std::string at = yesterday + "T20:" + std::string(n % 60 < 10 ? "0" : "") + std::to_string(n % 60);
    db.run([&](kr::db::Connection& c) {
      c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                "created_by_name) VALUES(?1,?2,'Nom',?3,?4,'','u','U')",
                {"new-" + std::to_string(n), emp(n % kHourly), at + ":00.000Z", at + ":30.000Z"});
    });
  }

  void open() {
    if (kr::staff::pay_month_open_tx(db, month, false, kBoss.id).lines.empty()) std::abort();
  }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int days = quick ? 90 : 365;
  int status = 0;
  {
    PayShop one("kr-bench-pay-month-", days);
    PayShop two("kr-bench-pay-month-2x-", 2 * days);
    kr::db::DbState& db = one.db;
    const std::string today = one.shop.today;
    const std::string month = one.month;
    const auto today_days = one.shop.today_days;
    const std::string lines_sql =
        "SELECT e.period_id,e.employee_id,e.units,e.base_pay,e.deductions,e.net_pay FROM payroll_entries e JOIN "
        "payroll_periods p ON p.id=e.period_id WHERE p.status='draft' ORDER BY e.period_id,e.employee_id";
    auto bare_open = [&](int i) {
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        std::vector<std::pair<std::string, std::string>> keys;
        c.each(lines_sql, {}, [&](const kr::db::Row& r) { keys.emplace_back(r.text(0), r.text(1)); });
        for (const auto& [period, employee] : keys)
          c.execute("UPDATE payroll_entries SET units=units+?3,net_pay=net_pay WHERE period_id=?1 AND employee_id=?2 "
                    "AND payment_id IS NULL",
                    {period, employee, static_cast<double>(i % 2) * 1e-9});
      });
    };
    auto open = [&](int) { one.open(); };
    const int calls = quick ? 9 : 21;
    const auto [bare_open_us, open_us] = paired_median_us(calls, [&](int) { one.new_entry(); }, bare_open, open);

    // The same opening on both shops in turns.
    const auto [open1_us, open2_us] = paired_median_us(
        calls, [&](int i) { (i % 2 ? two : one).new_entry(); }, open, [&](int) { two.open(); });

    auto nothing = [](int) {};
    // What the month's view shows, read straight with the same statements:
    // the month's lines with their period and payment, the earlier months'
    // unpaid lines and the employees' dates, every column touched.
    const std::string month_first = month + "-01", month_last = day_text(today_days);
    auto bare_view = [&](int) {
      db.transact([&](kr::db::Connection& c) {
        std::size_t n = 0;
        // Each column read as its kind: t text, r real, i integer.
        auto touch = [&](std::string_view kinds) {
          return [&n, kinds](const kr::db::Row& r) {
            for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
              if (r.is_null(i)) continue;
              if (kinds[i] == 't') n += r.text_view(i).size();
              else if (kinds[i] == 'r') n += r.real(i) > 0;
              else n += r.i64(i) > 0;
            }
          };
        };
        c.each("SELECT id,employee_number,name,job_title,employment_start,employment_end,pay_basis,base_rate,active,"
               "pay_decided FROM employees",
               {}, touch("tttttttrii"));
        c.each("SELECT p.id,p.period_number,p.start_date,p.end_date,p.status,p.paid_at,p.paid_by_name,"
               "p.payment_location_id,e.employee_id,e.employee_number,e.employee_name,e.job_title,e.pay_basis,e.units,"
               "e.base_rate,e.base_pay,e.allowances,e.deductions,e.absence_deductions,e.net_pay,e.advances,e.note,"
               "e.payment_id,e.decided_at,e.decided_by_name,s.paid_at,s.paid_by_name,s.location_id,s.amount FROM "
               "payroll_entries e JOIN payroll_periods p ON p.id=e.period_id LEFT JOIN staff_payments s ON "
               "s.id=e.payment_id WHERE e.period_id IN (SELECT id FROM payroll_periods WHERE start_date<=?2 AND "
               "end_date>=?1) ORDER BY e.employee_name,p.start_date",
               {month_first, month_last}, touch("tttttttttttttrrrrrrrrtttttttr"));
        c.each("SELECT p.start_date,e.pay_basis,e.decided_at,e.net_pay,e.advances,p.end_date FROM payroll_entries e "
               "JOIN payroll_periods p ON p.id=e.period_id WHERE p.end_date<?1 AND p.status<>'paid' AND "
               "e.payment_id IS NULL ORDER BY p.start_date",
               {month_first}, touch("tttrrt"));
        if (n == 0) std::abort();
      });
    };
    const auto [bare_idle_us, idle_us] = paired_median_us(calls, nothing, bare_view, open);

    // Paying the month's monthly lines one by one.
    std::vector<kr::staff::PayLine> due;
    for (const auto& l : kr::staff::pay_month_open_tx(db, month, false, kBoss.id).lines)
      if (l.payBasis == "monthly" && !l.paymentId && l.toPay > 0) due.push_back(l);
    std::size_t next = 0;
    auto bare_pay = [&](int i) {
      const std::string id = "bare-pay-" + std::to_string(i);
      db.transact(kr::db::TxMode::Immediate, [&](kr::db::Connection& c) {
        std::size_t n = 0;
        c.each(lines_sql, {}, [&](const kr::db::Row& r) { n += r.text(1).size(); });
        c.execute("INSERT INTO expenses(id,timestamp,business_date,category,amount,payment_method,note,user_id,"
                  "user_name) VALUES(?1,?2,?3,'Salaires',1000,'bank','Nom','u','U')",
                  {"expense-" + id, kr::now_timestamp_text(), today});
        c.execute("INSERT INTO staff_payments(id,kind,employee_id,employee_name,period_id,amount,location_id,"
                  "expense_id,paid_at,paid_by,paid_by_name) VALUES(?1,'salary',?2,'Nom','bare',1000,'safe-main',?3,?4,"
                  "'u','U')",
                  {id, emp(kEmployees - 1), "expense-" + id, kr::now_timestamp_text()});
        c.execute("UPDATE payroll_entries SET payment_id=payment_id WHERE period_id=?1 AND employee_id=?2",
                  {"bare", emp(kEmployees - 1)});
      });
    };
    auto pay = [&](int) {
      if (next >= due.size()) std::abort();
      const auto& l = due[next++];
      kr::staff::pay_line_pay_tx(db, l.periodId, l.employeeId, "safe-main", l.toPay, kBoss);
    };
    const auto [bare_pay_us, pay_us] = paired_median_us(calls, nothing, bare_pay, pay);

    const double o = open_us / bare_open_us;
    const double h = open2_us / open1_us;
    const double idle = idle_us / bare_idle_us;
    const double p = pay_us / bare_pay_us;
    std::printf("employees: %d (%d hourly), entries: %d (%d days); open %.0f us, bare %.0f us; on 2x history %.0f us "
                "against %.0f us\n",
                kEmployees, kHourly, kHourly * 2 * days, days, open_us, bare_open_us, open2_us, open1_us);
    std::printf("idle open %.0f us, bare read %.0f us; pay a line %.0f us, bare %.0f us\n", idle_us, bare_idle_us,
                pay_us, bare_pay_us);
    std::printf("pay_month: open/bare %.2f; open 2x history %.2f; idle/bare %.2f; pay_line/bare %.2f\n", o, h, idle, p);
    status = (o <= 4.0 && h <= 1.2 && idle <= 3.0 && p <= 4.0) ? 0 : 1;
  }
  return status;
}
