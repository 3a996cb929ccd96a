// Postings per second of a supplier invoice: a 5-line purchase with a
// request id, sent as the purchase screen sends it, through the dispatcher
// (argument reading, the caller's session, the replay lookup, the landed
// cost and total checks, five stock-ins with their batches, links, price
// journal and lines, the supplier's balance, the stored terms, the request
// record and the two domain events), on SQLite (WAL). Baseline in the same
// run: one bare SQLite transaction writing the same rows with prepared
// statements. Target: the command takes at most 4× the bare time.
//
// Second figure: the same postings on top of 100,000 stored purchases (and
// their request records) against an empty history. Target: within 1.2×.
//
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_till.h"
#include "db/events/domain_events.h"

namespace {

using kr::bench::Stmt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Till : kr::bench::SignedInTill {
  explicit Till(const std::string& tag) : SignedInTill("kr-bench-purchase-" + tag, "machine-bench-0001") {
    db->run([&](kr::db::Connection& c) {
      for (int i = 1; i <= 5; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, stock, cost, price) VALUES (?1, ?2, 0, 0, 9)",
                  {id, "Article " + id});
      }
      c.execute("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    });
  }
  // Purchases of earlier years, with their request records.
  void add_history(int n) {
    db->run([&](kr::db::Connection& c) {
      c.batch("BEGIN");
      c.execute(
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
          "INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, amount_paid, discount, "
          "user_id, user_name, posting_day) SELECT 'old-' || i, '2020-01-01T00:00:00+00:00', 's1', 'Grossiste', 10, 0, "
          "0, 'manager-1', 'Admin', '2020-01-01' FROM k",
          {static_cast<std::int64_t>(n)});
      c.execute("INSERT INTO purchase_post_requests (request_id, purchase_id) SELECT 'old-req-' || substr(id, 5), id "
                "FROM purchase_receipts");
      c.batch("COMMIT");
      // The history was written long ago: nothing of it waits in the WAL.
      c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
    });
  }
};

json purchase_args(const std::string& request_id, const std::string& token) {
  json items = json::array();
  for (int i = 1; i <= 5; ++i)
    items.push_back({{"productId", "p" + std::to_string(i)}, {"quantity", 2}, {"unitCost", 3}});
  return {{"terms", {{"tax_rate", 19}, {"request_id", request_id}}}, {"supplierId", "s1"}, {"items", items},
          {"total", 35.7}, {"authToken", token}};
}

// Each runner posts its next `k` purchases and returns the seconds spent.
// The three run in turns, a round each, so that a machine busy with other
// work slows them alike and the ratios stay meaningful.
struct CommandRunner {
  Till till;
  int next = 0;
  CommandRunner(const std::string& tag, int history) : till(tag) {
    if (history) till.add_history(history);
    for (int i = 0; i < 20; ++i) till.run("purchase_create", purchase_args("warm-" + std::to_string(i), till.token));
  }
  double run(int k) {
    std::vector<json> args;
    args.reserve(k);
    for (int i = 0; i < k; ++i) args.push_back(purchase_args("req-" + std::to_string(next++), till.token));
    const auto t0 = Clock::now();
    for (const auto& a : args) till.run("purchase_create", a);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

// The rows one posting writes, with the statements prepared once.
struct BareRunner {
  Till till{"bare"};
  sqlite3* db = till.raw;
  // The events' table exists before the statements writing it are prepared.
  int events_ready = (till.db->run([](kr::db::Connection& c) { kr::db::ensure_domain_events_sqlite(c); }), 0);
  Stmt begin{db, "BEGIN IMMEDIATE"}, commit{db, "COMMIT"};
  Stmt receipt{db, "INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, note, "
                   "document_date, amount_paid, discount, user_id, user_name, posting_day) VALUES (?1, ?2, 's1', "
                   "'Grossiste', 35.7, NULL, NULL, 0, 0, 'manager-1', 'Admin', NULL)"};
  Stmt batch{db, "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                 "sale_price, supplier_id, buying_mode, total_cost, amount_paid, created_at) VALUES (?1, 2, 2, 3, 9, "
                 "'s1', 'unit', 6, 0, '1714557600')"};
  Stmt product{db, "UPDATE products SET stock = stock + 2, cost = 3 WHERE id = ?1"};
  Stmt item{db, "INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total, cases, "
                "units_per_case, loose_units, expiry_date, sale_price) VALUES (?1, ?2, 'Article', 2, 3, 6, 0, 1, 0, "
                "NULL, NULL)"};
  Stmt link{db, "INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES (last_insert_rowid(), ?1)"};
  Stmt contact{db, "UPDATE contacts SET balance = balance - 35.7, lifetime_purchased = lifetime_purchased + 35.7 "
                   "WHERE id = 's1'"};
  Stmt terms{db, "INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES (?1, ?2)"};
  Stmt request{db, "INSERT INTO purchase_post_requests (request_id, purchase_id) VALUES (?1, ?2)"};
  Stmt draft{db, "DELETE FROM purchase_drafts WHERE id = ?1"};
  Stmt event{db, "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
                 "VALUES (?1, ?2, ?3, 'manager-1', ?4)"};
  const std::string payload = json{{"tax_rate", 19}}.dump();
  const std::string ts = "2024-05-01T10:00:00+00:00";
  int next = 0;

  double run(int k) {
    const auto t0 = Clock::now();
    for (int i = 0; i < k; ++i) {
      const std::string id = "bare-" + std::to_string(next);
      const std::string req = "req-" + std::to_string(next++);
      begin.step();
      receipt.text(1, id).text(2, ts).step();
      for (int j = 1; j <= 5; ++j) {
        const std::string p = "p" + std::to_string(j);
        batch.text(1, p).step();
        link.text(1, id).step();
        product.text(1, p).step();
        item.text(1, id).text(2, p).step();
      }
      contact.step();
      terms.text(1, id).text(2, payload).step();
      request.text(1, req).text(2, id).step();
      draft.text(1, req).step();
      commit.step();
      begin.step();
      event.text(1, "purchases").text(2, "created").text(3, id).text(4, ts).step();
      event.text(1, "stock").text(2, "changed").text(3, id).text(4, ts).step();
      commit.step();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 6 : 30;
  const int per_round = 50;
  const int history = 100000;
  CommandRunner empty("cmd", 0);
  CommandRunner stored("history", history);
  BareRunner bare;
  double t_empty = 0, t_stored = 0, t_bare = 0;
  for (int r = 0; r < rounds; ++r) {
    t_empty += empty.run(per_round);
    t_bare += bare.run(per_round);
    t_stored += stored.run(per_round);
  }
  const int n = rounds * per_round;
  std::printf("purchase_create: %.0f postings/s; bare transaction: %.0f postings/s; with %d stored purchases: "
              "%.0f postings/s (%d postings each, in turns of %d)\n",
              n / t_empty, n / t_bare, history, n / t_stored, n, per_round);
  std::printf("command/bare time ratio: %.2f (target <= 4); history/empty time ratio: %.2f (target <= 1.2)\n",
              t_empty / t_bare, t_stored / t_empty);
  return t_empty / t_bare <= 4 && t_stored / t_empty <= 1.2 ? 0 : 1;
}
