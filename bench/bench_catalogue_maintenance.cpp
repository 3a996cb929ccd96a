// Catalogue maintenance on SQLite, against a baseline measured in the same
// run: B = a bare prepared SELECT of one product row by id (median of 2,000).
//   - changed_products_since answering 400 changed products on a journal
//     holding 1,000,000 rows of other tables          (target <= 2,000 B);
//   - import_products of 10,000 new products, against a bare transaction
//     inserting the same rows                         (target <= 15x).
// The import is measured at the operation (the dispatcher adds one JSON
// parse of the list, linear in its size).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench/bench_counter_targets.h"
#include "db/catalog/catalogue_cursor.h"
#include "db/catalog/product_import.h"
#include "db/catalog/product_rows.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"

namespace {

using namespace kr;

// The barcode is derived from the id, so products with distinct ids never share one: "i7" gets
// "c-i7".
db::Product product(const std::string& id) {
  db::Product p;
  p.id = id;
  p.name = "Article " + id;
  p.category = "Famille";
  p.price = 10;
  p.cost = 5;
  p.barcodes = {"c-" + id};
  return p;
}

// A throwaway shop in its own temporary directory, with the change journal installed before a
// caller writes anything. Its lifetime is the database's: the files go when it leaves scope.
struct Shop {
  std::filesystem::path dir;
  std::shared_ptr<db::DbState> db;
  explicit Shop(const std::string& tag) {
    // The tag and process id keep shops of different benchmarks and of concurrent runs apart; a
    // directory left under the same name is cleared first.
    dir = std::filesystem::temp_directory_path() / ("kr-bench-catmaint-" + tag + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    db::install_change_journal(*db);
  }
  ~Shop() {
    // Let go of the database before its files are removed.
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

double baseline_ns(db::DbState& db) {
  double out = 0;
  db.run([&](db::Connection& c) {
    // The row the SELECT looks for; a second call on the same shop keeps the existing one.
    c.execute("INSERT INTO products (id, name) VALUES ('base', 'x') ON CONFLICT(id) DO NOTHING");
    const std::string sql = "SELECT " + std::string(db::product_select_columns) + " FROM products WHERE id = ?1";
    std::vector<double> times;
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(c.optional(sql, {std::string("base")}, db::product_from_row));
      times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    }
    // Only the middle element has to be in its sorted place, so a few slow reads among the 2,000
    // barely move the result.
    std::nth_element(times.begin(), times.begin() + 1000, times.end());
    out = times[1000];
  });
  return out;
}

void BM_ChangedProductsSince(benchmark::State& state) {
  Shop shop("cursor");
  std::int64_t after = 0;
  shop.db->transact([&](db::Connection& c) {
    // Filler for the journal, written straight into its table by one statement: i runs from 1 to
    // 1,000,000, giving keys such as ["s1"].
    c.execute("INSERT INTO sync_changes (table_name, row_key) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
              "FROM n WHERE i < 1000000) SELECT 'sales', '[\"s' || i || '\"]' FROM n");
    // The cursor is read after the filler and before the products, so the filler lies at or below
    // it and the product changes come later. Moving this line changes what is measured.
    after = c.one("SELECT max(rev) FROM sync_changes", {}, [](const db::Row& r) { return r.i64(0); });
    for (int i = 0; i < 400; ++i)
      c.execute("INSERT INTO products (id, name) VALUES (?1, 'x')", {"p" + std::to_string(i)});
  });
  // B is measured on this same shop, with the filled journal already in place.
  const double b = baseline_ns(*shop.db);
  double total_ns = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(db::changed_products_since(*shop.db, after));
    total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  state.counters["B_ns"] = b;
  // Mean time of a call in units of B: a mean of 5 ms against a B of 5,000 ns gives 1,000.
  state.counters["xB"] = total_ns / runs / b;
}

void BM_ImportTenThousand(benchmark::State& state) {
  std::vector<db::Product> rows;
  // Built once outside both timed spans, so that the two sides write identical rows.
  for (int i = 0; i < 10000; ++i) rows.push_back(product("i" + std::to_string(i)));
  double bare_ns = 0, import_ns = 0;
  int runs = 0;
  for (auto _ : state) {
    {
      // Each side gets a fresh shop, as the ids i0 to i9999 repeat; creating and deleting it stays
      // outside the timed span.
      Shop shop("bare");
      const auto t0 = std::chrono::steady_clock::now();
      shop.db->transact([&](db::Connection& c) {
        for (const auto& p : rows)
          c.execute("INSERT INTO products (id, name, category, price, cost, barcodes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    {p.id, p.name, p.category, p.price, p.cost, db::string_list_to_json(p.barcodes)});
      });
      bare_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    {
      Shop shop("import");
      const auto t0 = std::chrono::steady_clock::now();
      db::import_products(*shop.db, rows, db::ProductActor{});
      import_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    ++runs;
  }
  // Both sums cover the same number of runs, so their ratio needs no division by it.
  state.counters["import_over_bare"] = import_ns / bare_ns;
  state.counters["import_ms"] = import_ns / runs / 1e6;
}

}  // namespace

// The count is fixed because the setup writes a million rows; the 20 calls share one shop.
BENCHMARK(BM_ChangedProductsSince)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_ImportTenThousand)->Unit(benchmark::kMillisecond)->Iterations(1);
int main(int argc, char** argv) {
  // Names must match the registered functions and the counter keys set above: a missing counter
  // counts as a miss, but a benchmark name that matches no run is not checked.
  return kr::bench::run_held_to(argc, argv,
                                {{"BM_ChangedProductsSince", "xB", 2000},
                                 {"BM_ImportTenThousand", "import_over_bare", 15}});
}
