// The books of one year as the shop's history grows, on SQLite (WAL): three
// shops hold the same years 2023 and 2024 (20,000 sales of three lines each,
// a third on account to 2,000 customers; 1,000 purchases and 2,000 expenses
// in 2024) after 2015..2022 holding 10,000 (S), 100,000 (M) and 1,000,000 (L)
// past sales
// (KR_BENCH_QUICK=1: S, M and an L of 300,000). For each report of the year
// the processor time on L against M (target: at most 1.5x), and the rise
// of the process's resident memory while the report runs on L (target: at
// most 300 MB):
//  - the general ledger of the year (build_general_ledger);
//  - the financial statements of the year beside 2023;
//  - the VAT register's preview of the year;
//  - the reports screen's figures of the year (sales_figures_rows);
//  - the credit customers' accounts of the year's sales on account;
//  - the management pack at the year's end.
// The statements' balance sheet is a position at a date, the sum of every
// record before it: the sales of past months come from their kept sums
// (sale_month_sums.h), which the first statements keep once; that first
// report on L is printed beside the others. The pack's position comes from
// the same sums, and its ageing reads each owing customer's sales only as
// far back as their balance reaches; it is held to M, and to its bare
// aggregates (at most 3x). Each customer's account spreads their payments
// over all their sales on account, oldest first: what the sale where the
// payments run out still owes, and the ageing of what is owed, are running
// sums over every earlier sale and payment, which no sum kept aside gives to
// the same figure (here no customer ever pays, so every sale of nine years
// is still owed and aged). The credit accounts grow with the history, so
// their L/M is printed and they are held to a bare read of those customers'
// rows instead (at most 3x). Last, the statements over 100 years
// (refused on L, whose ranges then date more sales than one reply may list)
// and the pack at 2099, each within 300 MB; and the ledger, the statements
// and the VAT register over the longest range still under that bound (just
// under 400,000 sales on L), asked through their commands and read page by
// page as the screens read them, each within 300 MB on both dialects, beside
// the same whole replies made in one piece as before they were paged.
// KR_BENCH_MEMORY_ONLY=1 measures the memory on SQLite alone.
// Each time is the quickest of a few rounds, the shops taken in turns.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench/bench_books.h"
#include "db/error.h"
#include "db/frame/pg_connection.h"
#include "db/contacts/credit_accounts.h"
#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
#include "db/ledger/management_pack.h"
#include "db/read/reader.h"
#include "db/sales/sales_figures_rows.h"
#include "db/vat/vat_ledger.h"

namespace {

using kr::bench::bare_pack_time;
using kr::bench::cpu_now;
using kr::bench::Stmt;

// Resident memory in MB: now, and at its peak since the peak was last reset.
double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr const char* kItems =
    R"([{"id":"p1","name":"Pain","quantity":2,"price":1.5,"cost":0.8,"vatRate":19},)"
    R"({"id":"p2","name":"Lait","quantity":1,"price":2.25,"cost":1.4,"vatRate":7},)"
    R"({"id":"p3","name":"Sel","quantity":3,"price":0.6,"cost":0.2,"vatRate":0}])";

void insert_sales(kr::db::DbState& db, const char* prefix, int count, const char* first_day, int days) {
  db.run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    if (c.is_postgres()) {
      c.execute("INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
                "cashier_name, client_id) SELECT $2 || i, to_char($4::text::date + (i % $5::bigint)::int, 'YYYY-MM-DD') || "
                "'T10:00:00.000Z', to_char($4::text::date + (i % $5::bigint)::int, 'YYYY-MM-DD'), $3, 7.05, 7.05, "
                "CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' ELSE 'credit' END, 'Admin', "
                "CASE i % 3 WHEN 2 THEN 'cust-' || (i % 2000) END FROM generate_series(1, $1::bigint) i",
                {static_cast<std::int64_t>(count), std::string(prefix), std::string(kItems), std::string(first_day),
                 static_cast<std::int64_t>(days)});
      c.execute("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) SELECT id, client_id, "
                "to_char(business_date::date + 30, 'YYYY-MM-DD') FROM sales WHERE client_id IS NOT NULL AND "
                "id LIKE $1 || '%'",
                {std::string(prefix)});
      c.batch("COMMIT");
      return;
    }
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
              "INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
              "cashier_name, client_id) SELECT ?2 || i, date(?4, '+' || (i % ?5) || ' days') || "
              "'T10:00:00.000Z', date(?4, '+' || (i % ?5) || ' days'), ?3, 7.05, 7.05, "
              "CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' ELSE 'credit' END, 'Admin', "
              "CASE i % 3 WHEN 2 THEN 'cust-' || (i % 2000) END FROM k",
              {static_cast<std::int64_t>(count), std::string(prefix), std::string(kItems), std::string(first_day),
               static_cast<std::int64_t>(days)});
    c.execute("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) SELECT id, client_id, "
              "date(business_date, '+30 days') FROM sales WHERE client_id IS NOT NULL AND id LIKE ?1 || '%'",
              {std::string(prefix)});
    c.batch("COMMIT");
  });
}

