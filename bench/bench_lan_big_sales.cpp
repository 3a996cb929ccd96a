// What the till's own checkout waits for while a paired phone posts the
// largest sales the LAN takes (500 lines, of as many articles) one after
// the other, against the same checkout with nothing else, on SQLite and, with
// KR_TEST_PG_URL, on a PostgreSQL shop; and what a sale of many lines of one
// article costs as its lines grow.
//
//   checkout  the till's checkout every 5 ms (5 lines, through the
//             dispatcher), in windows taken in turns: alone, and beside the
//             client; each side's p99 over the samples of all its windows
//   lines     a phone's sale (POST /sync/sales) of 500 lines of one
//             article against 250 lines of it, in turns; the medians' ratio (2 when the cost is linear in
//             the lines)
//
// Targets: the checkout's p99 beside the client within 2x of its p99 alone,
// on each database; 500 lines within 2.4x of 250. KR_BENCH_QUICK=1 keeps the
// run short; KR_BENCH_LINES=n has the phone post sales of n lines instead.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_pg.h"
#include "bench/bench_till.h"
#include "bench/bench_timing.h"
#include "db/sales/sale_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
namespace http = boost::beast::http;

const int kArticles = std::getenv("KR_BENCH_LINES") ? std::atoi(std::getenv("KR_BENCH_LINES")) : static_cast<int>(kr::sales::kMaxSaleLines);

// A till selling at its counter and on the LAN, with kArticles more
// articles (b0 …) in stock for the LAN's large sales.
struct BigSalesTill : kr::bench::LanSellingTill {
  BigSalesTill(const std::string& folder, const std::string& machine, std::optional<kr::db::DatabaseTarget> shared)
      : LanSellingTill(folder, machine, std::move(shared)) {
    db->run([&](kr::db::Connection& c) {
      for (int i = 0; i < kArticles; ++i) {
        const std::string id = "b" + std::to_string(i);
        c.execute(c.render("INSERT INTO products (id, name, stock, cost, price) VALUES ({p1}, {p2}, 1e9, 2, 4)"),
                  {id, "Article " + id});
        c.execute(c.render("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, "
                           "unit_cost, created_at) VALUES ({p1}, 1e9, 1e9, 2, '2024-01-01T00:00:00Z')"),
                  {id});
      }
    });
  }
};

// A phone's POST /sync/sales body of `lines` lines: each of another
// article, or all of b0.
std::string big_sale(const std::string& id, int lines, bool one_article) {
  json items = json::array();
  for (int i = 0; i < lines; ++i)
    items.push_back({{"id", one_article ? std::string("b0") : "b" + std::to_string(i)},
                     {"name", "Article"},
                     {"quantity", 1},
                     {"price", 4}});
  return json{{"sale",
               {{"id", id},
                {"timestamp", "2024-05-01T10:00:00Z"},
                {"items", items},
                {"subtotal", 4 * lines},
                {"discount", 0},
                {"total", 4 * lines},
                {"paymentMethod", "card"},
                {"clientNumber", 1},
                {"cashierName", "Admin"},
                {"cashierId", "manager-1"}}}}
      .dump();
}

struct Figures {
  double p99_alone = 0, p99_beside = 0, lines_growth = 0, ms_250 = 0, ms_500 = 0;
  std::size_t alone = 0, beside = 0;
  long posted = 0;
};

