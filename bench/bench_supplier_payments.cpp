// What settling with a supplier costs, through the dispatcher on SQLite (WAL):
//
// 1. supplier_payment_create (transfer, spread oldest first) for a supplier
//    with 5,000 invoices of which 4,990 are settled, against one grouped
//    query of their open balances plus the same writes (contact, allocation,
//    payment row) in one transaction, same run. Target: at most 3×.
// 2. supplier_credit_available for that supplier against the reads it is
//    made of, bare: the same grouped query of the open balances and the sum
//    of the supplier's payments not yet placed on an invoice, in blocks
//    taken in turns. Target: at most 2×.
// 3. purchase_return_create of one line on top of 100,000 stored purchases
//    against an empty history, in blocks taken in turns. Target: within 1.2×.
// 4. supplier_payment_create with a request id of its own each time against
//    the same payment without one, in alternating blocks. Target: at most
//    1.05× (the key's look-up, digest and row).
//
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "bench/bench_till.h"

namespace {

using kr::bench::Stmt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Till : kr::bench::SignedInTill {
  explicit Till(const std::string& tag) : SignedInTill("kr-bench-supplier-" + tag, "machine-bench-0003") {
    db->run([&](kr::db::Connection& c) {
      c.execute("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Article p1', 0, 0, 9)");
      c.execute("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
      c.execute("INSERT INTO contacts (id, type, name) VALUES ('s2', 'supplier', 'Autre')");
    });
  }
  // `n` invoices of 10 of `supplier`, dated one a day from 2020; the first
  // `settled` paid by an earlier transfer. The supplier owes the rest.
  void add_invoices(const std::string& supplier, int n, int settled) {
    db->run([&](kr::db::Connection& c) {
      c.batch("BEGIN");
      c.execute(
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
          "INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, amount_paid, discount, "
          "document_date, user_id, user_name, posting_day) SELECT ?2 || '-' || printf('%06d', i), "
          "'2020-01-01T00:00:00+00:00', ?2, 'Grossiste', 10, 0, 0, date('2020-01-01', '+' || i || ' days'), "
          "'manager-1', 'Admin', '2020-01-01' FROM k",
          {static_cast<std::int64_t>(n), supplier});
      c.execute("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) SELECT id, "
                "'p1', 'Article p1', 2, 5, 10 FROM purchase_receipts WHERE supplier_id = ?1",
                {supplier});
      c.execute("INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, timestamp) "
                "VALUES ('vfp-old-' || ?1, ?1, 'Grossiste', ?2, 'transfer', '2020-01-01T00:00:00.000Z')",
                {supplier, 10.0 * settled});
      c.execute("INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) SELECT 'vfp-old-' || ?1, "
                "id, 10 FROM purchase_receipts WHERE supplier_id = ?1 ORDER BY id LIMIT ?2",
                {supplier, static_cast<std::int64_t>(settled)});
      c.execute("UPDATE contacts SET balance = ?1, lifetime_purchased = ?2, lifetime_paid = ?3 WHERE id = ?4",
                {-10.0 * (n - settled), 10.0 * n, 10.0 * settled, supplier});
      c.batch("COMMIT");
    });
  }
};

struct PaymentFigures {
  double command = 0, bare = 0, credit = 0, query = 0, credit_ratio = 0, keyed = 0, unkeyed = 0, keyed_ratio = 0;
};

PaymentFigures payment_figures(int rounds) {
  Till till("pay");
  till.add_invoices("s1", 5000, 4990);
  const json args = {{"supplierId", "s1"}, {"amount", 0.01}, {"method", "transfer"}, {"userId", "x"},
                     {"userName", "x"},    {"authToken", till.token}};
  for (int i = 0; i < 10; ++i) till.run("supplier_payment_create", args);
  PaymentFigures f;
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) till.run("supplier_payment_create", args);
  f.command = seconds_since(t0) / rounds;
  // Blocks of 10 with and without a request id, in turns (ABBA) so that the
  // database's growth weighs on both alike; the ratio is the median over
  // each two pairs of blocks (both orders), so that a busy moment of the
  // machine weighs one reading.
  constexpr int kKeyBlock = 10;
  json keyed = args;
  std::vector<double> with_id, without_id;
  const auto block_of = [&](bool key, int block) {
    const auto start = Clock::now();
    for (int i = 0; i < kKeyBlock; ++i) {
      if (!key) {
        till.run("supplier_payment_create", args);
        continue;
      }
      keyed["requestId"] = "bench-req-" + std::to_string(block) + "-" + std::to_string(i);
      till.run("supplier_payment_create", keyed);
    }
    (key ? with_id : without_id).push_back(seconds_since(start) / kKeyBlock);
  };
  kr::bench::in_turns(rounds / kKeyBlock, [&](int block) { block_of(false, block); },
                      [&](int block) { block_of(true, block); });
  f.keyed = kr::bench::median_of(with_id);
  f.unkeyed = kr::bench::median_of(without_id);
  f.keyed_ratio = kr::bench::median_turn_ratio(with_id, without_id, 2);
  sqlite3* db = till.raw;
  Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
  Stmt open(db, "SELECT r.id, r.total - r.amount_paid - COALESCE(SUM(a.amount), 0) FROM purchase_receipts r "
                "LEFT JOIN purchase_payment_allocations a ON a.purchase_id = r.id WHERE r.supplier_id = ?1 "
                "GROUP BY r.id ORDER BY COALESCE(NULLIF(r.document_date, ''), r.created_at), r.created_at, r.id");
  Stmt contact(db, "UPDATE contacts SET balance = balance + ?1, lifetime_paid = lifetime_paid + ?1 WHERE id = 's1'");
  Stmt share(db, "INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(payment_id, purchase_id) DO UPDATE SET amount = amount + excluded.amount");
  Stmt row(db, "INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, note, user_id, "
               "user_name, timestamp) VALUES (?1, 's1', 'Grossiste', ?2, 'transfer', '', 'x', 'x', "
               "'2024-01-01T00:00:00.000Z')");
  auto first_open = [&]() {
    std::string id;
    while (sqlite3_step(open.s) == SQLITE_ROW)
      if (id.empty() && sqlite3_column_double(open.s, 1) >= 0.005)
        id = reinterpret_cast<const char*>(sqlite3_column_text(open.s, 0));
    sqlite3_reset(open.s);
    return id;
  };
  open.text(1, "s1");
  t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    begin.step();
    const std::string invoice = first_open();
    contact.real(1, 0.01).step();
    const std::string id = "bare-" + std::to_string(i);
    share.text(1, id).text(2, invoice).real(3, 0.01).step();
    row.text(1, id).real(2, 0.01).step();
    commit.step();
  }
  f.bare = seconds_since(t0) / rounds;
  // The credit a supplier's account holds is its open balances less what it
  // is owed and less the payments not yet placed: two reads, both over the
  // supplier's whole history.
  Stmt unplaced(db, "SELECT COALESCE(SUM(p.amount - COALESCE((SELECT SUM(a.amount) FROM purchase_payment_allocations a "
                    "WHERE a.payment_id = p.id), 0)), 0) FROM supplier_payments p WHERE p.supplier_id = ?1");
  unplaced.text(1, "s1");
  constexpr int kBlock = 10;
  const auto credit_block = [&](int) {
    for (int i = 0; i < kBlock; ++i)
      till.run("supplier_credit_available", {{"supplierId", "s1"}, {"authToken", till.token}});
  };
  const auto bare_block = [&](int) {
    for (int i = 0; i < kBlock; ++i) {
      if (first_open().empty()) std::printf("nothing open\n");
      unplaced.step();
    }
  };
  const auto credit_times = kr::bench::rotating_rounds_us(rounds / kBlock, credit_block, bare_block);
  f.credit = kr::bench::median_of(credit_times[0]) / kBlock / 1e6;
  f.query = kr::bench::median_of(credit_times[1]) / kBlock / 1e6;
  f.credit_ratio = kr::bench::median_turn_ratio(credit_times[0], credit_times[1], 2);
  return f;
}

