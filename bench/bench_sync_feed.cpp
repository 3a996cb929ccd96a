// The phone sync feed, against limits measured in the same run:
//   page      a page of 1,000 changed products after a journal of 1,000,000
//             rows, against the same page after 10,000 rows, on SQLite and
//             on PostgreSQL (target <= 2x: a page costs what changed after
//             it, not the journal's length);
//   first     on the same long journal, the first page after revision 0
//             (1,000 entries of the history) against the tail page (target
//             <= 2x: a page after an old revision costs what it hands out);
//   snapshot  GET /sync/snapshot of a shop of 100,000 products, the body read
//             by the client and dropped, against a bare VACUUM INTO of the same file
//             that does not wait for the disk, as the route's copy does not
//             (target <= 2x); the same flushed to the disk, as the shop's own
//             connection writes, is printed beside it;
//   catch-up  a phone following the feed of a shop whose 100,000 articles
//             were written and then repriced (its journal compacted since,
//             as at every start), as the phone does (page after
//             page; the copy instead when the PC says a copy costs less),
//             from the start and from just short of where a copy is worth
//             more, each against the copy alone (target <= 2x).
// The page's two journals are two shops side by side and the snapshot and
// its limit run in rounds taken in turns; each ratio is the median over
// whole turns of the rotation.
// KR_BENCH_QUICK=1: 200,000 journal rows and 30,000 products. PostgreSQL
// needs KR_TEST_PG_URL (scripts/with-postgres); without it that ratio is
// reported as 0. The last line: "sync_feed: page 1M/10k sqlite S;
// postgresql P; first page/tail page sqlite F; postgresql G; snapshot/vacuum V".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/server/lan_server.h"
#include "bench/bench_pg.h"
#include "bench/bench_timing.h"
#include "bench/bench_till.h"
#include "db/auth/signing_secret.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Journal rows of another table, as a shop's history leaves them.
void add_history(kr::db::DbState& db, std::int64_t from, std::int64_t to) {
  db.run([&](kr::db::Connection& c) {
    c.execute(c.pick("INSERT INTO sync_changes (table_name, row_key) WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL "
                     "SELECT i + 1 FROM n WHERE i < ?2) SELECT 'sales', '[\"s' || i || '\"]' FROM n",
                     "INSERT INTO sync_changes (table_name, row_key) SELECT 'sales', '[\"s' || i || '\"]' FROM "
                     "generate_series($1::bigint, $2::bigint) AS i"),
              {from, to});
  });
}

std::int64_t head(kr::db::DbState& db) {
  return db.run([](kr::db::Connection& c) {
    return c.one("SELECT COALESCE(max(rev), 0) FROM sync_changes", {}, [](const kr::db::Row& r) { return r.i64(0); });
  });
}

// Writes the 1,000 products (inserted the first time, updated after).
void touch_products(kr::db::DbState& db, bool first) {
  db.transact([&](kr::db::Connection& c) {
    for (int i = 0; i < 1000; ++i) {
      const std::string id = "p" + std::to_string(i);
      if (first) {
        c.execute(c.render("INSERT INTO products (id, name, price, stock, cost) VALUES ({p1}, {p2}, 4, 10, 2)"),
                  {id, "Article " + id});
      } else {
        c.execute(c.render("UPDATE products SET price = price + 1 WHERE id = {p1}"), {id});
      }
    }
  });
}

// The page of the 1,000 products after `after`, its time in microseconds.
double page_us(kr::db::DbState& db, std::int64_t after) {
  const auto t0 = Clock::now();
  const auto page = kr::db::sync_changes_since(db, after, 1000);
  const double us = seconds_since(t0) * 1e6;
  if (page.changes.size() != 1000) {
    std::fprintf(stderr, "[sync_feed] a page of %zu changes, 1000 expected\n", page.changes.size());
    std::exit(1);
  }
  return us;
}

struct PageRatios {
  double long_to_short = 0;  // the tail page after a long history / after a short one
  double old_to_tail = 0;    // the first page after revision 0 / the tail page, same journal
};

