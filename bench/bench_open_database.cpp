// What a till waits for at every start: reopening a current database.
//  - The cost that grows with the catalogue (reopening a 20,000-product
//    database minus reopening an empty one) is compared with the nearest
//    limit measured in the same run: a bare read of those product rows and of
//    both reference tables. Target: at most 3 times, in both dialects.
//  - A shop after years of trade (100,000 products with a code each and
//    1,000,000 sales) reopens at most 1.5 times as slowly as an empty
//    database: the opening's work must not grow with the history.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <string>
#include <unistd.h>

#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"

namespace {

using kr::db::Connection;
using kr::db::DatabaseTarget;
using kr::db::Row;

constexpr int kProducts = 20000;

constexpr int kLargeProducts = 100000;
constexpr int kLargeSales = 1000000;

struct Fixture {
  DatabaseTarget empty;
  DatabaseTarget full;
  DatabaseTarget large;
};

void fill_catalogue(Connection& c) {
  kr::db::Transaction tx(c);
  const std::string sql = c.render(
      "INSERT INTO products (id, name, category, brand, shelf, price) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6})");
  for (int i = 0; i < kProducts; ++i) {
    c.execute(sql, {fmt::format("prod-{:05}", i), fmt::format("Produit {}", i), fmt::format("Famille {}", i % 40),
                    fmt::format("Marque {}", i % 300), fmt::format("Rayon {}", i % 60), 10.0 + i % 7});
  }
  tx.commit();
}

// The long-trading shop, written by set statements (the rows' content does
// not matter to the opening, only their number).
void fill_history(Connection& c) {
  kr::db::Transaction tx(c);
  if (c.is_sqlite()) {
    c.execute(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO products (id, name, barcode, price) SELECT printf('prod-%06d', i), 'Produit ' || i, "
        "printf('613%09d', i), 10 + i % 7 FROM n",
        kLargeProducts - 1));
    c.execute(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO sales (id, timestamp, business_date, receipt_code, total) SELECT printf('sale-%07d', i), "
        "'2024-05-01T10:00:00.000Z', '2024-05-01', printf('R%07d', i), 10 FROM n",
        kLargeSales - 1));
  } else {
    c.execute(fmt::format(
        "INSERT INTO products (id, name, barcode, price) SELECT 'prod-' || lpad(i::text, 6, '0'), 'Produit ' || i, "
        "'613' || lpad(i::text, 9, '0'), 10 + i % 7 FROM generate_series(0, {}) i",
        kLargeProducts - 1));
    c.execute(fmt::format(
        "INSERT INTO sales (id, timestamp, business_date, receipt_code, total) SELECT 'sale-' || lpad(i::text, 7, "
        "'0'), '2024-05-01T10:00:00.000Z', '2024-05-01', 'R' || lpad(i::text, 7, '0'), 10 "
        "FROM generate_series(0, {}) i",
        kLargeSales - 1));
  }
  tx.commit();
}

// The server's own upkeep of the rows just loaded, done before the timing: a
// table filled in bulk wakes the server's autovacuum, and an opening whose
// schema step asks for a lock on that table waits up to a second for it to
// give way, which a shop in its daily trade does not meet at every start.
void settle(const DatabaseTarget& t) {
  if (const auto* pg = std::get_if<kr::db::PostgresTarget>(&t))
    kr::db::PgConnection::connect(pg->url)->batch("VACUUM ANALYZE");
}

// Opens each target once (creating it) and fills the full ones; a second
// opening settles them so the measured reopenings find them clean.
void prepare(const Fixture& f) {
  kr::db::open_database(f.empty);
  fill_catalogue(*kr::db::open_database(f.full));
  kr::db::open_database(f.full);
  fill_history(*kr::db::open_database(f.large));
  kr::db::open_database(f.large);
  for (const DatabaseTarget* t : {&f.empty, &f.full, &f.large}) settle(*t);
}

std::filesystem::path g_dir;
std::map<std::string, Fixture> g_fixtures;

enum class Size { Empty, Full, Large };

void BM_reopen(benchmark::State& state, std::string dialect, Size size) {
  const Fixture& f = g_fixtures.at(dialect);
  const DatabaseTarget& t = size == Size::Empty ? f.empty : size == Size::Full ? f.full : f.large;
  for (auto _ : state) benchmark::DoNotOptimize(kr::db::open_database(t));
}

