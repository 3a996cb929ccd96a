// Sales per second of the register checkout: a 5-line cash sale sent as the
// front end sends it, through the dispatcher (argument reading, the
// caller's session, the till binding, the price check, FIFO stock, the
// cash movement, the session totals, the till state and the two domain
// events), on SQLite (WAL), with window events going nowhere. Baseline in
// the same run: one bare SQLite transaction writing the same rows on the
// same schema and settings with prepared, cached statements. Target: at
// least 0.5 of the bare rate.
//
// Also printed: statements per checkout (counted by SQLite's statement
// trace) and database-lock acquisitions per checkout, counted as the
// transactions begun plus the statements run outside any transaction (each
// of those is one call under the database lock).
//
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/checkout_till.h"
#include "db/events/domain_events.h"
#include "db/sales/receipt_code.h"

namespace {

using kr::bench::Stmt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Counters {
  long statements = 0;
  long locks = 0;
};

int on_trace(unsigned kind, void* ctx, void* p, void* x) {
  if (kind != SQLITE_TRACE_STMT) return 0;
  auto* c = static_cast<Counters*>(ctx);
  const char* sql = static_cast<const char*>(x);
  // Statements run from inside triggers are reported as "-- ..." comments.
  if (sql && std::strncmp(sql, "--", 2) == 0) return 0;
  ++c->statements;
  sqlite3* db = sqlite3_db_handle(static_cast<sqlite3_stmt*>(p));
  const bool begins = sql && (std::strncmp(sql, "BEGIN", 5) == 0);
  if (begins || sqlite3_get_autocommit(db)) ++c->locks;
  return 0;
}

double checkout_rate(int n, Counters& counters) {
  kr::bench::CheckoutTill till("cmd");
  for (int i = 0; i < 20; ++i) till.run("sales_finalize_register_checkout", kr::bench::checkout_args("warm-" + std::to_string(i), till.token));
  std::vector<json> args;
  args.reserve(n);
  for (int i = 0; i < n; ++i) args.push_back(kr::bench::checkout_args("att-" + std::to_string(i), till.token));
  till.db->run([&](kr::db::Connection&) { sqlite3_trace_v2(till.raw, SQLITE_TRACE_STMT, on_trace, &counters); });
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) till.run("sales_finalize_register_checkout", args[i]);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  till.db->run([&](kr::db::Connection&) { sqlite3_trace_v2(till.raw, 0, nullptr, nullptr); });
  return n / s;
}

// The rows one checkout writes, with the statements prepared once.
double bare_rate(int n) {
  kr::bench::CheckoutTill till("bare");
  sqlite3* db = till.raw;
  till.db->run([](kr::db::Connection& c) { kr::db::ensure_domain_events_sqlite(c); });
  Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
  Stmt sale(db,
            "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, subtotal, "
            "discount, discount_type, total, payment_method, client_number, cashier_name, cashier_id, client_id, "
            "refunded_items_json, fully_refunded, stamp_duty, receipt_code) VALUES (?1, ?2, ?3, '2024-05-01', 'ws1', "
            "'sh1', ?4, 50, 0, NULL, 50, 'cash', 1, 'Admin', 'manager-1', NULL, NULL, NULL, 0, ?5)");
  Stmt product(db, "UPDATE products SET stock = stock - 1 WHERE id = ?1");
  Stmt batch(db, "UPDATE inventory_batches SET remaining_quantity = remaining_quantity - 1 WHERE product_id = ?1");
  Stmt cash(db,
            "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
            "business_date, session_id, shift_id, source_id) VALUES (?1, 'sale', 50, ?2, 'kr:note.sale {\"client\":1}', "
            "'manager-1', 'Admin', ?3, '2024-05-01', 'ws1', 'sh1', ?4)");
  Stmt session(db, "UPDATE work_sessions SET sales_total = sales_total + 50, expected_cash = expected_cash + 50 "
                   "WHERE id = 'ws1'");
  Stmt till_state(db,
                  "INSERT INTO register_sessions (register_id, active_client, discount, client_carts_json, updated_at) "
                  "VALUES (?1, 1, 0, '{}', ?2) ON CONFLICT(register_id) DO UPDATE SET updated_at = excluded.updated_at");
  Stmt event(db, "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
                 "VALUES (?1, ?2, ?3, 'manager-1', ?4)");
  json lines = json::array();
  for (int i = 1; i <= 5; ++i)
    lines.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                     {"price", 10}, {"cost", 9}, {"stockTracked", true}});
  const std::string items = lines.dump();
  const std::string ts = "2024-05-01T10:00:00.000Z";
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    const std::string id = "bare-" + std::to_string(i);
    begin.step();
    sale.text(1, id).text(2, ts).text(3, till.register_id).text(4, items).text(5, kr::sales::receipt_code(id)).step();
    for (int k = 1; k <= 5; ++k) {
      const std::string p = "p" + std::to_string(k);
      product.text(1, p).step();
      batch.text(1, p).step();
    }
    cash.text(1, "cash-for-" + id).text(2, ts).text(3, till.register_id).text(4, id).step();
    session.step();
    till_state.text(1, till.register_id).text(2, ts).step();
    event.text(1, "sales").text(2, "created").text(3, id).text(4, ts).step();
    event.text(1, "stock").text(2, "changed").text(3, id).text(4, ts).step();
    commit.step();
  }
  return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int n = quick ? 300 : 3000;
  Counters counters;
  const double checkout = checkout_rate(n, counters);
  const double bare = bare_rate(n);
  std::printf("checkout: %.0f sales/s; bare transaction: %.0f sales/s (%d sales each)\n", checkout, bare, n);
  std::printf("checkout/bare ratio: %.2f (target >= 0.5); statements per checkout: %.1f; lock acquisitions per "
              "checkout: %.1f\n",
              checkout / bare, static_cast<double>(counters.statements) / n, static_cast<double>(counters.locks) / n);
  return checkout / bare >= 0.5 ? 0 : 1;
}
