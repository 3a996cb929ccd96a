// What the counter waits for when a customer's statement opens:
// customer_statement_get through the dispatcher for a customer with 2,000
// credit sales and 2,000 cash movements on account, among 1,000,000 other
// sales and 500,000 other movements (SQLite, WAL), against a bare indexed
// SELECT of the same customer's rows on the same file, in the same run.
// Targets: at most 3x the bare SELECT; within 1.2x when the other history
// doubles (the reads go through sales(client_id, payment_method) and
// cash_movements(source_id), so they must not grow with it).
//
// KR_BENCH_QUICK=1 runs on a tenth of the other history.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_till.h"
#include "db/contacts/customer_statement.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string stamp(long i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-%02ld-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + i % 12, 1 + i % 28, i % 24,
                i % 60, (i / 60) % 60, i % 1000);
  return buf;
}

// Other customers' history: cash sales, other customers' credit sales and
// the drawer's other movements.
void fill_others(kr::db::DbState& db, long from, long sales, long movements) {
  db.transact([&](kr::db::Connection& c) {
    for (long i = from; i < from + sales; ++i) {
      const bool credit = i % 10 == 0;
      c.execute("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, "
                "cashier_id, client_id) VALUES (?1, ?2, ?3, 10, 10, ?4, 'Ana', 'u1', ?5)",
                {"sale-" + std::to_string(i), stamp(i), R"([{"id":"p1","name":"Article","quantity":1,"price":10}])",
                 credit ? "credit" : "cash",
                 credit ? kr::db::Value("other-" + std::to_string(i % 5000)) : kr::db::Value(std::nullopt)});
    }
    for (long i = from / 2; i < from / 2 + movements; ++i)
      c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
                "VALUES (?1, 'add', 5, ?2, 'kr:note.credit-payment {\"name\":\"X\"}', 'u1', 'Ana', ?3)",
                {"cash-" + std::to_string(i), stamp(i), "other-" + std::to_string(i % 5000)});
  });
}

void fill_customer(kr::db::DbState& db) {
  db.transact([&](kr::db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name, balance, credit_limit) VALUES ('c1', 'client', 'Lina', -10000, "
              "50000)");
    for (long i = 0; i < 2000; ++i) {
      const std::string id = "lina-sale-" + std::to_string(i);
      c.execute("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, "
                "cashier_id, client_id) VALUES (?1, ?2, ?3, 10, 10, 'credit', 'Ana', 'u1', 'c1')",
                {id, stamp(i * 3), R"([{"id":"p1","name":"Article","quantity":1,"price":10}])"});
      c.execute("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) VALUES (?1, 'c1', '2024-06-01')",
                {id});
      c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
                "VALUES (?1, 'add', 5, ?2, 'kr:note.credit-payment {\"name\":\"Lina\"}', 'u1', 'Ana', 'c1')",
                {"lina-cash-" + std::to_string(i), stamp(i * 3 + 1)});
    }
  });
}

template <class F>
double per_call_us(int calls, F&& fn) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

struct Timing {
  double statement = 0;
  double bare = 0;
  double build = 0;  // the statement without the command layer and its JSON
};

Timing measure(kr::bench::SignedInTill& till, int calls) {
  const kr::app::CommandRow* row = till.dispatcher->table().find("customer_statement_get");
  const kr::app::CommandCall call{"customer_statement_get", kr::app::Payload::of_json(json{{"customerId", "c1"}, {"authToken", till.token}}),
                                  "main"};
  auto statement = [&] {
    auto r = till.dispatcher->run_now(*row, call);
    if (!r.ok) {
      std::fprintf(stderr, "customer_statement_get failed: %s\n", r.body.c_str());
      std::abort();
    }
  };
  // The same rows, read bare: every column the statement shows of the
  // sales on account with their due dates and of the account's movements.
  auto bare = [&] {
    std::size_t n = till.db->run([](kr::db::Connection& c) {
      std::size_t rows = 0;
      auto take = [&](const kr::db::Row& r, int texts, int real) {
        std::size_t bytes = 0;
        for (int i = 0; i < texts; ++i) bytes += r.opt_text(i == real ? texts : i).value_or("").size();
        rows += bytes > 0 && r.real(real) >= 0 ? 1 : 0;
      };
      c.each("SELECT s.id, s.timestamp, s.total, s.cashier_name, t.due_date FROM sales s LEFT JOIN "
             "customer_credit_terms t ON t.sale_id = s.id WHERE s.client_id = ?1 AND s.payment_method = 'credit'",
             {"c1"}, [&](const kr::db::Row& r) { take(r, 4, 2); });
      c.each("SELECT id, timestamp, amount, user_name, note FROM cash_movements WHERE source_id = ?1", {"c1"},
             [&](const kr::db::Row& r) { take(r, 4, 2); });
      return rows;
    });
    if (n != 4000) std::abort();
  };
  auto build = [&] {
    if (kr::contacts::customer_statement_build(*till.db, "c1").entries.size() != 4000) std::abort();
  };
  per_call_us(3, statement);
  per_call_us(3, bare);
  Timing t;
  for (int round = 0; round < 3; ++round) {
    t.bare += per_call_us(calls, bare) / 3;
    t.statement += per_call_us(calls, statement) / 3;
    t.build += per_call_us(calls, build) / 3;
  }
  return t;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const long sales = quick ? 50000 : 1000000;
  const long movements = sales / 2;
  const int calls = quick ? 15 : 40;
  kr::bench::SignedInTill till("kr-bench-statement-", "bench-statement-pc");
  till.db->run([](kr::db::Connection& c) { c.batch("PRAGMA cache_size = -400000"); });
  const auto fill_start = Clock::now();
  fill_customer(*till.db);
  fill_others(*till.db, 0, sales, movements);
  std::printf("history: %ld sales, %ld movements (filled in %.1f s)\n", sales, movements,
              std::chrono::duration<double>(Clock::now() - fill_start).count());
  const Timing first = measure(till, calls);
  std::printf("bare indexed SELECT: %.0f us; customer_statement_get: %.0f us\n", first.bare, first.statement);

  fill_others(*till.db, sales, sales, movements);
  const Timing doubled = measure(till, calls);
  std::printf("history doubled: bare indexed SELECT: %.0f us; customer_statement_get: %.0f us (built in %.0f us)\n",
              doubled.bare, doubled.statement, doubled.build);
  const double to_bare = doubled.statement / doubled.bare;
  const double growth = doubled.statement / first.statement;
  std::printf("statement/bare ratio: %.2f (target <= 3); doubled/first ratio: %.2f (target <= 1.2)\n", to_bare,
              growth);
  return to_bare <= 3.0 && growth <= 1.2 ? 0 : 1;
}