void BM_bare_read(benchmark::State& state, std::string dialect) {
  auto c = kr::db::open_database(g_fixtures.at(dialect).full);
  for (auto _ : state) {
    std::size_t bytes = 0;
    c->each("SELECT id, category, family_id, brand, shelf, brand_id, aisle_id FROM products", {},
            [&](const Row& r) { bytes += r.text_view(0).size() + r.text_view(1).size() + r.text_view(3).size(); });
    for (const char* t : {"catalog_brands", "catalog_aisles"}) {
      c->each(std::string("SELECT id, name, normalized_name, archived_at, merged_into_id FROM ") + t, {},
              [&](const Row& r) { bytes += r.text_view(0).size(); });
    }
    benchmark::DoNotOptimize(bytes);
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Whether every ratio keeps its target.
  bool print_ratios() const {
    bool met = true;
    for (const auto& [dialect, _] : g_fixtures) {
      auto at = [&](const std::string& n) {
        auto it = seconds_.find(n);
        return it == seconds_.end() ? 0.0 : it->second;
      };
      const double grow = at("reopen_full/" + dialect) - at("reopen_empty/" + dialect);
      const double bare = at("bare_read/" + dialect);
      if (bare > 0) {
        std::printf("[open_database] %s: (reopen 20000 products - reopen empty) / bare read = %.2f (target <= 3)\n",
                    dialect.c_str(), grow / bare);
        met = met && grow / bare <= 3;
      }
      const double empty = at("reopen_empty/" + dialect);
      if (empty > 0 && at("reopen_large/" + dialect) > 0) {
        std::printf("[open_database] %s: reopen 100000 products and 1000000 sales / reopen empty = %.2f "
                    "(target <= 1.5)\n",
                    dialect.c_str(), at("reopen_large/" + dialect) / empty);
        met = met && at("reopen_large/" + dialect) / empty <= 1.5;
      }
    }
    return met;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = std::filesystem::temp_directory_path() / fmt::format("kr-bench-open-{}", getpid());
  std::filesystem::create_directories(g_dir);
  g_fixtures["sqlite"] = {kr::db::SqliteTarget{g_dir / "empty.sqlite"}, kr::db::SqliteTarget{g_dir / "full.sqlite"},
                          kr::db::SqliteTarget{g_dir / "large.sqlite"}};

  std::string admin_url;
  if (const char* u = std::getenv("KR_TEST_PG_URL"); u && *u) admin_url = u;
  const std::string base = admin_url.substr(0, admin_url.rfind('/') + 1);
  const std::string suffix = std::to_string(getpid());
  if (!admin_url.empty()) {
    auto admin = kr::db::PgConnection::connect(admin_url);
    for (const char* name : {"kr_bench_empty_", "kr_bench_full_", "kr_bench_large_"}) {
      admin->batch(fmt::format("DROP DATABASE IF EXISTS {}{}", name, suffix));
      admin->batch(fmt::format("CREATE DATABASE {}{}", name, suffix));
    }
    g_fixtures["postgres"] = {kr::db::PostgresTarget{base + "kr_bench_empty_" + suffix},
                              kr::db::PostgresTarget{base + "kr_bench_full_" + suffix},
                              kr::db::PostgresTarget{base + "kr_bench_large_" + suffix}};
  } else {
    std::fprintf(stderr, "[open_database] KR_TEST_PG_URL not set: PostgreSQL skipped\n");
  }

  for (const auto& [dialect, f] : g_fixtures) {
    prepare(f);
    benchmark::RegisterBenchmark(("reopen_empty/" + dialect).c_str(), BM_reopen, dialect, Size::Empty)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reopen_full/" + dialect).c_str(), BM_reopen, dialect, Size::Full)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reopen_large/" + dialect).c_str(), BM_reopen, dialect, Size::Large)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("bare_read/" + dialect).c_str(), BM_bare_read, dialect)->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.print_ratios();
  benchmark::Shutdown();

  std::filesystem::remove_all(g_dir);
  if (!admin_url.empty()) {
    auto admin = kr::db::PgConnection::connect(admin_url);
    for (const char* name : {"kr_bench_empty_", "kr_bench_full_", "kr_bench_large_"})
      admin->batch(fmt::format("DROP DATABASE IF EXISTS {}{} WITH (FORCE)", name, suffix));
  }
  return met ? 0 : 1;
}
