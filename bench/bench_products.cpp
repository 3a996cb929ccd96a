// The catalogue reads a shop waits for, on a 100,000-product SQLite file
// (1-3 codes and tags each, packs on every fifth), against the nearest
// physical limit measured in the same run:
//   B = a bare prepared SELECT of the 37 product columns by primary key,
//       every column read, median over 10,000 ids;
//   - the owner look-up of one save's codes          (target <= 20 B);
//   - products_by_ids of one id through the dispatcher,
//     JSON text in and out                            (target <= 15 B);
//   - get_products with its reply built, per product (target <= 5 B).
// Each measured benchmark prints its ratio to B as the counter "xB", its
// time the median of its calls.
// With KR_TEST_PG_URL set (scripts/with-postgres), the same catalogue in a
// throw-away PostgreSQL database is measured too, for the record only (its B
// is the same keyed SELECT through the program's connection).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>

#include "app/catalog/catalog_commands.h"
#include "bench/bench_counter_targets.h"
#include "bench/bench_pg.h"
#include "bench/bench_timing.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/command/event_bus.h"
#include "db/catalog/product_codes.h"
#include "db/catalog/product_rows.h"
#include "db/catalog/product_write.h"
#include "db/frame/db_state.h"
#include "db/catalog/product_listing.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"

namespace {

using namespace kr;
constexpr int kProducts = 100000;
constexpr int kBaselineIds = 10000;

std::string id_of(int i) { return "prod-" + std::to_string(i); }

db::Product make_product(int i) {
  db::Product p;
  p.id = id_of(i);
  p.name = "Article " + std::to_string(i);
  p.category = "Famille";
  p.price = 10 + i % 90;
  p.cost = 5;
  p.stock = i % 40;
  for (int k = 0; k <= i % 3; ++k) p.barcodes.push_back(std::to_string(6130000000000LL + i * 3 + k));
  p.barcode_metadata = db::derive_barcode_metadata(p.barcodes);
  p.tags = std::vector<std::string>{"tag" + std::to_string(i % 7), "promo"};
  p.pack_variants = std::vector<db::PackVariant>{};
  if (i % 5 == 0)
    p.pack_variants->push_back(db::PackVariant{"Pack 6", 6, 50, "P" + std::to_string(i), {"P" + std::to_string(i)}});
  p.scale_enabled = false;
  p.tare_weight = 0;
  p.label_format = "standard";
  return p;
}

struct Shop {
  std::filesystem::path dir;
  std::shared_ptr<db::DbState> db;
  app::EventBus events;
  app::App app{events};
  std::unique_ptr<app::Dispatcher> dispatcher;
  sqlite3* raw = nullptr;
  double baseline_ns = 0;

  Shop() {
    dir = std::filesystem::temp_directory_path() / ("kr-bench-products-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    db->transact([](db::Connection& c) {
      for (int i = 0; i < kProducts; ++i) db::write_product_row(c, make_product(i));
    });
    db->run([](db::Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
    app.manage(db);
    app::CommandTable table;
    app::add_catalog_commands(table);
    dispatcher = std::make_unique<app::Dispatcher>(std::move(table), app);
    sqlite3_open_v2((dir / "pos.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    baseline_ns = measure_baseline();
  }
  ~Shop() {
    sqlite3_close(raw);
    dispatcher.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }

  // Median time of one bare keyed SELECT of the 37 columns, all read.
  double measure_baseline() {
    const std::string sql = "SELECT " + std::string(db::product_select_columns) + " FROM products WHERE id = ?1";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v3(raw, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Warm this connection's page cache as the program's own connection is.
    sqlite3_exec(raw, ("SELECT " + std::string(db::product_select_columns) + " FROM products").c_str(),
                 [](void*, int, char**, char**) { return 0; }, nullptr, nullptr);
    std::mt19937 rng(7);
    std::vector<double> times;
    times.reserve(kBaselineIds);
    std::size_t sink = 0;
    for (int n = 0; n < kBaselineIds; ++n) {
      const std::string id = id_of(static_cast<int>(rng() % kProducts));
      const auto t0 = std::chrono::steady_clock::now();
      sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int col = 0; col < 37; ++col) {
          switch (sqlite3_column_type(stmt, col)) {
            case SQLITE_TEXT: sink += static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)); break;
            case SQLITE_FLOAT: sink += static_cast<std::size_t>(sqlite3_column_double(stmt, col)); break;
            case SQLITE_INTEGER: sink += static_cast<std::size_t>(sqlite3_column_int64(stmt, col)); break;
            default: break;
          }
        }
      }
      sqlite3_reset(stmt);
      times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sink);
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
  }

