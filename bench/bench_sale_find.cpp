// What the till waits for when a receipt code is typed: sale_find {receipt}
// through the dispatcher on a database of 1,000,000 sales (SQLite, WAL),
// against a bare primary-key SELECT of the same sale's columns on the same
// file and the check of the caller's session that every read of sales
// makes, in the same run. Target: at most 3x that; the search must not
// grow with the number of sales.
//
// KR_BENCH_QUICK=1 runs on 100,000 sales.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/sales/receipt_code.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_row.h"
#include "bench/bench_till.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string sale_id(long i) { return "sale-" + std::to_string(1700000000 + i) + "-" + std::to_string(i * 7919 % 100003); }

// The sales as the writer stores them, codes included, in one transaction.
void fill(kr::db::DbState& db, long count) {
  // A page cache big enough that the fill does not spill pages one by one.
  db.run([](kr::db::Connection& c) { c.batch("PRAGMA cache_size = -400000"); });
  db.transact([&](kr::db::Connection& c) {
    for (long i = 0; i < count; ++i) {
      const std::string id = sale_id(i);
      const long day = i / 2000;
      c.execute(
          "INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
          "cashier_name, cashier_id, receipt_code) VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'cash', 'Ana', 'u1', ?6)",
          {id, "2024-01-01T10:00:" + std::to_string(i % 60) + "." + std::to_string(i) + "Z",
           "2024-" + std::to_string(1 + day % 12) + "-" + std::to_string(1 + day % 28),
           R"([{"id":"p1","name":"Article","quantity":1,"price":10,"cost":4}])", 10.0 + static_cast<double>(i % 7),
           kr::sales::receipt_code(id)});
    }
  });
}

template <class F>
double per_call_ns(int calls, F&& fn) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const long sales = quick ? 100000 : 1000000;
  const int calls = quick ? 20000 : 100000;
  kr::bench::SignedInTill till("kr-bench-sale-find-", "bench-sale-find-pc");
  const auto fill_start = Clock::now();
  fill(*till.db, sales);
  std::printf("sales: %ld (filled in %.1f s)\n", sales,
              std::chrono::duration<double>(Clock::now() - fill_start).count());

  std::mt19937_64 rng(42);
  std::uniform_int_distribution<long> pick(0, sales - 1);
  std::vector<std::string> ids(static_cast<std::size_t>(calls));
  for (auto& id : ids) id = sale_id(pick(rng));
  std::vector<kr::app::CommandCall> finds;
  finds.reserve(ids.size());
  for (const auto& id : ids)
    finds.push_back({"sale_find", kr::app::Payload::of_json(json{{"receipt", kr::sales::receipt_code(id)}, {"authToken", till.token}}), "main"});
  const kr::app::CommandRow* row = till.dispatcher->table().find("sale_find");

  const std::string by_id = std::string("SELECT ") + std::string(kr::sales::kSaleColumns) + " FROM sales WHERE id = ?1";
  auto pk_read = [&](int i) {
    auto s = till.db->run([&](kr::db::Connection& c) { return c.optional(by_id, {ids[i]}, kr::sales::read_sale_row); });
    if (!s) std::abort();
  };
  auto signed_pk_read = [&](int i) {
    pk_read(i);
    kr::app::AuthCall call(till.app);
    kr::auth::require_session_user(call.state(), till.token);
  };
  auto receipt_find = [&](int i) {
    auto r = till.dispatcher->run_now(*row, finds[static_cast<std::size_t>(i)]);
    if (!r.ok || r.body == "null") {
      std::fprintf(stderr, "sale_find failed: %s\n", r.body.c_str());
      std::abort();
    }
  };
  std::vector<std::string> codes;
  for (const auto& id : ids) codes.push_back(kr::sales::receipt_code(id));
  auto direct_find = [&](int i) {
    if (!kr::sales::sale_find_row(*till.db, std::nullopt, codes[static_cast<std::size_t>(i)])) std::abort();
  };
  // Warm both paths, then alternate rounds so neither gets a colder cache.
  per_call_ns(std::min(calls, 2000), signed_pk_read);
  per_call_ns(std::min(calls, 2000), receipt_find);
  double pk = 0;
  double find = 0;
  for (int round = 0; round < 3; ++round) {
    pk += per_call_ns(calls / 3, signed_pk_read);
    find += per_call_ns(calls / 3, receipt_find);
  }
  std::printf("sale_find_row alone: %.2f us/call\n", per_call_ns(calls / 3, direct_find) / 1000.0);
  std::printf("primary-key SELECT: %.2f us/call\n", per_call_ns(calls / 3, pk_read) / 1000.0);
  std::printf("primary-key SELECT and session check: %.2f us/call\n", pk / 3000.0);
  std::printf("sale_find {receipt} via dispatcher: %.2f us/call\n", find / 3000.0);
  const double ratio = find / pk;
  std::printf("sale_find/(primary-key and session check) ratio: %.2f (target <= 3)\n", ratio);
  return ratio <= 3.0 ? 0 : 1;
}
