// What the database frame costs on top of SQLite itself: a point lookup by
// primary key and a one-row insert, through DbState::run + Connection
// against bare sqlite3 calls with a prepared statement kept across calls,
// on the same file in the same run. The frame's cost should be its lock and
// a cached statement, no more: each line prints the frame/bare ratio
// (target: at most 1.15).
//
// Each operation is timed in rounds: a batch of calls of one side, then the
// same batch of the other, the side that starts changing every round. Both
// sides thus read the same pages in the same state of the file (the same
// write-ahead log, the same transaction, the same table size), and a busy
// moment of the machine lands on one round of both sides rather than on a
// whole side. The ratio is the median over turns (two rounds, one begun by
// each side) of the frame's time over the bare calls' in the turn, so the
// side that runs second, on caches the first has just warmed, gains nothing
// either. The operations run one after the other (lookups on the
// checkpointed file first), never mixed, so no side reads after the other's
// inserts.
//
// The command line's flags (the bench run passes Google Benchmark's) change
// nothing here.
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "db/frame/db_state.h"
#include "db/frame/sqlite_connection.h"

namespace {

using kr::db::Connection;
using kr::db::Row;

constexpr int kRows = 10000;
constexpr double kTarget = 1.15;

std::string key_of(std::int64_t i) { return fmt::format("item-{:08}", i); }

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
  }
}

constexpr const char* kLookupSql = "SELECT name, price FROM items WHERE id = ?1";
constexpr const char* kInsertSql = "INSERT INTO items (id, name, price) VALUES (?1, ?2, ?3)";

