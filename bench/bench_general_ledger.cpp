// What deriving the ledger costs on SQLite (WAL): a year of 200,000 sales of
// three lines, 2,000 customer returns, 3,000 purchases and 5,000 expenses
// (KR_BENCH_QUICK=1: half of each, well under 20 s).
//
// 1. The trial balance of the year (build_general_ledger, no JSON) against a
//    bare aggregation of the same rows on the same file: one SELECT per
//    source, the sales' lines through json_each. Target: at most 3×.
// 2. The same with twice the sales. Target: at most 2.2× the first time.
// 3. The financial statements of the year beside the year before, against
//    one ledger. Target: at most 1.5×.
// 4. The trial balance of the same year after eight years of history (four
//    times its sales before it). Target: at most 1.5× the year alone.
// 5. The management pack at the year's end over that whole history, against
//    the bare aggregates it stands on (the sales' lines and purchases summed
//    to the date, the sales on account by customer). Target: at most 3×.
// Each measure is the processor time of the quickest of a few rounds, the
// files taken in turns. The year and the doubled year run back to back, the
// one that goes first changing each round, and their ratio is the median over
// turns of two rounds (each order once) of the doubled time over the year's:
// the quickest of each taken apart would set one side's luckiest moment
// against the other's, and a side that always runs second, after the other's
// heap and pages, would carry that too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_books.h"
#include "bench/bench_timing.h"
#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/management_pack.h"

namespace {

using kr::bench::bare_pack_time;
using kr::bench::cpu_now;
using kr::bench::Stmt;

void step_all(Stmt& s) {
  while (sqlite3_step(s.s) == SQLITE_ROW) {
  }
  sqlite3_reset(s.s);
}

constexpr const char* kItems =
    R"([{"id":"p1","name":"Pain","quantity":2,"price":1.5,"cost":0.8,"vatRate":19},)"
    R"({"id":"p2","name":"Lait","quantity":1,"price":2.25,"cost":1.4,"vatRate":7},)"
    R"({"id":"p3","name":"Sel","quantity":3,"price":0.6,"cost":0.2,"vatRate":0}])";

void insert_sales(kr::db::DbState& db, int from, int count, const char* first_day = "2024-01-01", int days = 365) {
  db.run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    c.execute("WITH RECURSIVE k(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM k WHERE i < ?2) "
              "INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
              "cashier_name) SELECT 'sale-' || i, date(?4, '+' || (i % ?5) || ' days') || "
              "'T10:00:00.000Z', date(?4, '+' || (i % ?5) || ' days'), ?3, 7.05, 7.05, "
              "CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' ELSE 'credit' END, 'Admin' FROM k",
              {static_cast<std::int64_t>(from), static_cast<std::int64_t>(from + count - 1), std::string(kItems),
               std::string(first_day), static_cast<std::int64_t>(days)});
    c.batch("COMMIT");
  });
}

// The file as a shop's stands between two days: everything written back
// from the log, so neither measure pays for the other's inserts.
void checkpoint(kr::db::DbState& db) {
  db.run([](kr::db::Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

void insert_others(kr::db::DbState& db, int returns, int purchases, int expenses) {
  db.run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, "
              "reason, refund_method, register_id, total) SELECT 'ret-' || i, 'RET-' || i, 'sale-' || (i * 7), "
              "date('2024-01-01', '+' || (i % 365) || ' days') || 'T12:00:00.000Z', 'u', 'Admin', 'Retour', 'cash', "
              "'reg', 3 FROM k",
              {static_cast<std::int64_t>(returns)});
    c.execute("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, "
              "quantity, unit_amount, total) SELECT id, 1, 1, 'p1', 'Pain', 2, 1.5, 3 FROM customer_returns");
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, "
              "user_name) SELECT 'pur-' || i, date('2024-01-01', '+' || (i % 365) || ' days') || 'T08:00:00.000Z', "
              "'Grossiste', 119, date('2024-01-01', '+' || (i % 365) || ' days'), (i % 2) * 119, 'Admin' FROM k",
              {static_cast<std::int64_t>(purchases)});
    c.execute("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
              "SELECT id, 'p1', 'Pain', 100, 1, 100 FROM purchase_receipts");
    c.execute("INSERT INTO purchase_invoice_terms (purchase_id, payload) "
              "SELECT id, '{\"tax_rate\":19,\"payment_method\":\"cash\"}' FROM purchase_receipts");
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, "
              "user_name) SELECT 'exp-' || i, date('2024-01-01', '+' || (i % 365) || ' days') || 'T09:00:00.000Z', "
              "date('2024-01-01', '+' || (i % 365) || ' days'), 'Fournitures', 12.5, 'card', 'u', 'Admin' FROM k",
              {static_cast<std::int64_t>(expenses)});
    c.batch("COMMIT");
  });
}