// The page after a long history against the page after a short one, and
// the first page of the whole journal against the tail page. The short and
// the long journal are two shops side by side, their pages taken in turns,
// so that a slower stretch of the machine weighs on both (the short one,
// timed before the long one was written, read 0.99 to 1.84 from run to run).
PageRatios page_ratio(kr::db::DbState& short_db, kr::db::DbState& long_db, std::int64_t history) {
  std::int64_t after_short = 0, after_long = 0;
  for (kr::db::DbState* db : {&short_db, &long_db}) {
    kr::db::install_change_journal(*db);
    add_history(*db, 1, 10000);
    (db == &short_db ? after_short : after_long) = head(*db);
    touch_products(*db, true);
  }
  add_history(long_db, 10001, history);
  after_long = head(long_db);
  touch_products(long_db, false);
  for (kr::db::DbState* db : {&short_db, &long_db})
    db->run([](kr::db::Connection& c) { c.batch("ANALYZE"); });
  constexpr std::size_t kSides = 3;
  const auto t = kr::bench::rotating_rounds_us(
      7 * static_cast<int>(kSides), [&](int) { page_us(short_db, after_short); },
      [&](int) { page_us(long_db, after_long); }, [&](int) { page_us(long_db, 0); });
  const double short_ms = kr::bench::median_of(t[0]) / 1e3, long_ms = kr::bench::median_of(t[1]) / 1e3,
               first_ms = kr::bench::median_of(t[2]) / 1e3;
  std::printf("[sync_feed] page after %lld rows %.2f ms, after 10,000 rows %.2f ms, first page after 0 %.2f ms "
              "(medians of 7 turns)\n",
              static_cast<long long>(history), long_ms, short_ms, first_ms);
  return {kr::bench::median_turn_ratio(t[1], t[0], kSides), kr::bench::median_turn_ratio(t[2], t[1], kSides)};
}

PageRatios pg_page_ratio(std::int64_t history) {
  const char* url = std::getenv("KR_TEST_PG_URL");
  if (!url || !*url) {
    std::fprintf(stderr, "[sync_feed] KR_TEST_PG_URL not set: PostgreSQL skipped\n");
    return {};
  }
  // Dropped with force: the feed connections of the process still hold them.
  kr::bench::PgShopDatabases databases(url);
  const std::string name = "kr_bench_sync_feed_" + std::to_string(::getpid());
  const kr::db::DatabaseTarget short_target = databases.create(name + "_short");
  const kr::db::DatabaseTarget long_target = databases.create(name + "_long");
  kr::db::DbState short_db(kr::db::ResolvedDbConfig{{}, short_target, {}}, kr::db::open_database(short_target));
  kr::db::DbState long_db(kr::db::ResolvedDbConfig{{}, long_target, {}}, kr::db::open_database(long_target));
  return page_ratio(short_db, long_db, history);
}

// The snapshot as a phone gets it, against a bare VACUUM INTO.
double snapshot_ratio(int products) {
  kr::bench::SignedInTill till("kr-bench-sync-feed-", "machine-bench-sync1");
  ::setenv("XDG_DATA_HOME", till.dir.c_str(), 1);
  till.db->transact([&](kr::db::Connection& c) {
    for (int i = 0; i < products; ++i) {
      const std::string id = "q" + std::to_string(i);
      c.execute("INSERT INTO products (id, name, price, stock, cost, barcodes) VALUES (?1, ?2, 4, 10, 2, ?3)",
                {id, "Article " + id, "[\"" + std::to_string(3000000000000 + i) + "\"]"});
    }
  });
  kr::db::install_change_journal(*till.db);

  kr::bench::TillLanServer server(till.app);
  const auto copy = till.dir / "bare.sqlite";
  // VACUUM INTO writes its copy as its connection writes the shop: with
  // synchronous = OFF as the route writes the copy it sends and forgets
  // (the limit), and as the shop's connection is, which waits for the disk.
  const auto vacuum = [&](bool flushed) {
    till.db->run([&](kr::db::Connection& c) {
      const auto was = c.one("PRAGMA synchronous", {}, [](const kr::db::Row& r) { return r.i64(0); });
      if (!flushed) c.batch("PRAGMA synchronous = OFF");
      c.batch("VACUUM INTO '" + copy.string() + "'");
      c.batch("PRAGMA synchronous = " + std::to_string(was));
    });
  };
  // Read to its end through one small buffer and dropped, as a phone on the
  // network costs this machine nothing but the sending (the client growing
  // one string of the whole file would time the client's copies).
  const auto snapshot = [&] {
    kr::bench::LanClient phone(server.port(), till.token);
    const auto [status, size] = phone.drain("/sync/snapshot");
    if (status != 200 || size == 0) {
      std::fprintf(stderr, "[sync_feed] snapshot answered %u (%zu bytes)\n", status, size);
      std::exit(1);
    }
  };
  // In turns, the side that starts a round changing each round, one warm
  // call of each first; each ratio is the median over pairs of rounds (each
  // order once) of the route's time over its limit's, so that a busy moment
  // of the machine or of the disk weighs one pair, not one side (7 rounds
  // with the medians of each side taken apart read 1.52 to 2.05 from run to
  // run).
  const auto no_copy = [&](int) { std::filesystem::remove(copy); };
  const int rounds = 16;
  const auto unflushed = kr::bench::rounds_in_turns_us(rounds, no_copy, [&](int) { snapshot(); },
                                                       [&](int) { vacuum(false); });
  const auto flushed = kr::bench::rounds_in_turns_us(rounds, no_copy, [&](int) { snapshot(); },
                                                     [&](int) { vacuum(true); });
  server.stop();
  using kr::bench::median_of;
  const double ratio = kr::bench::median_turn_ratio(unflushed[0], unflushed[1], 2);
  std::printf("[sync_feed] snapshot of %d products %.1f ms, bare VACUUM INTO %.1f ms; flushed to the disk %.1f ms "
              "(the snapshot beside it %.1f ms, %.2f)\n",
              products, median_of(unflushed[0]) / 1e3, median_of(unflushed[1]) / 1e3, median_of(flushed[1]) / 1e3,
              median_of(flushed[0]) / 1e3, kr::bench::median_turn_ratio(flushed[0], flushed[1], 2));
  return ratio;
}

