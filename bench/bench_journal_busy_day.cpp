// The PostgreSQL journal's step at a start after a busy week, against the
// bare deletion of the same stale entries on the same journal (target: at
// most 2 times). PostgreSQL keeps every entry of a row until a start compacts
// them, so the rows every sale changes (the best-selling articles' stock and
// batches, each till's drawer session) come to a start with hundreds of
// entries each.
//
// The shop: 200,000 entries kept by the last start (one per row), then a
// week of 4,000 five-line sales from 8 tills between two starts: each sale
// journals its row, its cash movement, its till's session, and five articles
// with their batches, half of the lines from 50 best-sellers among 2,000
// articles. Each round writes a fresh week after the mark (untimed), times
// the bare deletion of its stale entries with the mark and rolls it back, then
// times the start's step, which commits. Prints the medians of the rounds and
// their ratio; exits 1 over the target or when an entry that is a row's
// latest was lost. Needs KR_TEST_PG_URL (make bench starts a server);
// skipped without it. KR_BENCH_QUICK=1 takes 2 rounds instead of 5.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_pg.h"
#include "bench/bench_timing.h"
#include "db/frame/pg_connection.h"
#include "db/sync/change_journal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHistory = 200'000;
constexpr int kSales = 4'000;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The week's entries, sale after sale, each sale's in the order its commit
// journals them: its row, its cash movement, its till's session, then its
// lines' articles and batches. Odd lines are best-sellers (one of 50), even
// lines any of the 2,000 articles.
constexpr std::string_view kWeek =
    "INSERT INTO sync_changes (table_name, row_key) SELECT t, k FROM ("
    "  SELECT g, 0 AS l, v.t, v.k FROM generate_series(1, $1::int) g, LATERAL (VALUES "
    "    ('sales', '[\"w' || $2::text || '-' || g || '\"]'), "
    "    ('cash_movements', '[\"w' || $2::text || '-' || g || '\"]'), "
    "    ('work_sessions', '[\"session-' || g % 8 || '\"]')) v(t, k) "
    "  UNION ALL "
    "  SELECT g, l, v.t, '[\"a' || CASE WHEN l % 2 = 1 THEN (g * 7 + l) % 50 ELSE (g * 31 + l * 17) % 2000 END || '\"]' "
    "  FROM generate_series(1, $1::int) g, generate_series(1, 5) l, (VALUES ('products'), ('inventory_batches')) v(t)"
    ") e ORDER BY g, l";

}  // namespace

static int bench_main() {
  const char* url = std::getenv("KR_TEST_PG_URL");
  if (!url || !*url) {
    std::printf("[journal_busy_day] KR_TEST_PG_URL not set: skipped\n");
    return 0;
  }
  const int rounds = std::getenv("KR_BENCH_QUICK") ? 2 : 5;
  // Dropped at the end, after the connection below has closed.
  kr::bench::PgShopDatabases databases(url);
  const auto target = databases.create("kr_bench_busy_day_" + std::to_string(::getpid()));
  int status = 0;
  {
    auto c = kr::db::PgConnection::connect(std::get<kr::db::PostgresTarget>(target).url);
    kr::db::sync_triggers_install_pg(*c);  // the journal, as a first start makes it
    c->execute("INSERT INTO sync_changes (table_name, row_key) SELECT 'sales', '[\"h' || g || '\"]' "
               "FROM generate_series(1, $1::int) g",
               {kHistory});
    kr::db::sync_triggers_install_pg(*c);  // the last start: the mark at the history's head
    c->batch("VACUUM ANALYZE sync_changes");

    std::vector<double> bare, start, ratio;
    long stale = 0;
    for (int round = 0; round < rounds; ++round) {
      c->execute(kWeek, {kSales, std::to_string(round)});
      c->batch("ANALYZE sync_changes");
      // What the start must delete, found before either is timed: every entry
      // with a later one of its row (the history before the mark holds one
      // entry per row, so the later one is of this week), the week's own and
      // the kept entries of the rows the week changed again.
      const std::string stale_revs = c->one(
          "SELECT '{' || COALESCE(string_agg(o.rev::text, ','), '') || '}' FROM sync_changes o "
          "WHERE o.rev < (SELECT MAX(n.rev) FROM sync_changes n WHERE n.table_name = o.table_name AND n.row_key = o.row_key)",
          {}, [](const kr::db::Row& r) { return r.text(0); });
      const auto count = [&] {
        return c->one("SELECT COUNT(*) FROM sync_changes", {}, [](const kr::db::Row& r) { return r.i64(0); });
      };
      const std::int64_t before = count();
      stale = static_cast<long>(std::count(stale_revs.begin(), stale_revs.end(), ',') + (stale_revs.size() > 2));

      auto t0 = Clock::now();
      {
        kr::db::Transaction tx(*c);
        c->execute("DELETE FROM sync_changes WHERE rev = ANY(($1::text)::bigint[])", {stale_revs});
        c->execute("UPDATE sync_compacted SET rev = (SELECT MAX(rev) FROM sync_changes) WHERE id = 1");
        bare.push_back(ms_since(t0));
      }  // rolled back: the start finds the same journal

      t0 = Clock::now();
      kr::db::sync_triggers_install_pg(*c);
      start.push_back(ms_since(t0));
      ratio.push_back(start.back() / bare.back());
      if (count() != before - stale) {
        std::printf("[journal_busy_day] round %d: %lld entries kept, %lld expected\n", round,
                    static_cast<long long>(count()), static_cast<long long>(before - stale));
        status = 1;
      }
    }
    const double r = kr::bench::median_of(ratio);
    std::printf("[journal_busy_day] a week of %d sales after %d kept entries: %ld stale entries; start's journal step "
                "%.1f ms, bare deletion and mark %.1f ms (medians of %d rounds)\n",
                kSales, kHistory, stale, kr::bench::median_of(start), kr::bench::median_of(bare), rounds);
    std::printf("journal_busy_day: start/bare %.2f (target <= 2)\n", r);
    if (r > 2) status = 1;
  }
  return status;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