double ledger_time(kr::db::DbState& db) {
  const double t0 = cpu_now();
  const auto r = kr::ledger::build_general_ledger(db, "2024-01-01", "2024-12-31");
  if (!r.balanced) std::exit(1);
  return cpu_now() - t0;
}

double statements_time(kr::db::DbState& db) {
  const double t0 = cpu_now();
  const auto s = kr::ledger::build_financial_statements(db, "2024-01-01", "2024-12-31", "2023-01-01", "2023-12-31");
  if (!s.balanceSheet.balanced || !s.cashFlow.reconciled) std::exit(1);
  return cpu_now() - t0;
}

double pack_time(kr::db::DbState& db) {
  const double t0 = cpu_now();
  const auto p = kr::ledger::build_management_pack(db, "2024-12-31", "2025-01-31", "bench");
  if (p.asOfDate != "2024-12-31") std::exit(1);
  return cpu_now() - t0;
}

double bare_time(sqlite3* raw) {
  Stmt sales(raw, "SELECT SUM(s.total), SUM(s.stamp_duty), SUM(json_extract(j.value, '$.quantity') * "
                  "json_extract(j.value, '$.price')), SUM(json_extract(j.value, '$.quantity') * "
                  "json_extract(j.value, '$.cost')) FROM sales s, json_each(s.items_json) j "
                  "WHERE substr(s.timestamp, 1, 10) BETWEEN '2024-01-01' AND '2024-12-31' GROUP BY s.payment_method");
  Stmt returns(raw, "SELECT SUM(r.total), SUM(l.quantity) FROM customer_returns r JOIN customer_return_lines l ON "
                    "l.return_id = r.id WHERE substr(r.issued_at, 1, 10) BETWEEN '2024-01-01' AND '2024-12-31'");
  Stmt purchases(raw, "SELECT SUM(p.total), SUM(p.amount_paid), SUM(i.total) FROM purchase_receipts p JOIN "
                      "purchase_items i ON i.purchase_id = p.id JOIN purchase_invoice_terms t ON t.purchase_id = p.id "
                      "WHERE p.document_date BETWEEN '2024-01-01' AND '2024-12-31'");
  Stmt expenses(raw, "SELECT payment_method, SUM(amount) FROM expenses WHERE business_date BETWEEN '2024-01-01' AND "
                     "'2024-12-31' GROUP BY payment_method");
  const double t0 = cpu_now();
  step_all(sales);
  step_all(returns);
  step_all(purchases);
  step_all(expenses);
  return cpu_now() - t0;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int scale = quick ? 2 : 1;
  const int sales = 200'000 / scale;
  // One file with a year of sales, one with twice as many, measured in
  // turns: a machine busy with other work weighs on both sides of each ratio
  // alike.
  kr::bench::SignedInTill year("kr-bench-general-ledger", "machine-bench-0151");
  kr::bench::SignedInTill doubled_year("kr-bench-general-ledger-2x", "machine-bench-0152");
  insert_sales(*year.db, 1, sales);
  insert_others(*year.db, 2'000 / scale, 3'000 / scale, 5'000 / scale);
  checkpoint(*year.db);
  // The doubled year starts as a page-for-page copy of the year.
  sqlite3_backup* copy = sqlite3_backup_init(doubled_year.raw, "main", year.raw, "main");
  if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE) std::exit(1);
  sqlite3_backup_finish(copy);
  insert_sales(*doubled_year.db, sales + 1, sales);
  checkpoint(*doubled_year.db);
  {
    Stmt rows(doubled_year.raw, "SELECT COUNT(*) FROM sales");
    if (sqlite3_step(rows.s) != SQLITE_ROW || sqlite3_column_int64(rows.s, 0) != 2 * sales) std::exit(1);
  }
  // The same year after eight years of history: four times its sales
  // spread over 2016..2023.
  kr::bench::SignedInTill aged("kr-bench-general-ledger-aged", "machine-bench-0153");
  copy = sqlite3_backup_init(aged.raw, "main", year.raw, "main");
  if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE) std::exit(1);
  sqlite3_backup_finish(copy);
  insert_sales(*aged.db, sales + 1, 4 * sales, "2016-01-01", 8 * 365);
  checkpoint(*aged.db);

  // The quickest of the rounds is each measure's own cost (the first round
  // also warms the page caches).
  // The year and the doubled year, whose ratio has the least room below its
  // target, get twice the rounds of the others: six turns to take the median
  // of rather than three.
  const int rounds = quick ? 2 : 6;
  const int doubling_rounds = quick ? 2 : 12;
  double ledger = 1e9, bare = 1e9, bare_doubled = 1e9, doubled = 1e9, statements = 1e9, after_history = 1e9,
         pack = 1e9, bare_pack = 1e9;
  std::vector<double> year_times, doubled_times;
  for (int i = 0; i < doubling_rounds; ++i) {
    const bool year_first = i % 2 == 0;
    if (year_first) year_times.push_back(ledger_time(*year.db));
    doubled_times.push_back(ledger_time(*doubled_year.db));
    if (!year_first) year_times.push_back(ledger_time(*year.db));
    ledger = std::min(ledger, year_times.back());
    doubled = std::min(doubled, doubled_times.back());
    if (i >= rounds) continue;
    bare = std::min(bare, bare_time(year.raw));
    bare_doubled = std::min(bare_doubled, bare_time(doubled_year.raw));
    statements = std::min(statements, statements_time(*doubled_year.db));
    after_history = std::min(after_history, ledger_time(*aged.db));
    pack = std::min(pack, pack_time(*aged.db));
    bare_pack = std::min(bare_pack, bare_pack_time(aged.raw));
  }
  const double twice = kr::bench::median_turn_ratio(doubled_times, year_times, 2);
  std::printf("trial balance of a year of %d sales: %.0f ms; bare aggregation: %.0f ms\n", sales, ledger * 1000,
              bare * 1000);
  std::printf("trial balance with %d sales: %.0f ms (quickest over quickest %.2f); bare aggregation: %.0f ms (%.2f)\n",
              2 * sales, doubled * 1000, doubled / ledger, bare_doubled * 1000, bare_doubled / bare);
  std::printf("statements of the year beside the year before: %.0f ms\n", statements * 1000);
  std::printf("the year after %d sales of history: %.0f ms\n", 4 * sales, after_history * 1000);
  std::printf("management pack over the whole history: %.0f ms; its bare aggregates: %.0f ms\n", pack * 1000,
              bare_pack * 1000);
  std::printf(
      "general_ledger: trial balance/bare %.2f; 2x sales %.2f; statements/ledger %.2f; year after history/year %.2f; "
      "pack/bare %.2f\n",
      ledger / bare, twice, statements / doubled, after_history / ledger, pack / bare_pack);
  const bool ok = ledger / bare <= 3 && twice <= 2.2 && statements / doubled <= 1.5 &&
                  after_history / ledger <= 1.5 && pack / bare_pack <= 3;
  if (!ok) std::printf("general_ledger: a target missed (3; 2.2; 1.5; 1.5; 3)\n");
  return ok ? 0 : 1;
}