// One database file, one SQLite connection. The frame's calls go through
// DbState; the bare calls use the same connection's sqlite3 handle directly,
// so both sides share one page cache and one set of file locks and the
// difference is the frame alone.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<kr::db::DbState> frame;
  sqlite3* bare = nullptr;
  sqlite3_stmt* bare_lookup = nullptr;
  sqlite3_stmt* bare_insert = nullptr;
  std::vector<std::string> keys;
  std::int64_t next_insert = 0;

  Fixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kr-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    auto conn = kr::db::SqliteConnection::open(dir / "pos.sqlite");
    bare = conn->handle();
    frame = std::make_unique<kr::db::DbState>(kr::db::ResolvedDbConfig{}, std::move(conn));
    frame->run([](Connection& c) {
      c.batch("CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT NOT NULL, price REAL NOT NULL)");
    });
    frame->transact([&](Connection& c) {
      for (int i = 0; i < kRows; ++i) {
        keys.push_back(key_of(i));
        c.execute(kInsertSql, {keys.back(), "Article " + keys.back(), i * 0.25});
      }
    });
    next_insert = kRows;
    // Lookups then read the database file, not a long write-ahead log left
    // by the set-up.
    frame->run([](Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
    check(sqlite3_prepare_v3(bare, kLookupSql, -1, SQLITE_PREPARE_PERSISTENT, &bare_lookup, nullptr), bare, "prepare");
    check(sqlite3_prepare_v3(bare, kInsertSql, -1, SQLITE_PREPARE_PERSISTENT, &bare_insert, nullptr), bare, "prepare");
  }
  ~Fixture() {
    sqlite3_finalize(bare_lookup);
    sqlite3_finalize(bare_insert);
    frame.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  double frame_lookup(const std::string& key) {
    return frame->run([&](Connection& c) {
      return c.one(kLookupSql, {key}, [](const Row& r) {
        volatile std::size_t n = r.text_view(0).size();
        (void)n;
        return r.real(1);
      });
    });
  }
  double bare_lookup_of(const std::string& key) {
    sqlite3_bind_text(bare_lookup, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(bare_lookup) != SQLITE_ROW) throw std::runtime_error("lookup found no row");
    volatile const unsigned char* name = sqlite3_column_text(bare_lookup, 0);
    (void)name;
    const double price = sqlite3_column_double(bare_lookup, 1);
    sqlite3_reset(bare_lookup);
    return price;
  }
  void frame_insert() {
    const std::string key = key_of(next_insert++);
    frame->run([&](Connection& c) { c.execute(kInsertSql, {key, "Nouvel article", 1.5}); });
  }
  void bare_insert_one() {
    const std::string key = key_of(next_insert++);
    sqlite3_bind_text(bare_insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(bare_insert, 2, "Nouvel article", -1, SQLITE_STATIC);
    sqlite3_bind_double(bare_insert, 3, 1.5);
    check(sqlite3_step(bare_insert), bare, "insert");
    sqlite3_reset(bare_insert);
  }
};

struct Result {
  const char* op;
  double frame_ns, bare_ns, ratio, low, high;
};

// The per-call medians of both sides, the median of the turns' ratios and
// the spread of those ratios (10th and 90th percentile), for the report.
Result summarize(const char* op, const std::array<std::vector<double>, 2>& t, int per_round) {
  std::vector<double> ratios = kr::bench::turn_ratios(t[0], t[1], 2);
  std::sort(ratios.begin(), ratios.end());
  const auto at = [&](double q) { return ratios[static_cast<std::size_t>(q * (ratios.size() - 1))]; };
  return {op,
          kr::bench::median_of(t[0]) * 1000 / per_round,
          kr::bench::median_of(t[1]) * 1000 / per_round,
          kr::bench::median_of(ratios),
          at(0.1),
          at(0.9)};
}

}  // namespace

int main() {
  Fixture f;
  std::vector<Result> results;
  double sink = 0;

  // Lookups: both sides read the same keys in a round.
  {
    constexpr int kBatch = 300, kRounds = 120;
    auto keys_of = [&](int round) { return static_cast<std::size_t>((round + 1) * kBatch) % f.keys.size(); };
    auto t = kr::bench::rotating_rounds_us(
        kRounds,
        [&](int round) {
          for (std::size_t i = keys_of(round), end = i + kBatch; i < end; ++i) sink += f.frame_lookup(f.keys[i % kRows]);
        },
        [&](int round) {
          for (std::size_t i = keys_of(round), end = i + kBatch; i < end; ++i) sink += f.bare_lookup_of(f.keys[i % kRows]);
        });
    results.push_back(summarize("Lookup", t, kBatch));
  }

  // Inserts inside an open transaction, without the commit's flush, which
  // would hide the frame's own cost per statement: each round's rows share
  // one transaction, begun and committed outside the timing, so both sides
  // meet the same page cache and log.
  {
    constexpr int kBatch = 1000, kRounds = 120;
    bool open = false;
    auto t = kr::bench::rounds_in_turns_us(
        kRounds,
        [&](int round) {
          if (open) f.frame->run([](Connection& c) { c.commit(); });
          open = round < kRounds;
          if (open) f.frame->run([](Connection& c) { c.begin(kr::db::TxMode::Deferred); });
        },
        [&](int) {
          for (int i = 0; i < kBatch; ++i) f.frame_insert();
        },
        [&](int) {
          for (int i = 0; i < kBatch; ++i) f.bare_insert_one();
        });
    results.push_back(summarize("InsertInTx", t, kBatch));
  }

  // Inserts of their own, each committed (and flushed) as it runs. The log
  // is checkpointed between rounds, outside the timing: otherwise the
  // commit that carries the log past the next checkpoint's mark pays for
  // copying it, and as those marks come every few dozen commits, about as
  // often as a turn, they kept falling on the same side. A flush's time
  // varies with everything else the disk is doing, far beyond the frame's
  // cost: many short rounds, so that the median has many turns to choose
  // from.
  {
    constexpr int kBatch = 2, kRounds = 400;
    auto t = kr::bench::rounds_in_turns_us(
        kRounds, [&](int) { f.frame->run([](Connection& c) { c.batch("PRAGMA wal_checkpoint(PASSIVE)"); }); },
        [&](int) {
          for (int i = 0; i < kBatch; ++i) f.frame_insert();
        },
        [&](int) {
          for (int i = 0; i < kBatch; ++i) f.bare_insert_one();
        });
    results.push_back(summarize("Insert", t, kBatch));
  }

  bool met = true;
  for (const Result& r : results) {
    std::printf("ratio %s frame/bare = %.3f (frame %.0f ns, bare %.0f ns; turns' ratios %.3f-%.3f from the 10th to the "
                "90th percentile; target <= %.2f)\n",
                r.op, r.ratio, r.frame_ns, r.bare_ns, r.low, r.high, kTarget);
    met = met && r.ratio <= kTarget;
  }
  if (sink < 0) std::printf("%f\n", sink);
  return met ? 0 : 1;
}
