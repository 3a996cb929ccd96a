// What the VAT ledger and the locks of filed and final periods cost, on
// SQLite (WAL). A year of 200,000 sales of three lines at two rates, 5,000
// of them invoiced, and 3,000 purchases (KR_BENCH_QUICK=1: half of each,
// well under 20 s).
//
// 1. The preview of one quarter (vat_period_preview's work, no JSON) against
//    a bare aggregation of the same quarter's rows on the same file, the
//    sales' lines through json_each. Target: at most 3×.
// 2. The same quarter once a second year of rows lies beside it. Target: at
//    most 1.3× the time over one year.
// 3. The register checkout with 40 filed VAT periods and 12 final accounting
//    periods in the past, against the same till without them, one sale on
//    each in turns, the median sale of each. Target: at least 0.95 of the
//    rate.
// The previews and the aggregation are measured in processor time, the
// quickest of a few rounds, the two files taken in turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/bench_timing.h"
#include "bench/checkout_till.h"
#include "db/vat/vat_ledger.h"

namespace {

using kr::bench::Stmt;

constexpr const char* kItems =
    R"([{"id":"p1","name":"Pain","quantity":2,"price":1.5,"cost":0.8,"vatRate":19},)"
    R"({"id":"p2","name":"Lait","quantity":1,"price":2.25,"cost":1.4,"vatRate":9},)"
    R"({"id":"p3","name":"Sel","quantity":3,"price":0.6,"cost":0.2,"vatRate":19}])";

// A year of records starting on `year`-01-01, ids prefixed by the year.
void insert_year(kr::db::DbState& db, int year, int sales, int invoices, int purchases) {
  const std::string y = std::to_string(year);
  db.run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
              "cashier_name) SELECT ?2 || '-sale-' || i, date(?2 || '-01-01', '+' || (i % 365) || ' days') || "
              "'T10:00:00.000Z', date(?2 || '-01-01', '+' || (i % 365) || ' days'), ?3, 7.05, 7.05, 'cash', 'Admin' "
              "FROM k",
              {static_cast<std::int64_t>(sales), y, std::string(kItems)});
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO fiscal_documents (id, kind, number, status, source_sale_id, customer_name, payment_method, "
              "issued_at, issued_by, issued_by_name, subtotal_ht, tax_total, total_ttc) SELECT ?2 || '-fd-' || i, "
              "'invoice', 'FAC-' || ?2 || '-' || i, 'issued', ?2 || '-sale-' || (i * 37), 'Client', 'cash', "
              "date(?2 || '-01-01', '+' || ((i * 37) % 365) || ' days') || 'T11:00:00.000Z', 'u', 'Admin', 6, 1.05, "
              "7.05 FROM k",
              {static_cast<std::int64_t>(invoices), y});
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, "
              "user_name) SELECT ?2 || '-pur-' || i, date(?2 || '-01-01', '+' || (i % 365) || ' days') || "
              "'T08:00:00.000Z', 'Grossiste', 119, date(?2 || '-01-01', '+' || (i % 365) || ' days'), 119, 'Admin' "
              "FROM k",
              {static_cast<std::int64_t>(purchases), y});
    c.execute("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
              "SELECT id, 'p1', 'Pain', 100, 1, 100 FROM purchase_receipts WHERE id LIKE ?1 || '-pur-%'",
              {y});
    c.execute("INSERT INTO purchase_invoice_terms (purchase_id, payload) "
              "SELECT id, '{\"tax_rate\":19,\"payment_method\":\"cash\",\"invoice_number\":\"F-' || id || '\"}' "
              "FROM purchase_receipts WHERE id LIKE ?1 || '-pur-%'",
              {y});
    c.batch("COMMIT");
    c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
  });
}

// The process's own processor time, in seconds: on a machine shared with
// other work the wall clock mostly measures the others' share of it.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double preview_time(kr::db::DbState& db) {
  const double t0 = cpu_now();
  const auto p = kr::vat::preview_vat_period(db, "2024-04-01", "2024-06-30");
  if (p.lines.empty()) std::exit(1);
  return cpu_now() - t0;
}

struct Bare {
  Stmt sales, invoices, purchases;
  explicit Bare(sqlite3* raw)
      : sales(raw,
              "SELECT s.id, json_extract(j.value, '$.vatRate'), SUM(json_extract(j.value, '$.quantity') * "
              "json_extract(j.value, '$.price')) FROM sales s, json_each(s.items_json) j "
              "WHERE s.timestamp >= '2024-04-01' AND s.timestamp < '2024-07-01' GROUP BY 1, 2"),
        invoices(raw, "SELECT source_sale_id, number FROM fiscal_documents WHERE kind = 'invoice'"),
        purchases(raw,
                  "SELECT p.id, SUM(i.total), t.payload FROM purchase_receipts p JOIN purchase_items i ON "
                  "i.purchase_id = p.id JOIN purchase_invoice_terms t ON t.purchase_id = p.id "
                  "WHERE p.document_date BETWEEN '2024-04-01' AND '2024-06-30' GROUP BY p.id") {}
  double time() {
    const double t0 = cpu_now();
    for (auto* s : {&sales, &invoices, &purchases}) s->step();
    return cpu_now() - t0;
  }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int scale = quick ? 2 : 1;
  const int rounds = quick ? 3 : 6;

