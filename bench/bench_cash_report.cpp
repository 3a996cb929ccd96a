// The register-day cash report over a long history, against a bare indexed
// SUM of the same rows, in the same run; then again once the history has
// doubled: the report must cost what one day holds, not what the shop has
// recorded since it opened.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fmt/format.h>
#include <map>

#include "db/cash/cash_report.h"
#include "db/open/open_database.h"
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kRegisters = 20;
constexpr int kRowsPerRegisterDay = 100;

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
  History() {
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

History& history() {
  static History h;
  return h;
}


double bare_sum(kr::db::Connection& c, const std::string& reg, const std::string& day) {
  double total = 0;
  c.each("SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE register_id = ?1 AND business_date = ?2", {reg, day},
         [&](const kr::db::Row& r) { total += r.real(0); });
  c.each("SELECT COALESCE(SUM(total), 0) FROM sales WHERE register_id = ?1 AND business_date = ?2", {reg, day},
         [&](const kr::db::Row& r) { total += r.real(0); });
  return total;
}

void run(benchmark::State& state, const char* label, bool report) {
  auto& h = history();
  const std::string reg = "register-7";
  const std::string day = day_text(h.days / 2);
  for (auto _ : state) {
    if (report) {
      auto r = kr::cash::cash_report_dispatch(*h.db, kr::cash::register_day_scope(reg, day));
      benchmark::DoNotOptimize(r);
    } else {
      double v = h.db->run([&](kr::db::Connection& c) { return bare_sum(c, reg, day); });
      benchmark::DoNotOptimize(v);
    }
  }
}

void BM_Report_200Days(benchmark::State& s) { run(s, "report200", true); }
void BM_BareSum_200Days(benchmark::State& s) { run(s, "bare200", false); }
void BM_Report_400Days(benchmark::State& s) { run(s, "report400", true); }
void BM_BareSum_400Days(benchmark::State& s) { run(s, "bare400", false); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;

  history().add_days(200);
  benchmark::RegisterBenchmark("Report/200days", BM_Report_200Days);
  benchmark::RegisterBenchmark("BareSum/200days", BM_BareSum_200Days);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::ClearRegisteredBenchmarks();

  history().add_days(200);
  benchmark::RegisterBenchmark("Report/400days", BM_Report_400Days);
  benchmark::RegisterBenchmark("BareSum/400days", BM_BareSum_400Days);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double r200 = reporter.ns["Report/200days"], b200 = reporter.ns["BareSum/200days"];
  const double r400 = reporter.ns["Report/400days"], b400 = reporter.ns["BareSum/400days"];
  std::printf("ratio report/bare, 200 days = %.2f (target <= 4)\n", r200 / b200);
  std::printf("ratio report/bare, 400 days = %.2f (target <= 4)\n", r400 / b400);
  std::printf("report 400 days / 200 days = %.2f (target within 1.20)\n", r400 / r200);
  benchmark::Shutdown();
  return r200 / b200 <= 4 && r400 / b400 <= 4 && r400 / r200 <= 1.2 ? 0 : 1;
}