// A phone catching up through GET /sync/changes as the phone does, from
// `after` to the last page, against the copy alone: the phone told a copy
// costs less takes it instead (one page, then the copy). Pages are read to
// their end and their cursor taken from their tail, as a phone on the
// network costs this machine nothing but the sending.
struct CatchUp {
  double from_start = 0, just_under = 0;  // each over the copy alone
};
CatchUp catch_up_ratio(int products) {
  kr::bench::SignedInTill till("kr-bench-sync-catch-up-", "machine-bench-sync2");
  ::setenv("XDG_DATA_HOME", till.dir.c_str(), 1);
  kr::db::install_change_journal(*till.db);
  // Every row journaled as the tills write it: the articles made, then
  // their prices changed, two entries each.
  till.db->transact([&](kr::db::Connection& c) {
    for (int i = 0; i < products; ++i) {
      const std::string id = "q" + std::to_string(i);
      c.execute("INSERT INTO products (id, name, price, stock, cost, barcodes) VALUES (?1, ?2, 4, 10, 2, ?3)",
                {id, "Article " + id, "[\"" + std::to_string(3000000000000 + i) + "\"]"});
    }
  });
  till.db->run([](kr::db::Connection& c) { c.batch("UPDATE products SET price = price + 1"); });
  // The journal as a shop's stands after its next start, which compacts it
  // to the newest entry of each row.
  kr::db::install_change_journal(*till.db);
  const std::int64_t last = head(*till.db);
  const std::int64_t entries = till.db->run([](kr::db::Connection& c) {
    return c.one("SELECT COUNT(*) FROM sync_changes", {}, [](const kr::db::Row& r) { return r.i64(0); });
  });
  // Just short of what a copy is worth: every page read.
  const std::int64_t under = last - entries / kr::db::kCopyShareOfJournal + 10;
  if (last - under <= kr::db::kCopyAtLeastEntries)
    throw std::runtime_error(fmt::format("[sync_feed] {} articles journal too few entries for a copy to be worth "
                                         "more than a page",
                                         products));
  kr::bench::TillLanServer server(till.app);
  int pages = 0;
  bool copied = false;
  const auto copy = [&] {
    kr::bench::LanClient phone(server.port(), till.token);
    const auto [status, size] = phone.drain("/sync/snapshot");
    if (status != 200 || size == 0)
      throw std::runtime_error(fmt::format("[sync_feed] snapshot answered {} ({} bytes)", status, size));
  };
  const auto follow = [&](std::int64_t after) {
    kr::bench::LanClient phone(server.port(), till.token);
    pages = 0;
    copied = false;
    for (;;) {
      const auto [status, body] = phone.send(boost::beast::http::verb::get,
                                             "/sync/changes?after=" + std::to_string(after) + "&limit=2000&copies=1");
      if (status != 200) throw std::runtime_error(fmt::format("[sync_feed] a page answered {}: {}", status, body));
      ++pages;
      const auto tail = body.rfind("\"cursor\":");
      if (tail == std::string::npos) throw std::runtime_error("[sync_feed] a page without its cursor");
      if (body.find("],\"copy\":true,", tail > 16 ? tail - 16 : 0) != std::string::npos) {
        copied = true;
        copy();
        return;
      }
      const std::int64_t cursor = std::strtoll(body.c_str() + tail + 9, nullptr, 10);
      if (body.find("\"more\":true", tail) == std::string::npos || cursor <= after) return;
      after = cursor;
    }
  };
  const int rounds = 6;
  const auto t = kr::bench::rotating_rounds_us(rounds * 3, [&](int) { copy(); }, [&](int) { follow(0); },
                                               [&](int) { follow(under); });
  follow(0);
  const int start_pages = pages;
  const bool start_copied = copied;
  follow(under);
  server.stop();
  using kr::bench::median_of;
  std::printf("[sync_feed] catching up on %lld entries of %d articles: the copy alone %.0f ms; from the start %.0f "
              "ms (%d page%s%s); from %lld behind %.0f ms (%d pages, no copy)\n",
              static_cast<long long>(entries), products, median_of(t[0]) / 1e3, median_of(t[1]) / 1e3, start_pages,
              start_pages == 1 ? "" : "s", start_copied ? ", then the copy" : "", static_cast<long long>(last - under),
              median_of(t[2]) / 1e3, pages);
  if (!start_copied || copied)
    throw std::runtime_error(fmt::format("[sync_feed] the phone from the start {} the copy, the phone just short "
                                         "of it {} it",
                                         start_copied ? "took" : "was not told", copied ? "took" : "did not take"));
  return {kr::bench::median_turn_ratio(t[1], t[0], 3), kr::bench::median_turn_ratio(t[2], t[0], 3)};
}

}  // namespace

