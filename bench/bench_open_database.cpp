// What a till waits for at every start: reopening a current database.
//  - The cost that grows with the catalogue (reopening a 20,000-product
//    database minus reopening an empty one) is compared with the nearest
//    limit measured in the same run: a bare read of those product rows and of
//    both reference tables. Target: at most 3 times, in both dialects.
//  - A shop after years of trade (100,000 products with a code each and
//    1,000,000 sales over eight years, with what its tills write beside
//    them) reopens at most 1.5 times as slowly as an empty
//    database: the opening's work must not grow with the history.
// The four works of a dialect are timed in rounds, each round opening every
// database and reading once, the one that starts moving on each round; each
// ratio is the median of its readings over whole turns of that rotation.
// Timed one block after another, a busy moment of the machine fell on one
// side alone and decided a ratio.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <vector>
#include <string>
#include <unistd.h>

#include "bench/bench_pg.h"
#include "bench/bench_shop_record.h"
#include "bench/bench_timing.h"
#include "db/frame/db_state.h"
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

// The long-trading shop: its catalogue by one set statement, then eight
// years of sales as its tills write them, each with its lines and what goes
// beside it (drawer movements, customers on account who settle, deliveries,
// payments, expenses, cash carried to the bank: bench_shop_record.h). What
// the rows hold matters to the opening as much as their number: sales
// without lines once made every opening read them all again.
void fill_history(const DatabaseTarget& t) {
  kr::db::DbState db(kr::db::ResolvedDbConfig{{}, t, {}}, kr::db::open_database(t));
  db.run([](Connection& c) {
    kr::db::Transaction tx(c);
    c.execute(c.is_sqlite()
                  ? fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                                "INSERT INTO products (id, name, barcode, price) SELECT printf('prod-%06d', i), "
                                "'Produit ' || i, printf('613%09d', i), 10 + i % 7 FROM n",
                                kLargeProducts - 1)
                  : fmt::format("INSERT INTO products (id, name, barcode, price) SELECT 'prod-' || lpad(i::text, 6, "
                                "'0'), 'Produit ' || i, '613' || lpad(i::text, 9, '0'), 10 + i % 7 "
                                "FROM generate_series(0, {}) i",
                                kLargeProducts - 1));
    tx.commit();
  });
  kr::bench::insert_shop_people(db);
  kr::bench::insert_shop_days(db, "sale-", kLargeSales, "2017-01-01", 8 * 365);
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
  fill_history(f.large);
  kr::db::open_database(f.large);
  for (const DatabaseTarget* t : {&f.empty, &f.full, &f.large}) settle(*t);
}

std::filesystem::path g_dir;
std::map<std::string, Fixture> g_fixtures;

constexpr int kRounds = 40;  // ten whole turns of the four works
constexpr std::size_t kSides = 4;

std::size_t bare_read(Connection& c) {
  std::size_t bytes = 0;
  c.each("SELECT id, category, family_id, brand, shelf, brand_id, aisle_id FROM products", {},
         [&](const Row& r) { bytes += r.text_view(0).size() + r.text_view(1).size() + r.text_view(3).size(); });
  for (const char* t : {"catalog_brands", "catalog_aisles"}) {
    c.each(std::string("SELECT id, name, normalized_name, archived_at, merged_into_id FROM ") + t, {},
           [&](const Row& r) { bytes += r.text_view(0).size(); });
  }
  return bytes;
}

// Per whole turn, (full - empty) / bare over the turn's sums.
std::vector<double> growth_ratios(const std::vector<double>& empty, const std::vector<double>& full,
                                  const std::vector<double>& bare) {
  std::vector<double> out;
  for (std::size_t at = 0; at + kSides <= bare.size(); at += kSides) {
    double e = 0, f = 0, b = 0;
    for (std::size_t k = at; k < at + kSides; ++k) {
      e += empty[k];
      f += full[k];
      b += bare[k];
    }
    if (b > 0) out.push_back((f - e) / b);
  }
  return out;
}

// Times one dialect's openings and bare read; whether both ratios keep
// their targets.
bool measure(const std::string& dialect, const Fixture& f) {
  auto reader = kr::db::open_database(f.full);
  std::size_t sink = 0;
  auto reopen = [&sink](const DatabaseTarget& t) {
    return [&sink, &t](int) { sink += kr::db::open_database(t) != nullptr; };
  };
  auto empty = reopen(f.empty);
  auto full = reopen(f.full);
  auto large = reopen(f.large);
  auto bare = [&](int) { sink += bare_read(*reader); };
  const auto t = kr::bench::rotating_rounds_us(kRounds, empty, full, large, bare);
  if (sink == 0) std::printf("[open_database] %s: nothing read\n", dialect.c_str());
  const char* names[] = {"reopen empty", "reopen 20000 products", "reopen 100000 products and 1000000 sales",
                         "bare read"};
  for (std::size_t k = 0; k < kSides; ++k)
    std::printf("[open_database] %s: %s: median %.2f ms over %d rounds\n", dialect.c_str(), names[k],
                kr::bench::median_of(t[k]) / 1000, kRounds);
  const double grow = kr::bench::median_of(growth_ratios(t[0], t[1], t[3]));
  const double history = kr::bench::median_turn_ratio(t[2], t[0], kSides);
  std::printf("[open_database] %s: (reopen 20000 products - reopen empty) / bare read = %.2f (target <= 3)\n",
              dialect.c_str(), grow);
  std::printf("[open_database] %s: reopen 100000 products and 1000000 sales / reopen empty = %.2f "
              "(target <= 1.5)\n",
              dialect.c_str(), history);
  return grow <= 3 && history <= 1.5;
}

}  // namespace

static int bench_main() {
  g_dir = std::filesystem::temp_directory_path() / fmt::format("kr-bench-open-{}", getpid());
  std::filesystem::create_directories(g_dir);
  g_fixtures["sqlite"] = {kr::db::SqliteTarget{g_dir / "empty.sqlite"}, kr::db::SqliteTarget{g_dir / "full.sqlite"},
                          kr::db::SqliteTarget{g_dir / "large.sqlite"}};

  std::string admin_url;
  if (const char* u = std::getenv("KR_TEST_PG_URL"); u && *u) admin_url = u;
  kr::bench::PgShopDatabases databases(admin_url);
  if (!admin_url.empty()) {
    const std::string suffix = std::to_string(getpid());
    g_fixtures["postgres"] = {databases.create("kr_bench_empty_" + suffix),
                              databases.create("kr_bench_full_" + suffix),
                              databases.create("kr_bench_large_" + suffix)};
  } else {
    std::fprintf(stderr, "[open_database] KR_TEST_PG_URL not set: PostgreSQL skipped\n");
  }

  for (const auto& [dialect, f] : g_fixtures) prepare(f);
  // What the fills wrote goes to disk before the timing, not during it.
  ::sync();
  bool met = true;
  for (const auto& [dialect, f] : g_fixtures) met = measure(dialect, f) && met;

  std::filesystem::remove_all(g_dir);
  return met ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
