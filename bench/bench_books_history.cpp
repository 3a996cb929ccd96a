// The books of one year as the shop's history grows, on SQLite (WAL) and
// PostgreSQL: two shops hold the same years 2023 and 2024 (20,000 sales
// each, with everything a shop's tills write beside them: the drawer's
// movement of each cash sale, customers who settle their sales on account,
// deliveries, supplier payments, expenses, cash carried to the bank; see
// bench_shop_record.h) after 2015..2022 holding 100,000 (M) and 1,000,000
// (L) past sales with the same records (KR_BENCH_QUICK=1: an L of 300,000).
// Each report of 2024 is asked as its screen asks it, its long lists read
// page by page to the last:
//  - the general ledger of the year (its first page, then every page);
//  - the financial statements of the year beside 2023 (the reply with the
//    first page of each range's journals);
//  - the VAT register's preview of the year, page by page;
//  - the reports screen's figures of the year (sales_figures_rows);
//  - the credit customers' accounts of the year's sales on account;
//  - the management pack at the year's end.
// Targets: each report on L at most 1.5x the same on M (the credit
// accounts, which spread each customer's payments over all their sales on
// account, are held to a bare read of those customers' rows instead, at
// most 3x), and at most 300 MB more resident memory while it runs on L. On
// L the ledger and the statements are also held to the bare aggregates of
// the same rows (one SELECT per kind of record of the year, two years for
// the statements; at most 3x), and the pack to the bare aggregates it
// stands on (at most 3x).
// The statements' balance sheet is a position at a date, the sum of every
// record before it: past months come from their kept sums, which the first
// statements keep once; that first report on L is printed beside.
// Last, ranges of a hundred years on L, each asked through its command and
// read page by page as the screens read it, answered within 300 MB; and
// the pack at 2099. Both shops hold a catalogue of 20,000 articles in the
// layers of three deliveries each: the pack's stock check on L at the cost
// of those layers, as the ledger values the stock, is held to the same
// check at the articles' average cost, in turns (at most 1.5x).
// KR_BENCH_MEMORY_ONLY=1 measures the memory on SQLite
// alone. SQLite is timed by the process's processor time, PostgreSQL by the
// wall clock (the server does the reading); the shops are taken in turns,
// and each ratio is the median over turns of the two.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench/bench_books.h"
#include "bench/bench_shop_record.h"
#include "bench/bench_timing.h"
#include "db/contacts/credit_accounts.h"
#include "db/error.h"
#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
#include "db/ledger/management_pack.h"
#include "db/read/reader.h"
#include "db/sales/money.h"
#include "db/sales/sales_figures_rows.h"
#include "db/vat/vat_line_pages.h"

