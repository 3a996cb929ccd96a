// Tills of one shop selling on one PostgreSQL database: 4 programs, then 8,
// each its own process with its own register, drawer and connections, each
// selling 5-line cash sales through the register checkout as fast as it can
// on 50 articles they all share. Printed: sales per second of 8 programs
// against 4 (target >= 1.6), the sales refused (target 0), the confirmed
// sales without their "sale created" or "stock changed" event (target 0),
// and whether the stock and the batches sold add up to the lines of the
// sales.
//
// Needs KR_TEST_PG_URL (make bench starts a server); skipped without it.
// 30 s per run; KR_BENCH_QUICK=1 sells 4 s per run.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_till.h"
#include "db/frame/pg_connection.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kArticles = 50;
constexpr int kLines = 5;
constexpr double kStock = 1e9;

struct Counts {
  long sold = 0;
  long refused = 0;
};

void seed(const kr::db::DatabaseTarget& target) {
  auto c = kr::db::open_database(target);
  kr::db::Transaction tx(*c);
  for (int i = 0; i < kArticles; ++i) {
    const std::string id = fmt::format("a{:02}", i);
    c->execute("INSERT INTO products (id, name, price, stock, cost) VALUES ($1, $2, 10, $3, 4)",
               {id, "Article " + id, kStock});
    c->execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
               "created_at) VALUES ($1, $2, $2, 4, '2024-01-01T00:00:00Z')",
               {id, kStock});
  }
  tx.commit();
}

