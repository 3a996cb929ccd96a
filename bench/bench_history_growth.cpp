// What the day's work costs as the shop's history grows, on a SQLite shop
// holding 1,000,000 past sales against one holding 10,000, in the same run,
// each past sale with its cash movement and its two events as the tills
// wrote them. Target for each: at most 1.5 times.
//  - A sale from another till: POST /sales (5 lines, cash), the median of
//    sequential sales on one keep-alive connection.
//  - The closure screen's reads of today (closure_get, closure_draft_get).
//  - The dashboard's "today": the day's figures and sales
//    (reports_sales_figures, sales_between).
// KR_BENCH_QUICK=1 compares 100,000 with 10,000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_till.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

struct HistoryTill : kr::bench::LanSellingTill {
  explicit HistoryTill(long sales) : LanSellingTill(fmt::format("kr-bench-lan-history-{}-", sales), "machine-bench-hist") {
    // Past days' sales, written by set statements through the program's own
    // connection, so the change journal's triggers see them as they saw the
    // tills' sales.
    db->run([&](kr::db::Connection& c) {
      c.batch("BEGIN");
      c.batch(fmt::format(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, subtotal, "
          "total, payment_method, cashier_name, cashier_id) SELECT printf('past-%08d', i), "
          "strftime('%Y-%m-%dT10:00:00.000Z', '2024-04-30', '-' || (i % 2000) || ' days'), '{1}', "
          "date('2024-04-30', '-' || (i % 2000) || ' days'), 'ws-old', 'sh-old', "
          "'[{{\"id\":\"p1\",\"name\":\"Article\",\"quantity\":1,\"price\":10,\"cost\":9}}]', 10, 10, 'cash', "
          "'Admin', 'manager-1' FROM n;"
          "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, session_id, "
          "source_id) SELECT 'cash-for-' || id, 'sale', 10, timestamp, '', 'manager-1', 'Admin', register_id, "
          "session_id, id FROM sales WHERE id LIKE 'past-%';"
          "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) SELECT 'sales', 'created', id, "
          "'manager-1', timestamp FROM sales WHERE id LIKE 'past-%';"
          "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) SELECT 'stock', 'changed', id, "
          "'manager-1', timestamp FROM sales WHERE id LIKE 'past-%';",
          sales - 1, register_id));
      c.batch("COMMIT");
      c.batch("ANALYZE");
    });
  }
};

// Median milliseconds of `rounds` LAN sales, after a few to warm up.
double median_sale_ms(HistoryTill& till, int rounds) {
  kr::bench::TillLanServer server(till.app);
  kr::bench::LanClient client(server.port(), till.token);
  std::vector<double> ms;
  for (int i = 0; i < rounds + 10; ++i) {
    const auto t0 = Clock::now();
    const auto [status, body] = client.send(http::verb::post, "/sales", HistoryTill::lan_sale(fmt::format("now-{}", i)));
    if (status != 200) {
      std::fprintf(stderr, "POST /sales: %u %s\n", status, body.c_str());
      std::exit(1);
    }
    if (i >= 10) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Median milliseconds of `rounds` runs of the given commands of today, one
// after the other, after a few to warm up.
double median_reads_ms(HistoryTill& till, const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                       int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds + 3; ++i) {
    const auto t0 = Clock::now();
    for (const auto& [name, args] : calls) till.run(name, args);
    if (i >= 3) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const long small = 10000, large = quick ? 100000 : 1000000;
  const int rounds = quick ? 150 : 400;
  const long sizes[2] = {small, large};
  struct Costs {
    double sale, closure, dashboard;
  } at[2];
  for (int k = 0; k < 2; ++k) {
    const auto t0 = Clock::now();
    HistoryTill till(sizes[k]);
    const double seeded = std::chrono::duration<double>(Clock::now() - t0).count();
    at[k].sale = median_sale_ms(till, rounds);
    const std::string today = "2024-05-01";
    at[k].closure = median_reads_ms(till,
                                    {{"closure_get", {{"businessDate", today}, {"authToken", till.token}}},
                                     {"closure_draft_get", {{"businessDate", today}, {"authToken", till.token}}}},
                                    rounds / 10);
    at[k].dashboard = median_reads_ms(
        till,
        {{"reports_sales_figures",
          {{"from", today}, {"to", today}, {"aggregation", "day"}, {"authToken", till.token}}},
         {"sales_between", {{"from", today}, {"to", today}, {"authToken", till.token}}}},
        rounds / 10);
    std::printf("[history] %ld past sales (seeded in %.1f s): LAN sale median %.2f ms, closure screen %.2f ms, "
                "dashboard today %.2f ms\n",
                sizes[k], seeded, at[k].sale, at[k].closure, at[k].dashboard);
  }
  std::printf("[history] %ld past sales / %ld (target <= 1.5 each): LAN sale %.2f, closure screen %.2f, "
              "dashboard today %.2f\n",
              large, small, at[1].sale / at[0].sale, at[1].closure / at[0].closure,
              at[1].dashboard / at[0].dashboard);
  return 0;
}