void insert_others(kr::db::DbState& db) {
  db.run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    if (c.is_postgres()) {
      c.batch("INSERT INTO contacts (id, type, name, balance) SELECT 'cust-' || i, 'client', 'Client ' || i, -50 "
              "FROM generate_series(0, 1999) i");
      c.batch("INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, "
              "user_name) SELECT 'pur-' || i, to_char(DATE '2024-01-01' + (i % 365), 'YYYY-MM-DD') || "
              "'T08:00:00.000Z', 'Grossiste', 119, to_char(DATE '2024-01-01' + (i % 365), 'YYYY-MM-DD'), "
              "(i % 2) * 119, 'Admin' FROM generate_series(1, 1000) i");
      c.batch("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
              "SELECT id, 'p1', 'Pain', 100, 1, 100 FROM purchase_receipts");
      c.batch("INSERT INTO purchase_invoice_terms (purchase_id, payload) "
              "SELECT id, '{\"tax_rate\":19,\"payment_method\":\"cash\"}' FROM purchase_receipts");
      c.batch("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, "
              "user_name) SELECT 'exp-' || i, to_char(DATE '2024-01-01' + (i % 365), 'YYYY-MM-DD') || "
              "'T09:00:00.000Z', to_char(DATE '2024-01-01' + (i % 365), 'YYYY-MM-DD'), 'Fournitures', 12.5, "
              "'card', 'u', 'Admin' FROM generate_series(1, 2000) i");
      c.batch("COMMIT");
      return;
    }
    c.batch("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 1999) "
            "INSERT INTO contacts (id, type, name, balance) SELECT 'cust-' || i, 'client', 'Client ' || i, -50 FROM k");
    c.batch("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
            "INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, "
            "user_name) SELECT 'pur-' || i, date('2024-01-01', '+' || (i % 365) || ' days') || 'T08:00:00.000Z', "
            "'Grossiste', 119, date('2024-01-01', '+' || (i % 365) || ' days'), (i % 2) * 119, 'Admin' FROM k");
    c.batch("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
            "SELECT id, 'p1', 'Pain', 100, 1, 100 FROM purchase_receipts");
    c.batch("INSERT INTO purchase_invoice_terms (purchase_id, payload) "
            "SELECT id, '{\"tax_rate\":19,\"payment_method\":\"cash\"}' FROM purchase_receipts");
    c.batch("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
            "INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, "
            "user_name) SELECT 'exp-' || i, date('2024-01-01', '+' || (i % 365) || ' days') || 'T09:00:00.000Z', "
            "date('2024-01-01', '+' || (i % 365) || ' days'), 'Fournitures', 12.5, 'card', 'u', 'Admin' FROM k");
    c.batch("COMMIT");
  });
}