  // One file with a year of rows, one with two, measured in turns: a machine
  // busy with other work weighs on both sides of each ratio alike, and the
  // quickest of the rounds is each measure's own cost (the first round also
  // warms the page caches).
  double preview = 1e9, bare = 1e9, two_years = 1e9;
  {
    kr::bench::SignedInTill year("kr-bench-vat", "machine-bench-0153");
    kr::bench::SignedInTill both("kr-bench-vat-2y", "machine-bench-0154");
    insert_year(*year.db, 2024, 200'000 / scale, 5'000 / scale, 3'000 / scale);
    insert_year(*both.db, 2024, 200'000 / scale, 5'000 / scale, 3'000 / scale);
    insert_year(*both.db, 2023, 200'000 / scale, 5'000 / scale, 3'000 / scale);
    Bare aggregation(year.raw);
    for (int i = 0; i < rounds; ++i) {
      preview = std::min(preview, preview_time(*year.db));
      bare = std::min(bare, aggregation.time());
      two_years = std::min(two_years, preview_time(*both.db));
    }
    std::printf("VAT preview of a quarter of %d sales a year: %.0f ms; bare aggregation: %.0f ms\n", 200'000 / scale,
                preview * 1000, bare * 1000);
    std::printf("the same quarter beside two years of rows: %.0f ms\n", two_years * 1000);
  }

  // The two tills sell in turns, one sale each, and each side's median sale
  // is its cost: a busy moment of the machine falls on both sides alike, and
  // the middle of thousands of sales does not move with a few slow ones.
  kr::bench::CheckoutTill unlocked("vat-free"), locked("vat-locked");
  locked.db->run([](kr::db::Connection& c) {
    c.batch("BEGIN");
    for (int m = 0; m < 40; ++m) {
      const int year = 2020 + (m + 11) / 12, month = (m + 11) % 12 + 1;
      char start[11], end[11];
      std::snprintf(start, sizeof start, "%04d-%02d-01", year, month);
      std::snprintf(end, sizeof end, "%04d-%02d-28", year, month);
      c.execute("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, "
                "output_tax, input_tax, adjustment_tax, net_tax) VALUES ('vat-' || ?1 || '-' || ?2, ?1, ?2, 'filed', "
                "'t', 'u', 'Admin', 0, 0, 0, 0)",
                {std::string(start), std::string(end)});
      if (m >= 28)
        c.execute("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, "
                  "opened_by_name) VALUES ('period-' || ?1, ?1, ?1, ?2, 'final', 't', 'u', 'Admin')",
                  {std::string(start), std::string(end)});
    }
    c.batch("COMMIT");
  });
  for (int i = 0; i < 20; ++i) {
    unlocked.run("sales_finalize_register_checkout", kr::bench::checkout_args("warm-" + std::to_string(i), unlocked.token));
    locked.run("sales_finalize_register_checkout", kr::bench::checkout_args("warm-" + std::to_string(i), locked.token));
  }
  nlohmann::json next;
  const auto [free_us, locked_us] = kr::bench::paired_median_us(
      quick ? 2000 : 6000,
      [&](int i) {
        auto& till = i % 2 ? locked : unlocked;
        next = kr::bench::checkout_args("sale-" + std::to_string(i), till.token);
      },
      [&](int) { unlocked.run("sales_finalize_register_checkout", next); },
      [&](int) { locked.run("sales_finalize_register_checkout", next); });
  const double free_rate = 1e6 / free_us, locked_rate = 1e6 / locked_us;
  std::printf("checkout: %.0f sales/s with 40 filed VAT periods and 12 final periods, %.0f sales/s without\n",
              locked_rate, free_rate);
  std::printf("vat_periods: preview/bare %.2f; 2y/1y %.2f; checkout locked/unlocked %.2f\n", preview / bare,
              two_years / preview, locked_rate / free_rate);
  const bool ok = preview / bare <= 3 && two_years / preview <= 1.3 && locked_rate / free_rate >= 0.95;
  if (!ok) std::printf("vat_periods: a target missed (preview/bare <= 3, 2y/1y <= 1.3, locked/unlocked >= 0.95)\n");
  return ok ? 0 : 1;
}