// One program: waits for its turn to start, opens the shop, binds its
// register, opens its drawer, signs in, says it is ready, waits for the start
// of the selling, sells until `seconds` passed.
[[noreturn]] void program(const kr::db::DatabaseTarget& target, int n, int turn_fd, int ready_fd, int go_fd,
                          int out_fd, double seconds) {
  Counts counts;
  char byte = 'R';
  if (::read(turn_fd, &byte, 1) != 1) std::_Exit(2);
  {
    kr::bench::SignedInTill till("kr-bench-tills-" + std::to_string(n) + "-", fmt::format("machine-bench-till-{:02}", n),
                                 target);
    const std::string shift = fmt::format("sh{}-{}", n, ::getpid()), session = fmt::format("ws{}-{}", n, ::getpid());
    till.db->run([&](kr::db::Connection& c) {
      c.execute("UPDATE shifts SET status = 'closed' WHERE register_id = $1", {till.register_id});
      c.execute("UPDATE work_sessions SET status = 'ended' WHERE register_id = $1", {till.register_id});
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ($1, $2, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {shift, till.register_id});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ($1, 'manager-1', 'Admin', $2, '2024-05-01', 't', 'active', 0, 0)",
                {session, till.register_id});
    });
    const auto* row = till.dispatcher->table().find("sales_finalize_register_checkout");
    std::mt19937 pick(static_cast<unsigned>(n));
    if (::write(ready_fd, &byte, 1) != 1 || ::read(go_fd, &byte, 1) != 1) std::_Exit(2);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (long k = 0; Clock::now() < end; ++k) {
      json items = json::array();
      for (int l = 0; l < kLines; ++l) {
        const std::string id = fmt::format("a{:02}", pick() % kArticles);
        items.push_back({{"id", id}, {"name", "Article " + id}, {"quantity", 1}, {"price", 10}});
      }
      json sale = {{"id", fmt::format("t{}-{}-{}", n, ::getpid(), k)}, {"items", items}, {"subtotal", 10 * kLines},
                   {"discount", 0}, {"total", 10 * kLines}, {"paymentMethod", "cash"}, {"clientNumber", 1},
                   {"cashierName", "Admin"}, {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"},
                   {"sessionId", session}};
      json state = {{"registerId", till.register_id}, {"activeClient", 1}, {"discount", 0},
                    {"clientCarts", json::object()}, {"updatedAt", "t"}};
      const json args = {{"payload", {{"sale", sale}, {"session", state}, {"authToken", till.token}}}};
      const auto r = till.dispatcher->run_now(*row, {"sales_finalize_register_checkout",
                                                     kr::app::Payload::of_json(args), "main"});
      if (r.ok) {
        ++counts.sold;
      } else {
        if (++counts.refused <= 3) std::fprintf(stderr, "[shared tills] program %d: refused: %s\n", n, r.body.c_str());
      }
    }
  }
  const bool written = ::write(out_fd, &counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
  std::_Exit(written ? 0 : 3);
}

// Sales per second of `programs` programs selling side by side. They start
// one after the other (a program's opening of a shared database runs its
// schema steps under the opening's lock) and then sell together.
double run(const kr::db::DatabaseTarget& target, int programs, double seconds, Counts& total) {
  int turn[2], ready[2], go[2], out[2];
  if (::pipe(turn) || ::pipe(ready) || ::pipe(go) || ::pipe(out)) std::exit(1);
  std::vector<pid_t> children;
  for (int n = 0; n < programs; ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) program(target, n, turn[0], ready[1], go[0], out[1], seconds);
    children.push_back(pid);
  }
  // Only the programs write these now: a program that ends early ends the read.
  ::close(ready[1]);
  ::close(out[1]);
  ::close(go[0]);
  ::close(turn[0]);
  char byte;
  for (int n = 0; n < programs; ++n) {
    if (::write(turn[1], "T", 1) != 1) std::exit(1);
    if (::read(ready[0], &byte, 1) != 1) {
      std::fprintf(stderr, "[shared tills] a program ended before it was ready\n");
      std::exit(1);
    }
  }
  const auto t0 = Clock::now();
  for (int n = 0; n < programs; ++n)
    if (::write(go[1], "G", 1) != 1) std::exit(1);
  Counts sum;
  for (int n = 0; n < programs; ++n) {
    Counts c;
    if (::read(out[0], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) {
      std::fprintf(stderr, "[shared tills] a program ended without its counts\n");
      std::exit(1);
    }
    sum.sold += c.sold;
    sum.refused += c.refused;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  for (int fd : {turn[1], ready[0], go[1], out[0]}) ::close(fd);
  total.sold += sum.sold;
  total.refused += sum.refused;
  std::printf("[shared tills] %d programs: %ld sales in %.1f s, %.0f sales/s, %ld refused\n", programs, sum.sold,
              elapsed, sum.sold / elapsed, sum.refused);
  return sum.sold / elapsed;
}

}  // namespace

int main() {
  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (!admin_url || !*admin_url) {
    std::printf("[shared tills] KR_TEST_PG_URL not set: skipped\n");
    return 0;
  }
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const double seconds = quick ? 4 : 30;
  const std::string admin(admin_url);
  const std::string name = fmt::format("kr_bench_tills_{}", ::getpid());
  kr::db::PgConnection::connect(admin)->batch("CREATE DATABASE " + name);
  const kr::db::DatabaseTarget target = kr::db::PostgresTarget{admin.substr(0, admin.rfind('/') + 1) + name};
  seed(target);

  Counts total;
  const double four = run(target, 4, seconds, total);
  const double eight = run(target, 8, seconds, total);

  long sales = 0, without_events = 0, sold_units = 0, stock_gone = 0, batches_gone = 0;
  {
    auto c = kr::db::PgConnection::connect(std::get<kr::db::PostgresTarget>(target).url);
    const auto number = [&](const char* sql) { return c->one(sql, {}, [](const kr::db::Row& r) { return r.i64(0); }); };
    sales = number("SELECT COUNT(*) FROM sales");
    without_events = number(
        "SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM domain_events e WHERE e.domain = 'sales' "
        "AND e.action = 'created' AND e.entity_id = s.id) OR NOT EXISTS (SELECT 1 FROM domain_events e "
        "WHERE e.domain = 'stock' AND e.action = 'changed' AND e.entity_id = s.id)");
    // Each line sells one unit.
    sold_units = number(
        "SELECT COALESCE(SUM((SELECT COUNT(*) FROM jsonb_array_elements(s.items_json::jsonb))), 0)::bigint FROM sales s");
    batches_gone = number("SELECT COALESCE(SUM(initial_quantity - remaining_quantity), 0)::bigint FROM inventory_batches");
    stock_gone = number(fmt::format("SELECT COALESCE(SUM({} - stock), 0)::bigint FROM products", kStock).c_str());
  }
  const bool totals =
      sales == total.sold && sold_units == kLines * sales && stock_gone == sold_units && batches_gone == sold_units;
  std::printf("[shared tills] 8 programs / 4 programs = %.2f (target >= 1.6); refused %ld (target 0); confirmed "
              "sales without their events %ld (target 0); totals %s (%ld sales, %ld units sold, %ld units of stock gone)\n",
              four > 0 ? eight / four : 0.0, total.refused, without_events, totals ? "right" : "WRONG", sales,
              sold_units, stock_gone);
  kr::db::PgConnection::connect(admin)->batch("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  return 0;
}