namespace {

using kr::bench::bare_pack_time;
using kr::bench::cpu_now;
using kr::bench::Stmt;

using kr::bench::memory_rise;
using kr::bench::wall_now;

// The catalogue in stock of both shops.
constexpr std::int64_t kStockArticles = 20'000;

struct Shop {
  kr::bench::SignedInTill till;
  int history;
  Shop(const char* name, int past, std::optional<kr::db::DatabaseTarget> target = std::nullopt)
      : till(std::string("kr-bench-books-") + name, std::string("machine-books-") + name, std::move(target)),
        history(past) {
    kr::bench::insert_shop_people(*till.db);
    kr::bench::insert_shop_stock(*till.db, kStockArticles);
    kr::bench::insert_shop_days(*till.db, "sale-", 20'000, "2024-01-01", 366);
    kr::bench::insert_shop_days(*till.db, "before-", 20'000, "2023-01-01", 365);
    if (past > 0) kr::bench::insert_shop_days(*till.db, "past-", past, "2015-01-01", 8 * 365);
    till.db->run([](kr::db::Connection& c) {
      // On PostgreSQL the rows are vacuumed too, as a shop's years of
      // history have long been: else the server's own vacuum works through
      // the million new rows of L while its reports are timed.
      c.batch(c.is_postgres() ? "VACUUM ANALYZE" : "ANALYZE");
      if (c.is_sqlite()) c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
    });
  }
};

// The ledger of a range as its screen reads it: the first page, then each
// page after the cursor, one held at a time.
std::size_t ledger_in_pages(kr::db::DbState& db, const std::string& start, const std::string& end) {
  auto first = kr::ledger::general_ledger_first_page(db, start, end, kr::ledger::kReportPageLimit);
  if (!first.balanced) std::exit(1);
  std::size_t journals = first.journals.size();
  for (auto cursor = first.journalsCursor; cursor;) {
    auto page = kr::ledger::journal_page(db, start, end, *cursor, kr::ledger::kReportPageLimit);
    journals += page.journals.size();
    cursor = page.journalsCursor;
  }
  return journals;
}

std::size_t vat_in_pages(kr::db::DbState& db, const std::string& start, const std::string& end) {
  auto first = kr::vat::vat_preview_first_page(db, start, end, kr::ledger::kReportPageLimit);
  std::size_t lines = first.lines.size();
  for (auto cursor = first.linesCursor; cursor;) {
    auto page = kr::vat::vat_line_page(db, start, end, *cursor, kr::ledger::kReportPageLimit);
    lines += page.lines.size();
    cursor = page.linesCursor;
  }
  return lines;
}

struct Report {
  const char* name;
  std::function<void(kr::db::DbState&)> run;
};

std::vector<Report> year_reports() {
  return {
      {"general ledger", [](auto& db) { ledger_in_pages(db, "2024-01-01", "2024-12-31"); }},
      {"statements",
       [](auto& db) {
         const auto x = kr::ledger::build_financial_statements(db, "2024-01-01", "2024-12-31", "2023-01-01",
                                                               "2023-12-31", kr::ledger::kReportPageLimit);
         if (!x.balanceSheet.balanced || !x.cashFlow.reconciled) std::exit(1);
       }},
      {"VAT register", [](auto& db) { vat_in_pages(db, "2024-01-01", "2024-12-31"); }},
      {"reports figures",
       [](auto& db) { kr::sales::sales_figures_rows(db, "2024-01-01", "2024-12-31", std::nullopt); }},
      {"credit accounts", [](auto& db) { kr::contacts::credit_accounts_of_range(db, "2024-01-01", "2024-12-31"); }},
      {"management pack",
       [](auto& db) { kr::ledger::build_management_pack(db, "2024-12-31", "2025-01-31", "bench"); }},
  };
}

bool held_to_m(std::string_view name) { return name != "credit accounts"; }

// The bare aggregates of the year's records, as the ledger sums them: the
// sales' lines by payment method, the customers' cash, the deliveries with
// their lines, the expenses, the supplier payments and the cash carried to
// the bank, one SELECT each over the year's rows.
struct BareYear {
  Stmt sales, customers, purchases, expenses, payments, transfers;
  explicit BareYear(sqlite3* raw)
      : sales(raw, "SELECT s.payment_method, SUM(s.total), SUM(s.stamp_duty), SUM(json_extract(j.value, '$.quantity') "
                   "* json_extract(j.value, '$.price')), SUM(json_extract(j.value, '$.quantity') * "
                   "json_extract(j.value, '$.cost')) FROM sales s, json_each(s.items_json) j WHERE s.timestamp >= ?1 "
                   "AND s.timestamp < ?2 GROUP BY s.payment_method"),
        customers(raw, "SELECT m.type, SUM(m.amount) FROM cash_movements m JOIN contacts k ON k.id = m.source_id "
                       "WHERE m.type IN ('add', 'remove') AND COALESCE(m.business_date, m.timestamp) >= ?1 AND "
                       "COALESCE(m.business_date, m.timestamp) < ?2 AND k.type IN ('client', 'reseller') "
                       "GROUP BY m.type"),
        purchases(raw, "SELECT SUM(p.total), SUM(p.amount_paid), SUM(i.total) FROM purchase_receipts p JOIN "
                       "purchase_items i ON i.purchase_id = p.id WHERE COALESCE(NULLIF(p.document_date, ''), "
                       "p.created_at) >= ?1 AND COALESCE(NULLIF(p.document_date, ''), p.created_at) < ?2"),
        expenses(raw, "SELECT payment_method, SUM(amount) FROM expenses WHERE business_date >= ?1 AND "
                      "business_date < ?2 GROUP BY payment_method"),
        payments(raw, "SELECT method, SUM(amount) FROM supplier_payments WHERE COALESCE(business_date, timestamp) "
                      ">= ?1 AND COALESCE(business_date, timestamp) < ?2 GROUP BY method"),
        transfers(raw, "SELECT SUM(amount) FROM cash_transfers WHERE COALESCE(business_date, occurred_at) >= ?1 "
                       "AND COALESCE(business_date, occurred_at) < ?2") {}
  double time(const std::vector<std::pair<std::string, std::string>>& years) {
    const double t0 = cpu_now();
    for (const auto& [from, before] : years)
      for (Stmt* s : {&sales, &customers, &purchases, &expenses, &payments, &transfers}) s->text(1, from).text(2, before).step();
    return cpu_now() - t0;
  }
  // The sales' lines alone, which the reports screen's figures sum.
  double time_sales(const std::string& from, const std::string& before) {
    const double t0 = cpu_now();
    sales.text(1, from).text(2, before).step();
    return cpu_now() - t0;
  }
};

// The rows the credit customers' statements stand on, bare: for each
// customer with a sale on account in 2024, every sale on their account with
// its terms and the movements on it.
double bare_credit_time(sqlite3* raw) {
  Stmt customers(raw, "SELECT DISTINCT client_id FROM sales WHERE timestamp >= '2024-01-01' AND timestamp < "
                      "'2025-01-01' AND payment_method = 'credit' AND client_id IS NOT NULL");
  Stmt sales(raw, "SELECT s.id, s.timestamp, s.total, s.stamp_duty, s.cashier_name, s.refunded_items_json, "
                  "t.due_date FROM sales s LEFT JOIN customer_credit_terms t ON t.sale_id = s.id "
                  "WHERE s.client_id = ?1 AND s.payment_method = 'credit'");
  Stmt moves(raw, "SELECT id, timestamp, amount, user_name, note FROM cash_movements WHERE source_id = ?1");
  const double t0 = cpu_now();
  while (sqlite3_step(customers.s) == SQLITE_ROW) {
    const std::string id(reinterpret_cast<const char*>(sqlite3_column_text(customers.s, 0)));
    sales.text(1, id).step();
    moves.text(1, id).step();
  }
  sqlite3_reset(customers.s);
  return cpu_now() - t0;
}

// Each report on M and on L in turns, `rounds` turns (the shop that goes
// first changing each turn): the median of each shop's times and of the
// turns' ratios of L over M.
struct Timed {
  double m = 0, l = 0, lm = 0, first_l = 0;
};
std::vector<Timed> time_reports(const std::vector<Report>& reports, Shop& m, Shop& l, int rounds, bool wall) {
  std::vector<Timed> out;
  for (const auto& r : reports) {
    std::vector<double> tm, tl;
    // Each shop's first report keeps what later ones read (the past
    // months' sums): it is timed apart, and the rounds time the reports
    // a shop asks every day, so that a median of two rounds is not the
    // mean of a first report and a later one.
    const auto timed = [&](Shop& shop) {
      const double t0 = wall ? wall_now() : cpu_now();
      r.run(*shop.till.db);
      return (wall ? wall_now() : cpu_now()) - t0;
    };
    timed(m);
    const double first = timed(l);
    for (int i = 0; i < rounds; ++i) {
      for (int k = 0; k < 2; ++k) {
        const bool on_l = (i + k) % 2 == 1;
        (on_l ? tl : tm).push_back(timed(on_l ? l : m));
      }
    }
    out.push_back({kr::bench::median_of(tm), kr::bench::median_of(tl), kr::bench::median_turn_ratio(tl, tm, 1),
                   first});
  }
  return out;
}

// The pack's stock check as it was made before it met the ledger's way of
// valuing the stock: the same rows, each article at its stock times its
// average cost.
std::size_t stock_at_average_cost(kr::db::Connection& c) {
  struct Product {
    std::string name;
    double stock = 0, cost = 0, batches = 0;
    std::vector<std::string> sources;
  };
  std::map<std::string, Product> products;
  c.each(c.pick("SELECT p.id,p.name,p.stock,p.cost,COALESCE(b.remaining_quantity,0),b.id,l.purchase_id FROM products p "
                "LEFT JOIN inventory_batches b ON b.product_id=p.id AND b.remaining_quantity>0 "
                "LEFT JOIN purchase_batch_links l ON l.batch_id=b.id WHERE p.is_active=1 ORDER BY p.name,b.id",
                "SELECT p.id,p.name,p.stock,p.cost,COALESCE(b.remaining_quantity,0),b.id,l.purchase_id FROM products p "
                "LEFT JOIN inventory_batches b ON b.product_id=p.id AND b.remaining_quantity>0 "
                "LEFT JOIN purchase_batch_links l ON l.batch_id=b.id WHERE p.is_active=TRUE ORDER BY p.name,b.id"),
         {}, [&](const kr::db::Row& r) {
           const auto [it, fresh] = products.try_emplace(r.text(0));
           Product& p = it->second;
           if (fresh) p = Product{r.text(1), r.real(2), r.real(3), 0, {}};
           p.batches += r.real(4);
           if (const auto batch = r.opt_i64(5)) p.sources.push_back("batch:" + std::to_string(*batch));
           if (const auto purchase = r.opt_text(6)) p.sources.push_back("purchase:" + *purchase);
         });
  std::vector<kr::ledger::StockValuationLine> lines;
  for (auto& [id, p] : products)
    lines.push_back({id, std::move(p.name), p.stock, kr::sales::round_cents(p.batches), kr::sales::round_cents(p.cost),
                     kr::sales::round_cents(p.stock * p.cost), std::move(p.sources)});
  return lines.size();
}

// The pack's stock check on L at the cost of the layers, as the pack makes
// it, against the same check at the articles' average cost, in turns on the
// same shop: the median of the turns' ratios (target 1.5).
bool stock_check_run(Shop& l, int rounds, bool wall, const char* dialect) {
  auto& db = *l.till.db;
  std::vector<double> fifo, average;
  std::size_t at_fifo = 0, at_average = 0;
  const auto timed = [&](std::vector<double>& into, auto&& fn) {
    const double t0 = wall ? wall_now() : cpu_now();
    kr::db::read_only(db, fn);
    into.push_back((wall ? wall_now() : cpu_now()) - t0);
  };
  kr::bench::in_turns(
      rounds * 2,
      [&](int) { timed(fifo, [&](kr::db::Connection& c) { at_fifo = kr::ledger::stock_valuation_lines(c).size(); }); },
      [&](int) { timed(average, [&](kr::db::Connection& c) { at_average = stock_at_average_cost(c); }); });
  const double ratio = kr::bench::median_turn_ratio(fifo, average, 2);
  std::printf("%son L: the pack's stock check of %zu articles at the cost of their layers %.0f ms, at average cost "
              "(%zu) %.0f ms: %.2f (target 1.5)\n",
              dialect, at_fifo, kr::bench::median_of(fifo) * 1000, at_average, kr::bench::median_of(average) * 1000,
              ratio);
  return at_fifo == static_cast<std::size_t>(kStockArticles) && ratio <= 1.5;
}

// Ranges of a hundred years asked through the commands, each list read
// page by page to its last as the screens read it.
bool century_run(Shop& l, const char* dialect) {
  const std::string from = "1950-01-01", to = "2049-12-31", before_from = "1850-01-01", before_to = "1949-12-31";
  bool ok = true;
  for (const char* name : {"gl_report_get", "financial_statements_get", "vat_period_preview"}) {
    kr::bench::ScreenRead read;
    const double t0 = wall_now();
    const double rise = memory_rise([&] { read = kr::bench::read_as_screen(l.till, name, from, to, before_from, before_to); });
    std::printf("%s%s over %s..%s on L: %d pages, %.0f MB in all, %.1f s, memory +%.0f MB\n", dialect, name,
                from.c_str(), to.c_str(), read.pages, static_cast<double>(read.bytes) / 1e6, wall_now() - t0, rise);
    if (rise > 300) ok = false;
  }
  // The activity screen's sales of the range, page by page to the last, and
  // the dashboard's figures of it, as the screens ask them.
  {
    std::size_t pages = 0, bytes = 0;
    const double t0 = wall_now();
    const double rise = memory_rise([&] {
      std::optional<std::string> cursor;
      do {
        nlohmann::json args{{"from", from}, {"to", to}, {"authToken", l.till.token}};
        if (cursor) args["cursor"] = *cursor;
        const auto page = nlohmann::json::parse(l.till.run("sales_page_between", args));
        ++pages;
        bytes += page["sales"].dump().size();
        cursor = page.contains("salesCursor") ? std::optional(page["salesCursor"].get<std::string>()) : std::nullopt;
      } while (cursor);
    });
    std::printf("%ssales_page_between over %s..%s on L: %zu pages, %.0f MB in all, %.1f s, memory +%.0f MB\n", dialect,
                from.c_str(), to.c_str(), pages, static_cast<double>(bytes) / 1e6, wall_now() - t0, rise);
    if (rise > 300) ok = false;
  }
  {
    const double t0 = wall_now();
    const double rise = memory_rise([&] {
      l.till.run("reports_sales_figures",
                 {{"from", from}, {"to", to}, {"aggregation", "month"}, {"authToken", l.till.token}});
    });
    std::printf("%sreports_sales_figures over %s..%s on L: %.1f s, memory +%.0f MB\n", dialect, from.c_str(),
                to.c_str(), wall_now() - t0, rise);
    if (rise > 300) ok = false;
  }
  const double pack = memory_rise(
      [&] { kr::ledger::build_management_pack(*l.till.db, "2099-12-31", "2100-01-31", "bench"); });
  std::printf("%spack at 2099 on L: memory +%.0f MB\n", dialect, pack);
  return ok && pack <= 300;
}

bool print_reports(const char* dialect, const std::vector<Report>& reports, const std::vector<Timed>& t, Shop& l) {
  bool ok = true;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const double rise = memory_rise([&] { reports[r].run(*l.till.db); });
    std::printf("%s%-16s M %7.0f ms  L %7.0f ms  L/M %.2f  memory on L +%.0f MB\n", dialect, reports[r].name,
                t[r].m * 1000, t[r].l * 1000, t[r].lm, rise);
    if ((held_to_m(reports[r].name) && t[r].lm > 1.5) || rise > 300) ok = false;
  }
  return ok;
}

// The same reports on PostgreSQL, M against L, by the wall clock.
bool postgres_run(bool quick) {
  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (!admin_url || !*admin_url) {
    std::printf("[postgres] KR_TEST_PG_URL not set: skipped\n");
    return true;
  }
  kr::bench::PgShopDatabases databases(admin_url);
  const auto database = [&](const char* size) {
    return databases.create(fmt::format("kr_bench_books_{}_{}", size, ::getpid()));
  };
  Shop m("pg-m", 100'000, database("m")), l("pg-l", quick ? 300'000 : 1'000'000, database("l"));
  const auto reports = year_reports();
  const auto t = time_reports(reports, m, l, quick ? 2 : 5, true);
  std::printf("[postgres] history: M %d, L %d past sales; the first statements on L, which keep the past months' "
              "sums: %.0f ms\n",
              m.history, l.history, t[1].first_l * 1000);
  // Each measure is taken and printed whatever an earlier one found.
  const bool reports_ok = print_reports("[postgres] ", reports, t, l);
  const bool stock_ok = stock_check_run(l, quick ? 3 : 7, true, "[postgres] ");
  return century_run(l, "[postgres] ") && reports_ok && stock_ok;
}

}  // namespace

static int bench_main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  // KR_BENCH_MEMORY_ONLY=1: only the memory of the reports on L.
  const bool memory_only = std::getenv("KR_BENCH_MEMORY_ONLY") != nullptr;
  Shop m("m", memory_only ? 0 : 100'000), l("l", quick ? 300'000 : 1'000'000);
  const std::vector<Report> reports = year_reports();
  bool ok = true;
  if (!memory_only) {
    const auto t = time_reports(reports, m, l, quick ? 2 : 5, false);
    std::printf("history: M %d, L %d past sales; 2023 and 2024: 20000 sales each; the first statements on L, "
                "which keep the past months' sums: %.0f ms\n",
                m.history, l.history, t[1].first_l * 1000);
    ok = print_reports("", reports, t, l) && ok;
    BareYear bare(l.till.raw);
    double bare_year = 1e9, bare_years = 1e9, bare_year_sales = 1e9, bare_pack = 1e9, bare_credit = 1e9;
    for (int i = 0; i < (quick ? 2 : 5); ++i) {
      bare_year = std::min(bare_year, bare.time({{"2024-01-01", "2025-01-01"}}));
      bare_year_sales = std::min(bare_year_sales, bare.time_sales("2024-01-01", "2025-01-01"));
      bare_years = std::min(bare_years, bare.time({{"2024-01-01", "2025-01-01"}, {"2023-01-01", "2024-01-01"}}));
      bare_pack = std::min(bare_pack, bare_pack_time(l.till.raw));
      bare_credit = std::min(bare_credit, bare_credit_time(l.till.raw));
    }
    const auto ratio = [&](std::size_t r, double bare_time) {
      const double x = t[r].l / bare_time;
      std::printf("on L: %s/its bare aggregates %.2f (%.0f ms)\n", reports[r].name, x, bare_time * 1000);
      return x;
    };
    const double ledger_bare = ratio(0, bare_year), statements_bare = ratio(1, bare_years);
    const double figures_bare = ratio(3, bare_year_sales);
    const double credit_bare = ratio(4, bare_credit), pack_bare = ratio(5, bare_pack);
    if (ledger_bare > 3 || statements_bare > 3 || figures_bare > 3 || credit_bare > 3 || pack_bare > 3) ok = false;
    ok = stock_check_run(l, quick ? 3 : 7, false, "") && ok;
  }
  ok = century_run(l, "") && ok;
  if (!memory_only) ok = postgres_run(quick) && ok;
  std::printf("books_history: %s\n", ok ? "within targets" : "OVER TARGET");
  return ok ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
