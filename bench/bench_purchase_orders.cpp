// What the buyer waits for on the purchases screen, on SQLite (WAL):
//
//  - purchase_orders_list over 2,000 orders of 10 lines, through the
//    dispatcher (the three reads, the records, the totals and the reply's
//    JSON), against a bare read of the same rows with prepared statements;
//  - reorder_suggestions_list over 5,000 products, 2,000 catalogue entries
//    and 30 days of 1,000 five-line sales a day, against a bare read of the
//    same rows in which the sales' lines are parsed by the same reader.
//
// Target: each command takes at most 3× its bare read, measured in the same
// run, the runners taking turns so a busy machine slows them alike.
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_till.h"
#include "db/open/time_text.h"
#include "db/sales/exchange_json.h"
#include "db/util/clock.h"

namespace {

using kr::bench::Stmt;
using Clock = std::chrono::steady_clock;

// These sizes multiply out to 20,000 order lines and 30,000 sales holding 150,000 sold lines. The
// seeding and the printed labels both use them, so a change here changes the measured load and its
// description together.
constexpr int kOrders = 2000, kLinesPerOrder = 10, kProducts = 5000, kEntries = 2000, kDays = 30,
              kSalesPerDay = 1000;

// Fills the empty tables in one transaction. Ids are built from counters, so later inserts can
// name earlier rows by arithmetic alone; a count or a modulus changed in one statement must still
// match the others.
void seed(kr::db::Connection& c) {
  c.batch("BEGIN");
  // The counter starts at 0 and stops at ?1 - 1, giving p0 to p4999, the same range that the `%
  // kProducts` picks below produce. A min_stock of 10 lets these rows through the `min_stock>0`
  // filter of the bare read.
  c.execute("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?1 - 1) "
            "INSERT INTO products (id, name, stock, min_stock) SELECT 'p' || i, 'Article ' || i, 0, 10 FROM k",
            {static_cast<std::int64_t>(kProducts)});
  // Twenty suppliers, s0 to s19, to match the `i % 20` used for catalogue entries and orders.
  c.execute("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 19) "
            "INSERT INTO contacts (id, type, name) SELECT 's' || i, 'supplier', 'Fournisseur ' || i FROM k");
  // Two entries for each of the first 1,000 products, the first preferred.
  c.execute("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?1 - 1) "
            "INSERT INTO supplier_catalog_items (id, supplier_id, product_id, units_per_pack, minimum_order_packs, "
            "lead_time_days, unit_cost, target_stock, preferred, active, updated_at) SELECT 'sci-' || i, "
            "'s' || (i % 20), 'p' || (i / 2), 6, 1, 3, 2 + (i % 7), 24, (i % 2) = 0, 1, 't' FROM k",
            {static_cast<std::int64_t>(kEntries)});
  // The statuses cycle, so 1,500 of the 2,000 orders count as on order and the 500 drafts do not.
  // The counter also fills the microseconds of created_at, which keeps the values distinct and
  // gives the newest-first sort a single order.
  c.execute("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?1 - 1) "
            "INSERT INTO purchase_orders (id, number, supplier_id, supplier_name, status, order_date, note, "
            "created_at, updated_at) SELECT 'po-' || i, 'PO-2026-' || printf('%06d', i + 1), 's' || (i % 20), "
            "'Fournisseur', CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'approved' WHEN 2 THEN 'sent' ELSE "
            "'partial' END, '2026-03-02', '', '2026-03-02T10:00:00.' || printf('%06d', i) || '+00:00', 't' FROM k",
            {static_cast<std::int64_t>(kOrders)});
  c.execute("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?1 - 1) "
            "INSERT INTO purchase_order_lines (id, order_id, line_no, product_id, product_name, ordered_quantity, "
            "received_quantity, ordered_unit_cost) SELECT 'po-' || (i / ?2) || '-' || printf('%03d', i % ?2 + 1), "
            "'po-' || (i / ?2), i % ?2 + 1, 'p' || ((i * 7) % ?3), 'Article', 12, i % 3, 2.5 FROM k",
            {static_cast<std::int64_t>(kOrders * kLinesPerOrder), static_cast<std::int64_t>(kLinesPerOrder),
             static_cast<std::int64_t>(kProducts)});
  // Sales spread over the last 30 days, five lines each.
  const auto now = kr::now();
  // Prepared on the connection's own handle, so these inserts belong to the transaction opened
  // above. The reference cast throws if the connection is not SQLite.
  Stmt sale{dynamic_cast<kr::db::SqliteConnection&>(c).handle(),
            "INSERT INTO sales (id, timestamp, items_json) VALUES (?1, ?2, ?3)"};
  // Day 0 is stamped one hour ago and day 29 is stamped 697 hours ago. The bare read looks back
  // 720 hours, so even the oldest sales stay in its window while the benchmark runs.
  for (int d = 0; d < kDays; ++d) {
    const std::string ts = kr::db::rfc3339_auto(now - std::chrono::hours(24 * d + 1));
    // Five consecutive products per sale, wrapping at kProducts: day 1, sale 2 takes p141 to p145.
    for (int s = 0; s < kSalesPerDay; ++s) {
      nlohmann::json items = nlohmann::json::array();
      for (int l = 0; l < 5; ++l)
        items.push_back({{"id", "p" + std::to_string((d * 131 + s * 5 + l) % kProducts)},
                         {"name", "Article"}, {"quantity", 1 + l % 2}, {"price", 3.5}});
      // Binding and stepping share one expression, so the temporary strings live until the row is
      // written.
      sale.text(1, "sale-" + std::to_string(d) + "-" + std::to_string(s)).text(2, ts).text(3, items.dump()).step();
    }
  }
  c.batch("COMMIT");
  // Has to follow the commit, as SQLite refuses a checkpoint inside an open write transaction. It
  // moves the seeded pages into the database file, so the timed reads do not go through a large
  // WAL.
  c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Touches every column of every row, as a reader that keeps nothing would.
double drain(Stmt& q) {
  double sum = 0;
  while (sqlite3_step(q.s) == SQLITE_ROW) {
    const int n = sqlite3_column_count(q.s);
    for (int i = 0; i < n; ++i) {
      // Text adds its byte length and other types their numeric value; NULL reads as 0.
      if (sqlite3_column_type(q.s, i) == SQLITE_TEXT) sum += sqlite3_column_bytes(q.s, i);
      else sum += sqlite3_column_double(q.s, i);
    }
  }
  // Rewinds the statement for the next round and ends its read.
  sqlite3_reset(q.s);
  return sum;
}

// The handle comes first because the statements below are initialised from it in declaration
// order. It is borrowed, so its owner must outlive this struct.
struct Bare {
  sqlite3* db;
  Stmt begin{db, "BEGIN"}, commit{db, "COMMIT"};
  Stmt orders{db, "SELECT id,number,supplier_id,supplier_name,status,order_date,expected_date,note,created_at,"
                  "updated_at,created_by,created_by_name,approved_at,approved_by,sent_at,closed_at,cancelled_at,"
                  "cancelled_reason FROM purchase_orders ORDER BY created_at DESC"};
  Stmt lines{db, "SELECT order_id,id,product_id,product_name,ordered_quantity,received_quantity,ordered_unit_cost,"
                 "last_received_unit_cost,price_variance FROM purchase_order_lines ORDER BY order_id,line_no"};
  // The seeding adds no receipts, so this costs a query with no rows to return.
  Stmt receipts{db, "SELECT order_id,purchase_id FROM purchase_order_receipts ORDER BY order_id,received_at"};
  Stmt catalogue{db, "SELECT c.id,c.supplier_id,s.name,c.product_id,p.name,c.supplier_sku,c.units_per_pack,"
                     "c.minimum_order_packs,c.lead_time_days,c.unit_cost,c.price_valid_until,c.target_stock,"
                     "c.preferred,c.active,c.updated_at FROM supplier_catalog_items c JOIN contacts s ON "
                     "s.id=c.supplier_id JOIN products p ON p.id=c.product_id ORDER BY s.name,p.name"};
  Stmt products{db, "SELECT id,name,stock,min_stock FROM products WHERE is_active=1 AND min_stock>0"};
  // Sums what is still due per product.
  Stmt on_order{db, "SELECT l.product_id,COALESCE(SUM(l.ordered_quantity-l.received_quantity),0) FROM "
                    "purchase_order_lines l JOIN purchase_orders o ON o.id=l.order_id WHERE o.status IN "
                    "('approved','sent','partial') GROUP BY l.product_id"};
  // A NULL fully_refunded counts as not refunded. Timestamps are compared as text, with both sides
  // written by rfc3339_auto.
  Stmt sales{db, "SELECT items_json FROM sales WHERE timestamp>=?1 AND COALESCE(fully_refunded,0)=0"};
  // Collects something from each read so that the work has a visible result; it is printed at the
  // end.
  double sink = 0;

  double orders_read() {
    const auto t0 = Clock::now();
    // One transaction gives the three reads the same snapshot.
    begin.step();
    sink += drain(orders) + drain(lines) + drain(receipts);
    commit.step();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  double reorder_read() {
    const auto t0 = Clock::now();
    sink += drain(catalogue) + drain(products) + drain(on_order);
    // 2,592,000 seconds is 30 days, counted back from the moment of each call.
    sales.text(1, kr::db::rfc3339_auto(kr::now() - std::chrono::seconds(2592000)));
    while (sqlite3_step(sales.s) == SQLITE_ROW) {
      // The pointer is valid only until the next step or reset, so the items are parsed within
      // this iteration. The text is fetched before its length, which makes the length that of the
      // UTF-8 form.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(sales.s, 0));
      const auto items = kr::sales::sold_items_of(std::string_view(p, sqlite3_column_bytes(sales.s, 0)));
      if (items) sink += static_cast<double>(items->size());
    }
    // SQLite rejects a new binding on a statement that is still mid-run, so the next call depends
    // on this reset.
    sqlite3_reset(sales.s);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

// Returns seconds, including the building of the arguments, and adds the reply's length to
// `bytes`.
double timed(kr::bench::SignedInTill& till, const char* name, std::size_t* bytes) {
  const auto t0 = Clock::now();
  *bytes += till.run(name, {{"authToken", till.token}}).size();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  // Only the variable's presence counts; even KR_BENCH_QUICK=0 selects the short run.
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 3 : 10;
  kr::bench::SignedInTill till("kr-bench-purchase-orders", "machine-bench-0002");
  till.db->run([](kr::db::Connection& c) { seed(c); });
  // Built after the till, and so destroyed before it, while the handle is still open.
  Bare bare{till.raw};
  std::size_t bytes = 0;
  // One warm-up of each, so the page cache holds the file for all of them.
  timed(till, "purchase_orders_list", &bytes);
  timed(till, "reorder_suggestions_list", &bytes);
  bare.orders_read();
  bare.reorder_read();
  double t_list = 0, t_bare_list = 0, t_reorder = 0, t_bare_reorder = 0;
  for (int r = 0; r < rounds; ++r) {
    t_list += timed(till, "purchase_orders_list", &bytes);
    t_bare_list += bare.orders_read();
    t_reorder += timed(till, "reorder_suggestions_list", &bytes);
    t_bare_reorder += bare.reorder_read();
  }
  std::printf("purchase_orders_list (%d orders x %d lines): %.1f ms; bare read: %.1f ms\n", kOrders, kLinesPerOrder,
              1000 * t_list / rounds, 1000 * t_bare_list / rounds);
  // The byte count and the sum read are running totals over both commands and the warm-up, not
  // per-round figures.
  std::printf("reorder_suggestions_list (%d products, %d entries, %d sales): %.1f ms; bare read: %.1f ms "
              "(%zu reply bytes, %.0f read)\n",
              kProducts, kEntries, kDays * kSalesPerDay, 1000 * t_reorder / rounds, 1000 * t_bare_reorder / rounds,
              bytes, bare.sink);
  std::printf("orders list/bare time ratio: %.2f (target <= 3); reorder/bare time ratio: %.2f (target <= 3)\n",
              t_list / t_bare_list, t_reorder / t_bare_reorder);
  // Both ratios must hold for exit status 0: 30 ms against 12 ms gives 2.5 and passes, while 40 ms
  // gives 3.33 and returns 1.
  return t_list / t_bare_list <= 3 && t_reorder / t_bare_reorder <= 3 ? 0 : 1;
}
