// A busy shop's fiscal year, on SQLite (WAL) and PostgreSQL: 435,000 sales
// in 2023 and 2024 (about 600 a day, each with what a shop's tills write
// beside it: see bench_shop_record.h), after eight years of 1,000,000 past
// sales (L), against the same two years after a tenth of that history
// (T: 100,000 past sales). KR_BENCH_QUICK=1: 87,000 sales in the two years
// after 200,000 and 20,000.
// Each report is asked through its command as its screen asks it, its long
// lists read page by page to the last, and none may be refused:
//  - the financial statements of 2024 beside 2023;
//  - the general ledger of 2024;
//  - the VAT register's preview of 2024.
// Targets: each on L at most 1.5x the same on T, and at most 300 MB more
// resident memory while it runs on L. SQLite is timed by the process's
// processor time, PostgreSQL by the wall clock (the server does the
// reading); the shops are taken in turns, and each ratio is the median
// over turns.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench/bench_books.h"
#include "bench/bench_shop_record.h"
#include "bench/bench_timing.h"

namespace {

using kr::bench::cpu_now;
using kr::bench::memory_rise;
using kr::bench::wall_now;

struct Shop {
  kr::bench::SignedInTill till;
  Shop(const std::string& name, std::int64_t year_sales, std::int64_t past,
       std::optional<kr::db::DatabaseTarget> target = std::nullopt)
      : till("kr-bench-fiscal-" + name, "machine-fiscal-" + name, std::move(target)) {
    kr::bench::insert_shop_people(*till.db);
    kr::bench::insert_shop_days(*till.db, "sale-", year_sales, "2024-01-01", 366);
    kr::bench::insert_shop_days(*till.db, "before-", year_sales, "2023-01-01", 365);
    kr::bench::insert_shop_days(*till.db, "past-", past, "2015-01-01", 8 * 365);
    till.db->run([](kr::db::Connection& c) {
      c.batch(c.is_postgres() ? "VACUUM ANALYZE" : "ANALYZE");
      if (c.is_sqlite()) c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
    });
  }
};

struct Report {
  const char* name;
  const char* command;
  std::string start, end, comparative_start, comparative_end;
};

const std::vector<Report>& reports() {
  static const std::vector<Report> list = {
      {"statements", "financial_statements_get", "2024-01-01", "2024-12-31", "2023-01-01", "2023-12-31"},
      {"general ledger", "gl_report_get", "2024-01-01", "2024-12-31", "", ""},
      {"VAT register", "vat_period_preview", "2024-01-01", "2024-12-31", "", ""},
  };
  return list;
}

kr::bench::ScreenRead run(Shop& shop, const Report& r) {
  return kr::bench::read_as_screen(shop.till, r.command, r.start, r.end, r.comparative_start, r.comparative_end);
}

bool measure(const char* dialect, Shop& tenth, Shop& long_history, int rounds, bool wall) {
  const auto now = [&] { return wall ? wall_now() : cpu_now(); };
  bool ok = true;
  for (const auto& r : reports()) {
    std::vector<double> on_t, on_l;
    // A shop's first statements keep the past months' sums that later ones
    // read: once on each shop before the rounds, so that a median of two is
    // not the mean of that first report and a later one.
    const double t0 = now();
    kr::bench::ScreenRead read = run(long_history, r);
    const double first = now() - t0;
    run(tenth, r);
    for (int i = 0; i < rounds; ++i)
      for (int k = 0; k < 2; ++k) {
        const bool l = (i + k) % 2 == 1;
        const double t0 = now();
        read = run(l ? long_history : tenth, r);
        (l ? on_l : on_t).push_back(now() - t0);
      }
    const double rise = memory_rise([&] { run(long_history, r); });
    const double lt = kr::bench::median_turn_ratio(on_l, on_t, 1);
    std::printf("%s%-15s T %6.0f ms  L %6.0f ms  L/T %.2f  %d pages, %.0f MB  memory on L +%.0f MB  (first on L %.0f ms)\n",
                dialect, r.name, kr::bench::median_of(on_t) * 1000, kr::bench::median_of(on_l) * 1000, lt, read.pages,
                static_cast<double>(read.bytes) / 1e6, rise, first * 1000);
    if (lt > 1.5 || rise > 300) ok = false;
  }
  return ok;
}

}  // namespace

static int bench_main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const std::int64_t year = quick ? 43'500 : 217'500;
  const std::int64_t past = quick ? 200'000 : 1'000'000;
  bool ok = true;
  {
    Shop tenth("t", year, past / 10), long_history("l", year, past);
    std::printf("2023 and 2024: %lld sales each; history: T %lld, L %lld past sales\n", static_cast<long long>(year),
                static_cast<long long>(past / 10), static_cast<long long>(past));
    ok = measure("", tenth, long_history, quick ? 2 : 3, false) && ok;
  }
  if (const char* admin = std::getenv("KR_TEST_PG_URL"); admin && *admin) {
    kr::bench::PgShopDatabases databases(admin);
    Shop tenth("pg-t", year, past / 10, databases.create(fmt::format("kr_bench_fiscal_t_{}", ::getpid())));
    Shop long_history("pg-l", year, past, databases.create(fmt::format("kr_bench_fiscal_l_{}", ::getpid())));
    ok = measure("[postgres] ", tenth, long_history, quick ? 2 : 3, true) && ok;
  } else {
    std::printf("[postgres] KR_TEST_PG_URL not set: skipped\n");
  }
  std::printf("fiscal_year: %s\n", ok ? "within targets" : "OVER TARGET");
  return ok ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
