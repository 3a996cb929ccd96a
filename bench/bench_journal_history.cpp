// What the change journal costs as a shop's history grows, on a shop whose
// journal holds 1,000,000 rows against one holding 10,000 (SQLite):
//   read  the read the LAN server makes after every write (which tables
//         changed since its revision): the large shop at most 1.5 times the
//         small one;
//   start the journal's step at every start (triggers checked, compaction
//         since the last start) against the bare compaction on the same shop:
//         the search of the entries the day's changes made stale, their
//         deletion and the mark in one transaction: at most 1.5 times at both
//         sizes. The step's own growth is printed too: the entries of a day's
//         changed keys share a dozen pages of a small journal's key index but
//         each has its own page in a large one, which the bare compaction
//         pays as much as the step does.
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

// A day of 200 changed sales, as the till writes them, and the close.
void day_of_changes(Shop& s, std::int64_t& next) {
  s.db->run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    for (int k = 0; k < 200; ++k) {
      c.execute("UPDATE sales SET total = total + 1 WHERE id = ?1", {fmt::format("s{}", 1 + (next++ % 5000))});
    }
    c.batch("COMMIT");
    // The program closed after its day: the log is copied into the file, so
    // the start pays nothing of the day's own writes.
    c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
  });
}

struct StartStep {
  double step_us = 0;  // the start's journal step
  double bare_us = 0;  // the same search, deletions and mark, nothing else
};

// The start's journal step after a day of changes, against its physical
// limit on the same shop: the search of the entries the day made stale, one
// transaction deleting them by revision and moving the mark. The search is
// part of the limit: the triggers already drop a row's older entries as they
// write, so a day's changes usually leave none, and a compaction must still
// look before it moves the mark. Each entry of a changed key sits on its own
// page of the key index once the journal is large, so both grow with the
// day's changes; what the step adds beyond the bare compaction is what a
// start pays for the journal's size. Rounds alternate.
StartStep start_step_us(Shop& s, int rounds, std::int64_t& next) {
  std::vector<double> step, bare;
  for (int i = 0; i < 2 * rounds; ++i) {
    day_of_changes(s, next);
    if (i % 2 == 0) {
      const auto a = Clock::now();
      s.db->run([](kr::db::Connection& c) { kr::db::sync_triggers_install_sqlite(c); });
      step.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
      continue;
    }
    s.db->run([&](kr::db::Connection& c) {
      const auto a = Clock::now();
      const std::int64_t mark = c.one("SELECT rev FROM sync_compacted WHERE id = 1", {}, [](const kr::db::Row& r) {
        return r.i64(0);
      });
      const auto stale = c.list(
          "SELECT o.rev FROM sync_changes n JOIN sync_changes o ON o.table_name = n.table_name "
          "AND o.row_key = n.row_key AND o.rev < n.rev WHERE n.rev > ?1",
          {mark}, [](const kr::db::Row& r) { return r.i64(0); });
      const std::int64_t head = c.one("SELECT MAX(rev) FROM sync_changes", {}, [](const kr::db::Row& r) {
        return r.i64(0);
      });
      c.batch("BEGIN IMMEDIATE");
      for (std::int64_t rev : stale) c.execute("DELETE FROM sync_changes WHERE rev = ?1", {rev});
      c.execute("UPDATE sync_compacted SET rev = ?1 WHERE id = 1", {head});
      c.batch("COMMIT");
      bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    });
  }
  return {median_us(step), median_us(bare)};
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
  const StartStep start_small = start_step_us(small, rounds / 5, next);
  const StartStep start_large = start_step_us(large, rounds / 5, next);
  const double read_ratio = read_large / read_small;
  const double step_small = start_small.step_us / start_small.bare_us;
  const double step_large = start_large.step_us / start_large.bare_us;
  std::printf("changed-tables read after a LAN write: %.1f us at 10k rows, %.1f us at %lld rows; ratio %.2f (target <= 1.5)\n",
              read_small, read_large, static_cast<long long>(large_rows), read_ratio);
  std::printf("journal step of a start: %.1f us at 10k rows, %.1f us at %lld rows (%.2f times)\n", start_small.step_us,
              start_large.step_us, static_cast<long long>(large_rows), start_large.step_us / start_small.step_us);
  std::printf("bare compaction of the same stale entries: %.1f us at 10k rows, %.1f us at %lld rows (%.2f times)\n",
              start_small.bare_us, start_large.bare_us, static_cast<long long>(large_rows),
              start_large.bare_us / start_small.bare_us);
  std::printf("journal step / bare compaction: %.2f at 10k rows, %.2f at %lld rows (target <= 1.5)\n", step_small,
              step_large, static_cast<long long>(large_rows));
  small.db.reset();
  large.db.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return read_ratio <= 1.5 && step_small <= 1.5 && step_large <= 1.5 ? 0 : 1;
}