static int bench_main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  const std::int64_t history = quick ? 200000 : 1000000;
  // Quick or not, enough articles for a twelfth of their journal to pass the
  // least a copy is worth.
  const int products = quick ? 30000 : 100000;

  PageRatios sqlite_ratio;
  {
    const auto dir = std::filesystem::temp_directory_path() / ("kr-bench-sync-page-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      const kr::db::DatabaseTarget short_target = kr::db::SqliteTarget{dir / "short.sqlite"};
      const kr::db::DatabaseTarget long_target = kr::db::SqliteTarget{dir / "long.sqlite"};
      kr::db::DbState short_db(kr::db::ResolvedDbConfig{{}, short_target, {}}, kr::db::open_database(short_target));
      kr::db::DbState long_db(kr::db::ResolvedDbConfig{{}, long_target, {}}, kr::db::open_database(long_target));
      sqlite_ratio = page_ratio(short_db, long_db, history);
    }
    std::filesystem::remove_all(dir);
  }
  const PageRatios pg_ratio = pg_page_ratio(history);
  const double snap_ratio = snapshot_ratio(products);
  const CatchUp catch_up = catch_up_ratio(products);
  std::printf(
      "sync_feed: page 1M/10k sqlite %.2f; postgresql %.2f; first page/tail page sqlite %.2f; postgresql %.2f; "
      "snapshot/vacuum %.2f; catching up/copy from the start %.2f, just short of a copy %.2f\n",
      sqlite_ratio.long_to_short, pg_ratio.long_to_short, sqlite_ratio.old_to_tail, pg_ratio.old_to_tail, snap_ratio,
      catch_up.from_start, catch_up.just_under);
  // PostgreSQL's ratios are 0 when it was skipped.
  const bool ok = sqlite_ratio.long_to_short <= 2 && pg_ratio.long_to_short <= 2 && sqlite_ratio.old_to_tail <= 2 &&
                  pg_ratio.old_to_tail <= 2 && snap_ratio <= 2 && catch_up.from_start <= 2 && catch_up.just_under <= 2;
  if (!ok) std::printf("sync_feed: a target missed (each <= 2)\n");
  return ok ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