// A till with one purchase to give goods back from, on an empty history or
// beside `history` other purchases.
struct ReturnTill {
  Till till;
  json args;
  explicit ReturnTill(int history) : till(history ? "history" : "empty") {
    if (history) till.add_invoices("s2", history, 0);
    const json posted = json::parse(till.run(
        "purchase_create", {{"supplierId", "s1"},
                            {"items", {{{"productId", "p1"}, {"quantity", 100000}, {"unitCost", 2}}}},
                            {"total", 200000},
                            {"authToken", till.token}}));
    args = {{"supplierId", "s1"},
            {"sourcePurchaseId", posted["id"]},
            {"items", {{{"productId", "p1"}, {"quantity", 1}, {"unitCost", 2}}}},
            {"authToken", till.token}};
    for (int i = 0; i < 10; ++i) till.run("purchase_return_create", args);
  }
  void returns(int n) {
    for (int i = 0; i < n; ++i) till.run("purchase_return_create", args);
  }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 100 : 500;
  const PaymentFigures pay = payment_figures(rounds);
  std::printf("supplier_payment_create among 5,000 invoices (10 open): %.2f ms; grouped open balances + writes: "
              "%.2f ms\n",
              pay.command * 1000, pay.bare * 1000);
  std::printf("supplier_credit_available: %.2f ms; grouped open balances and unplaced payments: %.2f ms (median "
              "blocks in turns)\n",
              pay.credit * 1000, pay.query * 1000);
  std::printf("supplier_payment_create with a request id: %.3f ms; without: %.3f ms (median blocks); with/without: "
              "%.3f (target <= 1.05)\n",
              pay.keyed * 1000, pay.unkeyed * 1000, pay.keyed_ratio);
  // Both tills open side by side, blocks of returns taken in turns, so that
  // a slower stretch of the machine weighs on both.
  const int returns = quick ? 200 : 1000;
  constexpr int kReturnBlock = 50;
  ReturnTill on_empty(0), on_history(100000);
  const auto return_times = kr::bench::rotating_rounds_us(
      returns / kReturnBlock, [&](int) { on_empty.returns(kReturnBlock); },
      [&](int) { on_history.returns(kReturnBlock); });
  const double empty = kr::bench::median_of(return_times[0]) / 1e6, full = kr::bench::median_of(return_times[1]) / 1e6;
  const double history_ratio = kr::bench::median_turn_ratio(return_times[1], return_times[0], 2);
  std::printf("purchase_return_create (1 line): %.0f/s on an empty history, %.0f/s among 100,000 purchases (median "
              "blocks in turns)\n",
              kReturnBlock / empty, kReturnBlock / full);
  std::printf("payment command/bare: %.2f (target <= 3); credit/query: %.2f (target <= 2); return history/empty: "
              "%.2f (target <= 1.2)\n",
              pay.command / pay.bare, pay.credit_ratio, history_ratio);
  return pay.keyed_ratio <= 1.05 && pay.command / pay.bare <= 3 && pay.credit_ratio <= 2 &&
                 history_ratio <= 1.2
             ? 0
             : 1;
}
