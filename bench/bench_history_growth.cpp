// What the day's work costs as the shop's history grows, on a SQLite shop
// holding 1,000,000 past sales against one holding 10,000, in the same run,
// each past sale with its cash movement and its two events as the tills
// wrote them, the two shops open side by side and measured in turns. Target
// for each: at most 1.5 times; the bench fails when one is missed.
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
#include <memory>
#include <tuple>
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

// Both shops are open side by side and measured in turns, a block of calls
// on one and then on the other, so that what else the machine does at the
// time weighs on both alike; a block's first call pays for the switch (the
// signing secret of the other shop read again) and the medians leave it out.

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Call>
std::pair<double, double> medians_in_turns(int blocks, int block, Call&& call) {
  std::vector<double> ms[2];
  for (int b = 0; b < blocks; ++b)
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < block; ++j) {
        const auto t0 = Clock::now();
        call(k, b * block + j);
        ms[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
  return {median(ms[0]), median(ms[1])};
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const long small = 10000, large = quick ? 100000 : 1000000;
  const int blocks = quick ? 6 : 16;
  const long sizes[2] = {small, large};
  std::unique_ptr<HistoryTill> tills[2];
  for (int k = 0; k < 2; ++k) {
    const auto t0 = Clock::now();
    tills[k] = std::make_unique<HistoryTill>(sizes[k]);
    std::printf("[history] %ld past sales seeded in %.1f s\n", sizes[k],
                std::chrono::duration<double>(Clock::now() - t0).count());
  }
  struct Costs {
    double sale, closure, dashboard;
  } at[2];
  {
    std::unique_ptr<kr::bench::TillLanServer> servers[2];
    std::unique_ptr<kr::bench::LanClient> clients[2];
    for (int k = 0; k < 2; ++k) {
      servers[k] = std::make_unique<kr::bench::TillLanServer>(tills[k]->app);
      clients[k] = std::make_unique<kr::bench::LanClient>(servers[k]->port(), tills[k]->token);
    }
    const auto sell = [&](int k, int i) {
      const auto [status, body] =
          clients[k]->send(http::verb::post, "/sales", HistoryTill::lan_sale(fmt::format("now-{}", i)));
      if (status != 200) {
        std::fprintf(stderr, "POST /sales: %u %s\n", status, body.c_str());
        std::exit(1);
      }
    };
    constexpr int kSales = 25;  // a block of sales
    medians_in_turns(1, kSales, sell);  // warm-up
    std::tie(at[0].sale, at[1].sale) = medians_in_turns(blocks, kSales, [&](int k, int i) { sell(k, kSales + i); });
  }
  const std::string today = "2024-05-01";
  const auto run_all = [&](int k, const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
    for (const auto& [name, args] : calls) {
      nlohmann::json a = args;
      a["authToken"] = tills[k]->token;
      tills[k]->run(name, a);
    }
  };
  const std::vector<std::pair<std::string, nlohmann::json>> closure = {
      {"closure_get", {{"businessDate", today}}}, {"closure_draft_get", {{"businessDate", today}}}};
  const std::vector<std::pair<std::string, nlohmann::json>> dashboard = {
      {"reports_sales_figures", {{"from", today}, {"to", today}, {"aggregation", "day"}}},
      {"sales_between", {{"from", today}, {"to", today}}}};
  // Screens' reads in shorter turns, many of them: each takes longer than a
  // sale, and a busy moment of the machine is then shared by both shops.
  constexpr int kReads = 5;
  const int read_blocks = std::max(4, blocks);
  std::tie(at[0].closure, at[1].closure) =
      medians_in_turns(read_blocks, kReads, [&](int k, int) { run_all(k, closure); });
  std::tie(at[0].dashboard, at[1].dashboard) =
      medians_in_turns(read_blocks, kReads, [&](int k, int) { run_all(k, dashboard); });
  for (int k = 0; k < 2; ++k)
    std::printf("[history] %ld past sales: LAN sale median %.2f ms, closure screen %.2f ms, dashboard today %.2f ms\n",
                sizes[k], at[k].sale, at[k].closure, at[k].dashboard);
  const double sale = at[1].sale / at[0].sale, closure_ratio = at[1].closure / at[0].closure,
               dashboard_ratio = at[1].dashboard / at[0].dashboard;
  std::printf("[history] %ld past sales / %ld (target <= 1.5 each): LAN sale %.2f, closure screen %.2f, "
              "dashboard today %.2f\n",
              large, small, sale, closure_ratio, dashboard_ratio);
  return sale <= 1.5 && closure_ratio <= 1.5 && dashboard_ratio <= 1.5 ? 0 : 1;
}
