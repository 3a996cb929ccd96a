// The register-day cash report over a long history, against a bare indexed
// SUM of the same rows, on two shops side by side: one with 200 days of
// history, one with twice as many. The report must cost what one day holds,
// not what the shop has recorded since it opened. The four sides (report and
// bare sum on each shop) are timed in turns, a few hundred calls at a time,
// so that a moment of load on the machine falls on all of them alike; the
// ratios are the medians of those taken turn by turn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bench/bench_timing.h"
#include "db/cash/cash_report.h"
#include "db/open/open_database.h"

namespace {

constexpr int kRegisters = 20;
constexpr int kRowsPerRegisterDay = 100;
constexpr int kCallsPerSample = 200;
constexpr int kRounds = 24;

std::string day_text(int day) {
  // Consecutive calendar days from 2020-01-01 (30-day months are enough here).
  return fmt::format("{:04}-{:02}-{:02}", 2020 + day / 360, 1 + (day / 30) % 12, 1 + day % 30);
}

std::filesystem::path temp_folder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kr-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

struct History {
  std::filesystem::path dir = temp_folder();
  std::unique_ptr<kr::db::DbState> db;
  int days = 0;

  ~History() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  History() { open(); }
  // A copy of `from`'s history, made while it is closed.
  explicit History(History& from) : days(from.days) {
    from.db.reset();
    std::filesystem::copy_file(from.dir / "pos.sqlite", dir / "pos.sqlite");
    from.open();
    open();
  }
  void open() {
    kr::db::SqliteTarget target{dir / "pos.sqlite"};
    db = std::make_unique<kr::db::DbState>(kr::db::ResolvedDbConfig{dir / "database-config.json", target,
                                                                    kr::db::DatabaseConfigSource::DefaultSqlite},
                                           kr::db::open_database(target));
  }

  void add_days(int n) {
    db->transact([&](kr::db::Connection& c) {
      for (int d = days; d < days + n; ++d) {
        const std::string day = day_text(d);
        for (int r = 0; r < kRegisters; ++r) {
          const std::string reg = fmt::format("register-{}", r);
          for (int i = 0; i < kRowsPerRegisterDay; ++i) {
            const std::string id = fmt::format("{}-{}-{}", d, r, i);
            c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, "
                      "business_date) VALUES (?1, 'sale', ?2, ?3, 'u', 'U', ?4, ?5)",
                      {"m-" + id, 10.0 + i, day + "T10:00:00.000Z", reg, day});
            c.execute("INSERT INTO sales (id, timestamp, register_id, business_date, total) VALUES (?1, ?2, ?3, ?4, ?5)",
                      {"s-" + id, day + "T10:00:00.000Z", reg, day, 10.0 + i});
          }
        }
      }
    });
    days += n;
  }
};

double bare_sum(kr::db::Connection& c, const std::string& reg, const std::string& day) {
  double total = 0;
  c.each("SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE register_id = ?1 AND business_date = ?2", {reg, day},
         [&](const kr::db::Row& r) { total += r.real(0); });
  c.each("SELECT COALESCE(SUM(total), 0) FROM sales WHERE register_id = ?1 AND business_date = ?2", {reg, day},
         [&](const kr::db::Row& r) { total += r.real(0); });
  return total;
}

// A day in the middle of each shop's history, on one register.
struct Side {
  History& h;
  bool report;
  void operator()(int) const {
    const std::string reg = "register-7", day = day_text(h.days / 2);
    for (int i = 0; i < kCallsPerSample; ++i) {
      if (report) {
        auto r = kr::cash::cash_report_dispatch(*h.db, kr::cash::register_day_scope(reg, day));
        benchmark::DoNotOptimize(r);
      } else {
        double v = h.db->run([&](kr::db::Connection& c) { return bare_sum(c, reg, day); });
        benchmark::DoNotOptimize(v);
      }
    }
  }
};

}  // namespace

int main() {
  History shorter;
  shorter.add_days(200);
  History longer(shorter);
  longer.add_days(200);
  Side report200{shorter, true}, report400{longer, true}, bare200{shorter, false}, bare400{longer, false};
  const auto t = kr::bench::rotating_rounds_us(kRounds, report200, report400, bare200, bare400);
  const double r200 = kr::bench::median_turn_ratio(t[0], t[2], 4), r400 = kr::bench::median_turn_ratio(t[1], t[3], 4);
  const double grown = kr::bench::median_turn_ratio(t[1], t[0], 4);
  std::printf("cash report, one register-day: %.0f us on 200 days, %.0f us on 400 days; bare sum %.0f us, %.0f us "
              "(medians of %d rounds in turns)\n",
              kr::bench::median_of(t[0]) / kCallsPerSample, kr::bench::median_of(t[1]) / kCallsPerSample,
              kr::bench::median_of(t[2]) / kCallsPerSample, kr::bench::median_of(t[3]) / kCallsPerSample, kRounds);
  std::printf("ratio report/bare, 200 days = %.2f (target <= 4)\n", r200);
  std::printf("ratio report/bare, 400 days = %.2f (target <= 4)\n", r400);
  std::printf("report 400 days / 200 days = %.2f (target within 1.20)\n", grown);
  return r200 <= 4 && r400 <= 4 && grown <= 1.2 ? 0 : 1;
}
