// What the stock screen waits for: the movement journal of one product in a
// shop of 2,000 products and 20,000 five-line sales. Compared with the
// nearest limit measured in the same run: a bare SQLite query reading the
// same product's sale rows. Target: at most 5 times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/stock/stock_journal.h"

namespace {

constexpr int kProducts = 2000;
constexpr int kSales = 20000;
constexpr int kLinesPerSale = 5;
// Has to match the five-digit padding of product_id and stay below kProducts, or no sale would
// hold it; with 100,000 lines spread evenly over 2,000 products, it appears on about 50.
const std::string kProduct = "prod-01234";

std::string product_id(int i) { return fmt::format("prod-{:05}", i); }

// A sale line as the sale writer stores it.
std::string line_json(int product, int qty) {
  // Doubled braces print as single ones, and the ".0" after the quantity makes the integer a JSON
  // real: 3 becomes 3.0.
  return fmt::format(
      R"({{"stockTracked":true,"id":"{}","name":"Produit {}","quantity":{}.0,"price":12.5,"cost":7.0,"vatRate":19.0,)"
      R"("barcode":null,"priceListId":null,"priceListName":null,"promotionCampaignId":null,"promotionCampaignName":null,)"
      R"("promotionRuleId":null,"promotionRuleName":null,"promotionSavings":0.0}})",
      product_id(product), product, qty);
}

// One transaction holds all 22,000 inserts, so SQLite commits once rather than once per row.
void fill(kr::db::Connection& c) {
  kr::db::Transaction tx(c);
  for (int i = 0; i < kProducts; ++i)
    c.execute("INSERT INTO products (id, name, stock, cost) VALUES (?1, ?2, ?3, 7)",
              {product_id(i), fmt::format("Produit {}", i), static_cast<double>(i % 50)});
  // The fixed seed gives the same sales on each run with the same standard library, so figures
  // from two runs can be compared.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, kProducts - 1);
  for (int s = 0; s < kSales; ++s) {
    std::string items = "[";
    // Quantities run 1, 2, 3, 1, 2 within a sale. Products are drawn independently, so one may
    // appear twice in the same sale.
    for (int l = 0; l < kLinesPerSale; ++l) items += (l ? "," : "") + line_json(pick(rng), 1 + l % 3);
    items += "]";
    // Days stay within 1 to 28, valid in February too: sale 59 gets 2024-12-04T10:59.
    c.execute("INSERT INTO sales (id, timestamp, items_json, total, payment_method, cashier_name, cashier_id) "
              "VALUES (?1, ?2, ?3, 62.5, 'cash', 'Caissier 1', 'cashier-1')",
              {fmt::format("sale-{:06}", s), fmt::format("2024-{:02}-{:02}T10:{:02}:00.000Z", 1 + s % 12, 1 + s % 28, s % 60),
               items});
  }
  tx.commit();
}

std::filesystem::path g_dir;
std::shared_ptr<kr::db::DbState> g_db;

void BM_bare_sales_query(benchmark::State& state) {
  auto c = kr::db::open_database(kr::db::SqliteTarget{g_dir / "shop.sqlite"});
  // The quotes make instr match the whole JSON string, not an id that merely begins with this one.
  const std::string key = "\"" + kProduct + "\"";
  for (auto _ : state) {
    std::size_t bytes = 0;
    c->each("SELECT id, timestamp, items_json, cashier_id, cashier_name, refunded_items_json FROM sales "
            "WHERE instr(items_json, ?1) > 0",
            {key}, [&](const kr::db::Row& r) { bytes += r.text_view(0).size() + r.text_view(2).size(); });
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_journal_of_product(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kr::stock::stock_journal_for_product(*g_db, kProduct));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps each time under its benchmark name for print_ratio, then prints as usual. Times come in
  // the unit set at registration; both benchmarks must share it for the ratio to hold.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Whether the ratio keeps its target.
  bool print_ratio() const {
    // A benchmark left out, by a filter for instance, counts as 0; without the bare time nothing
    // is printed and the result is false. With 4 ms bare and 12 ms for the journal, the ratio is
    // 3.00 and the target is met.
    const double bare = seconds_.count("bare_sales_query") ? seconds_.at("bare_sales_query") : 0;
    const double journal = seconds_.count("stock_journal") ? seconds_.at("stock_journal") : 0;
    if (bare > 0)
      std::printf("[stock_journal] journal of one product / bare sales query = %.2f (target <= 5)\n", journal / bare);
    return bare > 0 && journal / bare <= 5;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = std::filesystem::temp_directory_path() / fmt::format("kr-bench-stock-{}", getpid());
  std::filesystem::create_directories(g_dir);
  const kr::db::DatabaseTarget target = kr::db::SqliteTarget{g_dir / "shop.sqlite"};
  fill(*kr::db::open_database(target));
  g_db = std::make_shared<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));

  // These two names are the keys print_ratio looks up, so rename them in both places.
  benchmark::RegisterBenchmark("bare_sales_query", BM_bare_sales_query)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("stock_journal", BM_journal_of_product)->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.print_ratio();
  benchmark::Shutdown();

  // Releases the database before its directory is deleted.
  g_db.reset();
  std::filesystem::remove_all(g_dir);
  return met ? 0 : 1;
}