Figures measure(const std::string& what, std::optional<kr::db::DatabaseTarget> shared, bool quick) {
  BigSalesTill till("kr-bench-big-sales-" + what + "-", "machine-bench-big-" + what, std::move(shared));
  kr::bench::TillLanServer server(till.app);
  const int rounds = quick ? 3 : 8;
  const double window = quick ? 0.8 : 1.5;
  int next_checkout = 0;
  long next_sale = 0;

  // The till's checkouts while `work` runs.
  const auto probe_during = [&](std::vector<double>& ms, const std::function<void()>& work) {
    std::atomic<bool> stop{false};
    std::thread probe([&] {
      while (!stop) {
        const auto t0 = Clock::now();
        till.run("sales_finalize_register_checkout", till.sale(next_checkout++));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    try {
      work();
    } catch (...) {
      stop = true;
      probe.join();
      throw;
    }
    stop = true;
    probe.join();
  };
  const auto wait_window = [&] { std::this_thread::sleep_for(std::chrono::duration<double>(window)); };
  // A phone paired with the till, on a register of its own.
  std::string device;
  {
    const std::string code = json::parse(till.run("phone_pairing_open", {{"authToken", till.token}}))["code"];
    kr::bench::LanClient pairing(server.port(), "");
    const auto [status, body] =
        pairing.send(http::verb::post, "/pair/redeem", json{{"code", code}, {"name", "Bench"}}.dump());
    if (status != 200) throw std::runtime_error(fmt::format("POST /pair/redeem answered {}: {}", status, body));
    device = json::parse(body)["token"];
  }
  kr::bench::LanClient client(server.port(), device);
  const auto post = [&](int lines, bool one_article) {
    const auto [status, body] = client.send(http::verb::post, "/sync/sales",
                                            big_sale(fmt::format("big-{}-{}", what, next_sale++), lines, one_article));
    if (status != 200) throw std::runtime_error(fmt::format("POST /sync/sales answered {}: {}", status, body));
  };

  Figures f;
  std::vector<double> alone_ms, beside_ms;
  kr::bench::in_turns(
      rounds, [&](int) { probe_during(alone_ms, wait_window); },
      [&](int) {
        probe_during(beside_ms, [&] {
          const auto end = Clock::now() + std::chrono::duration<double>(window);
          while (Clock::now() < end) {
            post(kArticles, false);
            ++f.posted;
          }
        });
      });
  f.alone = alone_ms.size();
  f.beside = beside_ms.size();
  f.p99_alone = kr::bench::percentile_of(alone_ms, 0.99);
  f.p99_beside = kr::bench::percentile_of(beside_ms, 0.99);

  // Many lines of one article, 250 and 500, in turns.
  std::vector<double> t250, t500;
  const auto timed = [&](std::vector<double>& into, int lines) {
    const auto t0 = Clock::now();
    post(lines, true);
    into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  kr::bench::in_turns(
      quick ? 5 : 15, [&](int) { timed(t250, kArticles / 2); }, [&](int) { timed(t500, kArticles); });
  f.ms_250 = kr::bench::median_of(t250);
  f.ms_500 = kr::bench::median_of(t500);
  f.lines_growth = f.ms_500 / f.ms_250;

  std::printf("[%s] checkout p99: alone %.2f ms (%zu checkouts), beside a phone posting %d-line sales %.2f ms "
              "(%zu checkouts, %ld sales): %.2fx\n",
              what.c_str(), f.p99_alone, f.alone, kArticles, f.p99_beside, f.beside, f.posted,
              f.p99_alone > 0 ? f.p99_beside / f.p99_alone : 0.0);
  std::printf("[%s] one article: %d lines %.2f ms, %d lines %.2f ms: %.2fx\n", what.c_str(), kArticles / 2, f.ms_250,
              kArticles, f.ms_500, f.lines_growth);
  return f;
}

}  // namespace

static int bench_main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  std::vector<std::pair<std::string, Figures>> runs;
  runs.emplace_back("sqlite", measure("sqlite", std::nullopt, quick));

  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (admin_url && *admin_url) {
    kr::bench::PgShopDatabases databases(admin_url);
    runs.emplace_back("postgres",
                      measure("postgres", databases.create(fmt::format("kr_bench_big_sales_{}", ::getpid())), quick));
  } else {
    std::printf("[postgres] KR_TEST_PG_URL not set: PostgreSQL not measured\n");
  }

  bool met = true;
  for (const auto& [what, f] : runs) {
    const double ratio = f.p99_alone > 0 ? f.p99_beside / f.p99_alone : 99;
    std::printf("%s: checkout p99 beside the largest sales / alone %.2f (target <= 2), %d lines / %d lines of one "
                "article %.2f (target <= 2.4)\n",
                what.c_str(), ratio, kArticles, kArticles / 2, f.lines_growth);
    met = met && ratio <= 2.0 && f.lines_growth <= 2.4;
  }
  return met ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
