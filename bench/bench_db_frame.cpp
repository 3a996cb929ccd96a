// What the database frame costs on top of SQLite itself: a point lookup by
// primary key and a one-row insert, through DbState::run + Connection
// against bare sqlite3 calls with a prepared statement kept across
// iterations, on the same file in the same run. The frame's cost should be
// its lock and a cached statement, no more: the last lines print each
// frame/bare ratio of the median times (target: at most 1.15).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/frame/sqlite_connection.h"

namespace {

using kr::db::Connection;
using kr::db::Row;

constexpr int kRows = 10000;

std::string key_of(std::int64_t i) { return fmt::format("item-{:08}", i); }

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
  }
}

// One database file, one SQLite connection. The frame's calls go through
// DbState; the bare calls use the same connection's sqlite3 handle directly,
// so both sides share one page cache and one set of file locks and the
// difference is the frame alone.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<kr::db::DbState> frame;
  sqlite3* bare = nullptr;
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
        c.execute("INSERT INTO items (id, name, price) VALUES (?1, ?2, ?3)", {keys.back(), "Article " + keys.back(), i * 0.25});
      }
    });
    next_insert = kRows;
    // Lookups then read the database file, not a long write-ahead log left
    // by the set-up.
    frame->run([](Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }
  ~Fixture() {
    frame.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

constexpr const char* kLookupSql = "SELECT name, price FROM items WHERE id = ?1";
constexpr const char* kInsertSql = "INSERT INTO items (id, name, price) VALUES (?1, ?2, ?3)";

void BM_Lookup_Frame(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = f.keys[i++ % f.keys.size()];
    const double price = f.frame->run([&](Connection& c) {
      return c.one(kLookupSql, {key}, [](const Row& r) {
        benchmark::DoNotOptimize(r.text_view(0));
        return r.real(1);
      });
    });
    benchmark::DoNotOptimize(price);
  }
}

void BM_Lookup_Bare(benchmark::State& state) {
  auto& f = fixture();
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v3(f.bare, kLookupSql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), f.bare, "prepare");
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = f.keys[i++ % f.keys.size()];
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("lookup found no row");
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
    benchmark::DoNotOptimize(sqlite3_column_double(stmt, 1));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

void BM_Insert_Frame(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const std::string key = key_of(f.next_insert++);
    f.frame->run([&](Connection& c) { c.execute(kInsertSql, {key, "Nouvel article", 1.5}); });
  }
}

void BM_Insert_Bare(benchmark::State& state) {
  auto& f = fixture();
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v3(f.bare, kInsertSql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), f.bare, "prepare");
  for (auto _ : state) {
    const std::string key = key_of(f.next_insert++);
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "Nouvel article", -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt, 3, 1.5);
    check(sqlite3_step(stmt), f.bare, "insert");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

// The same insert inside one open transaction (committed after the loop):
// without the commit's disk flush, which dominates the insert above, this
// shows the frame's own cost per statement.
void BM_InsertInTx_Frame(benchmark::State& state) {
  auto& f = fixture();
  f.frame->run([](Connection& c) { c.begin(kr::db::TxMode::Deferred); });
  for (auto _ : state) {
    const std::string key = key_of(f.next_insert++);
    f.frame->run([&](Connection& c) { c.execute(kInsertSql, {key, "Nouvel article", 1.5}); });
  }
  f.frame->run([](Connection& c) { c.commit(); });
}

void BM_InsertInTx_Bare(benchmark::State& state) {
  auto& f = fixture();
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v3(f.bare, kInsertSql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), f.bare, "prepare");
  check(sqlite3_exec(f.bare, "BEGIN DEFERRED", nullptr, nullptr, nullptr), f.bare, "begin");
  for (auto _ : state) {
    const std::string key = key_of(f.next_insert++);
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "Nouvel article", -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt, 3, 1.5);
    check(sqlite3_step(stmt), f.bare, "insert");
    sqlite3_reset(stmt);
  }
  check(sqlite3_exec(f.bare, "COMMIT", nullptr, nullptr, nullptr), f.bare, "commit");
  sqlite3_finalize(stmt);
}

// Each repeated, and the repetitions interleaved in random order (see
// main), so that drift of the machine (log growth, checkpoints, other load)
// falls on both sides alike; the ratios compare medians.
BENCHMARK(BM_Lookup_Frame)->Repetitions(11);
BENCHMARK(BM_Lookup_Bare)->Repetitions(11);
BENCHMARK(BM_Insert_Frame)->Repetitions(11);
BENCHMARK(BM_Insert_Bare)->Repetitions(11);
BENCHMARK(BM_InsertInTx_Frame)->Repetitions(11);
BENCHMARK(BM_InsertInTx_Bare)->Repetitions(11);

// Keeps every repetition's time per iteration, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Whether every ratio keeps its target.
  bool print_ratios() {
    bool met = true;
    for (const char* op : {"Lookup", "Insert", "InsertInTx"}) {
      const double frame = median(fmt::format("BM_{}_Frame", op));
      const double bare = median(fmt::format("BM_{}_Bare", op));
      if (frame <= 0 || bare <= 0) continue;
      std::printf("ratio %s frame/bare = %.3f (frame %.0f ns, bare %.0f ns, target <= 1.15)\n", op, frame / bare, frame,
                  bare);
      met = met && frame / bare <= 1.15;
    }
    return met;
  }

 private:
  double median(const std::string& name) {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    auto v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());  // a later flag on the command line still wins
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.print_ratios();
  benchmark::Shutdown();
  return met ? 0 : 1;
}