struct Shop {
  kr::bench::SignedInTill till;
  int history;
  Shop(const char* name, int past, std::optional<kr::db::DatabaseTarget> target = std::nullopt)
      : till(std::string("kr-bench-books-") + name, std::string("machine-books-") + name, std::move(target)),
        history(past) {
    insert_others(*till.db);
    insert_sales(*till.db, "sale-", 20'000, "2024-01-01", 365);
    insert_sales(*till.db, "before-", 20'000, "2023-01-01", 365);
    insert_sales(*till.db, "past-", past, "2015-01-01", 8 * 365);
    till.db->run([](kr::db::Connection& c) {
      // On PostgreSQL the rows are vacuumed too, as a shop's years of
      // history have long been: else the server's own vacuum works through
      // the million new rows of L while its reports are timed.
      c.batch(c.is_postgres() ? "VACUUM ANALYZE" : "ANALYZE");
      if (c.is_sqlite()) c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
    });
  }
};

struct Report {
  const char* name;
  std::function<void(kr::db::DbState&)> run;
};

double time_of(const Report& r, kr::db::DbState& db) {
  const double t0 = cpu_now();
  r.run(db);
  return cpu_now() - t0;
}

// How far the resident memory rises above where it stood while `run` runs,
// the memory freed before it given back first so that none is reused unseen.
double memory_rise(const std::function<void()>& run) {
  malloc_trim(0);
  const double before = status_mb("VmRSS:");
  reset_peak();
  run();
  return status_mb("VmHWM:") - before;
}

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

std::vector<Report> year_reports() {
  return {
      {"general ledger", [](auto& db) { kr::ledger::build_general_ledger(db, "2024-01-01", "2024-12-31"); }},
      {"statements",
       [](auto& db) {
         const auto x = kr::ledger::build_financial_statements(db, "2024-01-01", "2024-12-31", "2023-01-01",
                                                               "2023-12-31");
         if (!x.balanceSheet.balanced || !x.cashFlow.reconciled) std::exit(1);
       }},
      {"VAT register", [](auto& db) { kr::vat::preview_vat_period(db, "2024-01-01", "2024-12-31"); }},
      {"reports figures",
       [](auto& db) { kr::sales::sales_figures_rows(db, "2024-01-01", "2024-12-31", std::nullopt); }},
      {"credit accounts", [](auto& db) { kr::contacts::credit_accounts_of_range(db, "2024-01-01", "2024-12-31"); }},
      {"management pack",
       [](auto& db) { kr::ledger::build_management_pack(db, "2024-12-31", "2025-01-31", "bench"); }},
  };
}

double wall_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool under_cap_run(Shop& l, const char* dialect);

// The same reports on PostgreSQL, M against L, by the wall clock (the server
// does the reading). Every report but the credit accounts is held to M;
// those, which spread payments over the whole history, are printed.
bool postgres_run(bool quick) {
  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (!admin_url || !*admin_url) {
    std::printf("[postgres] KR_TEST_PG_URL not set: skipped\n");
    return true;
  }
  const std::string admin(admin_url);
  // The two shops' databases are dropped when the run ends, after the shops
  // have closed their connections: left behind, a million sales would stay on
  // the server the later benchmarks share.
  struct Dropped {
    std::string admin;
    std::vector<std::string> names;
    ~Dropped() {
      for (const auto& n : names) try {
          kr::db::PgConnection::connect(admin)->batch("DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[postgres] %s not dropped: %s\n", n.c_str(), e.what());
        }
    }
  } dropped{admin, {}};
  const auto database = [&](const char* size) {
    const std::string name = fmt::format("kr_bench_books_{}_{}", size, ::getpid());
    kr::db::PgConnection::connect(admin)->batch("CREATE DATABASE " + name);
    dropped.names.push_back(name);
    return kr::db::DatabaseTarget{kr::db::PostgresTarget{admin.substr(0, admin.rfind('/') + 1) + name}};
  };
  Shop m("pg-m", 100'000, database("m")), l("pg-l", quick ? 300'000 : 1'000'000, database("l"));
  const auto reports = year_reports();
  std::vector<std::array<double, 2>> best(reports.size(), {1e9, 1e9});
  double first_statements = 0;
  // The best of as many rounds as on SQLite.
  for (int i = 0; i < (quick ? 2 : 4); ++i)
    for (std::size_t r = 0; r < reports.size(); ++r)
      for (int k = 0; k < 2; ++k) {
        const double t0 = wall_now();
        reports[r].run(*(k ? l : m).till.db);
        best[r][k] = std::min(best[r][k], wall_now() - t0);
        if (i == 0 && k == 1 && std::string_view(reports[r].name) == "statements") first_statements = wall_now() - t0;
      }
  bool ok = true;
  std::printf("[postgres] history: M %d, L %d past sales; the first statements on L, which keep the past months' "
              "sums: %.0f ms\n",
              m.history, l.history, first_statements * 1000);
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const double rise = memory_rise([&] { reports[r].run(*l.till.db); });
    const double lm = best[r][1] / best[r][0];
    std::printf("[postgres] %-16s M %7.0f ms  L %7.0f ms  L/M %.2f  memory on L +%.0f MB\n", reports[r].name,
                best[r][0] * 1000, best[r][1] * 1000, lm, rise);
    const std::string_view name = reports[r].name;
    const bool held = name != "credit accounts";
    if ((held && lm > 1.5) || rise > 300) ok = false;
  }
  return under_cap_run(l, "[postgres] ") && ok;
}

// The longest range one report may still list: the one ending with 2024
// that dates just under the cap on sales, each report asked through its
// command as a screen asks it (the reply written out), within 300 MB.
bool under_cap_run(Shop& l, const char* dialect) {
  std::int64_t total = 0;
  std::string start;
  l.till.db->run([&](kr::db::Connection& c) {
    total = c.one("SELECT COUNT(*) FROM sales", {}, [](const kr::db::Row& r) { return r.i64(0); });
    // The day after the one holding the sale that would pass the cap.
    const std::int64_t offset = std::min<std::int64_t>(total, kr::ledger::kMaxReportSales) - 1;
    start = kr::ledger::next_day(
        c.one(c.render("SELECT business_date FROM sales ORDER BY timestamp DESC LIMIT 1 OFFSET {p1}"), {offset},
              [](const kr::db::Row& r) { return r.text(0); }));
  });
  if (total < kr::ledger::kMaxReportSales) start = "2000-01-01";
  std::int64_t dated = 0;
  l.till.db->run([&](kr::db::Connection& c) {
    dated = c.one(c.render("SELECT COUNT(*) FROM sales WHERE timestamp >= {p1}"), {start},
                  [](const kr::db::Row& r) { return r.i64(0); });
  });
  auto& till = l.till;
  const std::vector<std::pair<const char*, nlohmann::json>> calls = {
      {"gl_report_get", {{"startDate", start}, {"endDate", "2024-12-31"}, {"authToken", till.token}}},
      {"financial_statements_get",
       {{"startDate", start}, {"endDate", "2024-12-31"}, {"comparativeStartDate", "1990-01-01"},
        {"comparativeEndDate", "1990-12-31"}, {"authToken", till.token}}},
      {"vat_period_preview", {{"startDate", start}, {"endDate", "2024-12-31"}, {"authToken", till.token}}},
  };
  // Each reply's long lists end with a cursor when they go on: the pages
  // after it are asked as the screens ask them, one page held at a time.
  // The cursors close the replies, so they are read from the text without
  // parsing the page (a parsed page would weigh ten times its text).
  const auto cursor_in = [](const std::string& body, const std::string& key) -> std::optional<std::string> {
    const auto at = body.rfind("\"" + key + "\":\"");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + key.size() + 3;
    return nlohmann::json::parse(body.substr(from, body.find('"', from + 1) - from + 1)).get<std::string>();
  };
  const auto follow = [&](const std::string& reply, const char* list, const char* first_key,
                          const char* page_command, const std::string& first, const std::string& last,
                          std::size_t& bytes, int& pages) {
    const std::string cursor_key = std::string_view(list) == "lines" ? "linesCursor" : "journalsCursor";
    std::optional<std::string> cursor = cursor_in(reply, first_key);
    while (cursor) {
      const std::string body = till.run(page_command, {{"startDate", first}, {"endDate", last},
                                                       {"cursor", *cursor}, {"authToken", till.token}});
      bytes += body.size();
      ++pages;
      if (body.rfind(std::string("{\"") + list + "\":[", 0) != 0) std::exit(1);
      cursor = cursor_in(body, cursor_key);
    }
  };
  bool ok = true;
  for (const auto& [name, args] : calls) {
    std::size_t bytes = 0;
    int pages = 1;
    const double t0 = wall_now();
    const double rise = memory_rise([&] {
      const std::string body = till.run(name, args);
      bytes = body.size();
      const std::string& reply = body;
      const std::string_view command = name;
      if (command == "gl_report_get") {
        follow(reply, "journals", "journalsCursor", "gl_journals_page", start, "2024-12-31", bytes, pages);
      } else if (command == "vat_period_preview") {
        follow(reply, "lines", "linesCursor", "vat_period_lines_page", start, "2024-12-31", bytes, pages);
      } else {
        follow(reply, "journals", "currentJournalsCursor", "gl_journals_page", start, "2024-12-31", bytes, pages);
        follow(reply, "journals", "comparativeJournalsCursor", "gl_journals_page", "1990-01-01", "1990-12-31",
               bytes, pages);
      }
    });
    const double took = wall_now() - t0;
    std::printf("%s%s over %s..2024-12-31 (%lld sales, under the cap) on L: %d pages, %.0f MB in all, %.1f s, "
                "memory +%.0f MB\n",
                dialect, name, start.c_str(), static_cast<long long>(dated), pages, static_cast<double>(bytes) / 1e6, took,
                rise);
    if (rise > 300) ok = false;
  }
  // Beside them, the whole reply in one piece as the records give it: what
  // the pages replace (not held to a target).
  const std::vector<std::pair<const char*, std::function<std::size_t()>>> whole = {
      {"ledger", [&] {
         return kr::ledger::write_general_ledger_json(kr::ledger::build_general_ledger(*till.db, start, "2024-12-31"))
             .size();
       }},
      {"VAT register", [&] {
         return kr::vat::write_vat_period_json(kr::vat::preview_vat_period(*till.db, start, "2024-12-31")).size();
       }},
  };
  for (const auto& [name, run] : whole) {
    std::size_t bytes = 0;
    const double t0 = wall_now();
    const double rise = memory_rise([&] { bytes = run(); });
    std::printf("%s  the %s in one reply: %.0f MB, %.1f s, memory +%.0f MB\n", dialect, name, static_cast<double>(bytes) / 1e6,
                wall_now() - t0, rise);
  }
  return ok;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  // KR_BENCH_MEMORY_ONLY=1: only the memory of the reports on L.
  const bool memory_only = std::getenv("KR_BENCH_MEMORY_ONLY") != nullptr;
  Shop s("s", memory_only ? 0 : 10'000), m("m", memory_only ? 0 : 100'000), l("l", quick ? 300'000 : 1'000'000);
  const std::vector<Report> reports = year_reports();
  const int rounds = quick ? 2 : 4;
  std::vector<std::array<double, 3>> best(reports.size(), {1e9, 1e9, 1e9});
  double bare_pack = 1e9, bare_credit = 1e9, first_statements = 0;
  for (int i = 0; i < (memory_only ? 0 : rounds); ++i) {
    for (std::size_t r = 0; r < reports.size(); ++r) {
      best[r][0] = std::min(best[r][0], time_of(reports[r], *s.till.db));
      best[r][1] = std::min(best[r][1], time_of(reports[r], *m.till.db));
      const double on_l = time_of(reports[r], *l.till.db);
      best[r][2] = std::min(best[r][2], on_l);
      if (i == 0 && std::string_view(reports[r].name) == "statements") first_statements = on_l;
    }
    bare_pack = std::min(bare_pack, bare_pack_time(l.till.raw));
    bare_credit = std::min(bare_credit, bare_credit_time(l.till.raw));
  }
  bool ok = true;
  std::printf("history: S %d, M %d, L %d past sales; 2023 and 2024: 20000 sales each; the first statements on L, "
              "which keep the past months' sums: %.0f ms\n",
              s.history, m.history, l.history, first_statements * 1000);
  // The credit accounts spread each customer's payments over all their
  // sales on account: they read the history before the range, and are held
  // to the bare reading of it instead of to M.
  const auto held_to_m = [](std::string_view name) { return name != "credit accounts"; };
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const double rise = memory_rise([&] { reports[r].run(*l.till.db); });
    const double lm = best[r][2] / best[r][1];
    std::printf("%-16s S %7.0f ms  M %7.0f ms  L %7.0f ms  L/M %.2f  M/S %.2f  memory on L +%.0f MB\n",
                reports[r].name, best[r][0] * 1000, best[r][1] * 1000, best[r][2] * 1000, lm, best[r][1] / best[r][0],
                rise);
    if ((held_to_m(reports[r].name) && lm > 1.5) || rise > 300) ok = false;
  }
  const auto on_l = [&](std::string_view name) {
    for (std::size_t r = 0; r < reports.size(); ++r)
      if (reports[r].name == name) return best[r][2];
    return 0.0;
  };
  const double credit_bare = on_l("credit accounts") / bare_credit;
  const double pack_bare = on_l("management pack") / bare_pack;
  std::printf("on L: credit accounts/bare read of those accounts %.2f (%.0f ms); management pack/its bare "
              "aggregates %.2f (%.0f ms)\n",
              credit_bare, bare_credit * 1000, pack_bare, bare_pack * 1000);
  if (credit_bare > 3 || pack_bare > 3) ok = false;
  // A century asked for: answered within the memory bound all the same.
  std::string century = "answered";
  const double century_statements = memory_rise([&] {
    try {
      kr::ledger::build_financial_statements(*l.till.db, "1950-01-01", "2049-12-31", "1850-01-01", "1949-12-31");
    } catch (const kr::Error& e) {
      century = std::string("refused: ") + e.what();
    }
  });
  std::string vat_century = "answered";
  const double century_vat = memory_rise([&] {
    try {
      kr::vat::preview_vat_period(*l.till.db, "1950-01-01", "2049-12-31");
    } catch (const kr::Error& e) {
      vat_century = std::string("refused: ") + e.what();
    }
  });
  std::printf("VAT register over 100 years on L (%s): memory +%.0f MB\n", vat_century.c_str(), century_vat);
  if (century_vat > 300) ok = false;
  const double century_pack = memory_rise(
      [&] { kr::ledger::build_management_pack(*l.till.db, "2099-12-31", "2100-01-31", "bench"); });
  std::printf("statements over 100 years on L (%s): memory +%.0f MB; pack at 2099: +%.0f MB\n", century.c_str(),
              century_statements, century_pack);
  if (century_statements > 300 || century_pack > 300) ok = false;
  ok = under_cap_run(l, "") && ok;
  if (memory_only) {
    std::printf("books_history: %s\n", ok ? "within targets" : "OVER TARGET");
    return ok ? 0 : 1;
  }
  ok = postgres_run(quick) && ok;
  std::printf("books_history: %s\n", ok ? "within targets" : "OVER TARGET");
  return ok ? 0 : 1;
}
