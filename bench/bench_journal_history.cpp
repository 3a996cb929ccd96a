// What the change journal costs as a shop's history grows: the read the LAN
// server makes after every write (which tables changed since its revision)
// and the journal's step at every start (triggers checked, compaction since
// the last start), each on a shop whose journal holds 1,000,000 rows against
// one holding 10,000. Target: at most 1.5 times for both (SQLite).
// KR_BENCH_QUICK=1 uses 200,000 rows for the large shop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "db/frame/db_state.h"
#include "db/frame/sqlite_connection.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Shop {
  fs::path file;
  std::unique_ptr<kr::db::DbState> db;
};

Shop make_shop(const fs::path& folder, std::int64_t rows) {
  Shop s;
  s.file = folder / fmt::format("journal-{}.sqlite", rows);
  fs::remove(s.file);
  auto c = kr::db::SqliteConnection::open(s.file);
  c->batch("CREATE TABLE sales (id TEXT PRIMARY KEY, total REAL)");
  kr::db::sync_triggers_install_sqlite(*c);
  // The history: one journal row per sale, as a compacted journal holds it.
  c->batch(fmt::format(
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO sales (id, total) SELECT 's' || i, 10 FROM n; COMMIT;",
      rows));
  kr::db::sync_triggers_install_sqlite(*c);  // compacted once, the mark at the head
  c->batch("ANALYZE");
  kr::db::ResolvedDbConfig config;
  config.target = kr::db::SqliteTarget{s.file};
  s.db = std::make_unique<kr::db::DbState>(std::move(config), std::move(c));
  return s;
}

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One LAN write and the read that follows it.
double lan_read_us(Shop& s, int rounds, std::int64_t& next) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const std::int64_t before = kr::db::sync_current_rev(*s.db);
    s.db->run([&](kr::db::Connection& c) {
      c.execute("INSERT INTO sales (id, total) VALUES (?1, 1)", {fmt::format("new-{}", next++)});
    });
    const auto a = Clock::now();
    auto changed = kr::db::sync_tables_changed_since(*s.db, before);
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    if (changed.tables.size() != 1) std::abort();
  }
  return median_us(t);
}

// The start's journal step after a day of 200 changed sales.
double start_step_us(Shop& s, int rounds, std::int64_t& next) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    s.db->run([&](kr::db::Connection& c) {
      c.batch("BEGIN");
      for (int k = 0; k < 200; ++k) {
        c.execute("UPDATE sales SET total = total + 1 WHERE id = ?1", {fmt::format("s{}", 1 + (next++ % 5000))});
      }
      c.batch("COMMIT");
    });
    const auto a = Clock::now();
    s.db->run([](kr::db::Connection& c) { kr::db::sync_triggers_install_sqlite(c); });
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
  }
  return median_us(t);
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const std::int64_t large_rows = quick ? 200000 : 1000000;
  const fs::path folder = fs::temp_directory_path() / fmt::format("kr-bench-journal-{}", ::getpid());
  fs::create_directories(folder);
  Shop small = make_shop(folder, 10000);
  Shop large = make_shop(folder, large_rows);
  std::int64_t next = 0;
  const int rounds = quick ? 30 : 100;
  const double read_small = lan_read_us(small, rounds, next);
  const double read_large = lan_read_us(large, rounds, next);
  const double start_small = start_step_us(small, rounds / 5, next);
  const double start_large = start_step_us(large, rounds / 5, next);
  std::printf("changed-tables read after a LAN write: %.1f us at 10k rows, %.1f us at %lld rows; ratio %.2f (target <= 1.5)\n",
              read_small, read_large, static_cast<long long>(large_rows), read_large / read_small);
  std::printf("journal step of a start: %.1f us at 10k rows, %.1f us at %lld rows; ratio %.2f (target <= 1.5)\n",
              start_small, start_large, static_cast<long long>(large_rows), start_large / start_small);
  small.db.reset();
  large.db.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