  std::string invoke(const std::string& name, const std::string& payload) {
    std::promise<app::InvokeReply> p;
    auto f = p.get_future();
    dispatcher->invoke(app::InvokeRequest{name, payload, "main"}, [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    return f.get().body;
  }
};

Shop& shop() {
  static Shop s;
  return s;
}

void report(benchmark::State& state, double per_item_ns) {
  state.counters["B_ns"] = shop().baseline_ns;
  state.counters["xB"] = per_item_ns / shop().baseline_ns;
}

// The median call, as B is the median SELECT: on a shared machine a mean
// takes in every stall of the neighbours' (a thread woken late, a page
// evicted), which the bare median leaves out, and drifts with the load.
template <class F>
double time_ns(benchmark::State& state, F&& fn) {
  shop();  // built once, outside the timing
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  return kr::bench::median_of(std::move(times));
}

void BM_SaveCodeOwners(benchmark::State& state) {
  // A save of a new product carrying two codes, one of them another product's.
  db::Product p = make_product(kProducts + 1);
  p.barcodes = {"9990000000001", std::to_string(6130000000000LL + 4242 * 3)};
  p.barcode_metadata = db::derive_barcode_metadata(p.barcodes);
  std::size_t found = 0;
  const double ns = time_ns(state, [&] {
    shop().db->run([&](db::Connection& c) { found += db::load_owners_of_codes(c, p).size(); });
  });
  benchmark::DoNotOptimize(found);
  report(state, ns);
}
BENCHMARK(BM_SaveCodeOwners)->Unit(benchmark::kMicrosecond);

void BM_ProductsByOneId(benchmark::State& state) {
  std::mt19937 rng(11);
  std::size_t bytes = 0;
  const double ns = time_ns(state, [&] {
    bytes += shop().invoke("products_by_ids", R"({"ids":[")" + id_of(static_cast<int>(rng() % kProducts)) + R"("]})").size();
  });
  benchmark::DoNotOptimize(bytes);
  report(state, ns);
}
BENCHMARK(BM_ProductsByOneId)->Unit(benchmark::kMicrosecond);

void BM_GetProductsPerProduct(benchmark::State& state) {
  std::size_t bytes = 0;
  const double ns = time_ns(state, [&] { bytes += shop().invoke("get_products", "{}").size(); });
  benchmark::DoNotOptimize(bytes);
  report(state, ns / kProducts);
}
BENCHMARK(BM_GetProductsPerProduct)->Unit(benchmark::kMillisecond)->Iterations(3);

// PostgreSQL, reported only.
struct PgShop {
  // Before the shop, so that it is dropped after the shop has closed.
  bench::PgShopDatabases databases;
  std::unique_ptr<db::DbState> db;
  double baseline_ns = 0;

  explicit PgShop(std::string admin) : databases(std::move(admin)) {
    const db::DatabaseTarget target = databases.create("kr_bench_products_" + std::to_string(::getpid()));
    db = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    db->transact([](db::Connection& c) {
      for (int i = 0; i < kProducts; ++i) db::write_product_row(c, make_product(i));
    });
    db->run([](db::Connection& c) { c.batch("ANALYZE products; ANALYZE product_codes"); });
    std::mt19937 rng(7);
    std::vector<double> times;
    const std::string sql = "SELECT " + std::string(db::product_select_columns) + " FROM products WHERE id = $1";
    db->run([&](db::Connection& c) {
      for (int n = 0; n < kBaselineIds; ++n) {
        const std::string id = id_of(static_cast<int>(rng() % kProducts));
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t sink = 0;
        c.each(sql, {id}, [&](const db::Row& r) {
          for (int col = 0; col < 37; ++col) sink += r.is_null(col) ? 0 : 1;
        });
        benchmark::DoNotOptimize(sink);
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
      }
    });
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    baseline_ns = times[times.size() / 2];
  }
};

PgShop* pg_shop() {
  static std::unique_ptr<PgShop> s = [] {
    const char* url = std::getenv("KR_TEST_PG_URL");
    return url ? std::make_unique<PgShop>(url) : nullptr;
  }();
  return s.get();
}

template <class F>
void pg_bench(benchmark::State& state, double per, F&& fn) {
  PgShop* s = pg_shop();
  if (!s) {
    state.SkipWithError("no PostgreSQL server (KR_TEST_PG_URL)");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    fn(*s);
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["B_ns"] = s->baseline_ns;
  state.counters["xB"] = total / static_cast<double>(state.iterations()) / per / s->baseline_ns;
}

void BM_PgSaveCodeOwners(benchmark::State& state) {
  db::Product p = make_product(kProducts + 1);
  p.barcodes = {"9990000000001", std::to_string(6130000000000LL + 4242 * 3)};
  pg_bench(state, 1, [&](PgShop& s) {
    s.db->run([&](db::Connection& c) { benchmark::DoNotOptimize(db::load_owners_of_codes(c, p).size()); });
  });
}
BENCHMARK(BM_PgSaveCodeOwners)->Unit(benchmark::kMicrosecond);

void BM_PgProductsByOneId(benchmark::State& state) {
  std::mt19937 rng(11);
  pg_bench(state, 1, [&](PgShop& s) {
    auto found = db::load_products_by_ids(*s.db, {id_of(static_cast<int>(rng() % kProducts))});
    benchmark::DoNotOptimize(json::to_json_text(*found).size());
  });
}
BENCHMARK(BM_PgProductsByOneId)->Unit(benchmark::kMicrosecond);

void BM_PgGetProductsPerProduct(benchmark::State& state) {
  pg_bench(state, kProducts, [&](PgShop& s) {
    benchmark::DoNotOptimize(json::to_json_text(db::products_with_batch_prices(*s.db)).size());
  });
}
BENCHMARK(BM_PgGetProductsPerProduct)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// PostgreSQL's figures are for the record only.
int main(int argc, char** argv) {
  return kr::bench::main_dropping_on_throw([&] {
    return kr::bench::run_held_to(argc, argv,
                                  {{"BM_SaveCodeOwners", "xB", 20},
                                   {"BM_ProductsByOneId", "xB", 15},
                                   {"BM_GetProductsPerProduct", "xB", 5}});
  });
}
