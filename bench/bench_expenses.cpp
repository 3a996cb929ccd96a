// What recording expenses, listing obligations and collecting notices cost
// on SQLite (WAL), each against bare statements on the same file, same run:
//
// 1. cash: a cash insert_expense on a register day of 2,000 sales and 2,000
//    movements, against one BEGIN IMMEDIATE with that day's two indexed
//    SUMs and the same three writes (movement, session, expense). Target:
//    at most 3×.
// 2. obligations: a repeat of recurring_obligations_list's body (generation
//    up to the horizon, then the listing) over 200 monthly charges, 8,000
//    occurrences and 5,000 payments, against its two bare SELECTs, the two
//    timed in turns (medians). Target: at most 2×.
// 3. notices: notifications_collect with 2,000 overdue customers against
//    its candidate, stored, low-stock and batch queries bare. Target: at
//    most 4×.
//
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_till.h"
#include "bench/bench_timing.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_ops.h"
#include "db/expenses/expenses.h"
#include "db/expenses/notifications.h"
#include "db/expenses/recurring_charges.h"
#include "db/util/ids.h"

namespace {

using kr::bench::Stmt;
using Clock = std::chrono::steady_clock;

// The steady clock never jumps when the system time is set, so an elapsed span can't come out
// negative. The result is in seconds, the unit each of the three figure functions returns.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Reads the rows without looking at their columns, so a bare query is charged for finding them and
// not for building objects. sqlite3_reset makes the statement ready for the next round and keeps
// its bound values, which is why callers bind once, before their loops.
void step_all(Stmt& s) {
  while (sqlite3_step(s.s) == SQLITE_ROW) {
  }
  sqlite3_reset(s.s);
}

// The seeded rows, the expenses and the bare sums all use this one day. An expense dated otherwise
// would fall on a day without the 2,000 sales and 2,000 movements the measurement is about.
constexpr const char* kDay = "2025-03-01";

// Returns the seconds per expense, first through insert_expense, then through the bare statements.
// Both run on the same file, one whole loop after the other.
std::pair<double, double> cash_figures(int rounds) {
  kr::bench::SignedInTill till("kr-bench-expenses-cash", "machine-bench-0061");
  const std::string reg = till.register_id;
  kr::cash::shift_ensure_active_db(*till.db, {reg, "manager-1", 1'000'000.0, kDay});
  kr::cash::WorkSession s;
  // The bulk inserts and the bare statements below repeat this id as literal SQL text, so it has
  // to change in all of them together.
  s.id = "sess-bench";
  s.userId = "manager-1";
  s.userName = "Admin";
  s.registerId = reg;
  s.businessDate = kDay;
  s.startTime = kr::now_timestamp_text();
  s.status = "active";
  kr::cash::session_start_tx(*till.db, s);
  // Filled directly with SQL in one transaction, so that 4,000 rows cost one commit. Sales and
  // movements each come to 2,000 x 5 = 10,000 for this register and day.
  till.db->run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
              "INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, "
              "register_id, business_date, session_id) SELECT 'sale-' || i, '2025-03-01T10:00:00.000Z', '[]', 5, 5, "
              "'cash', 'Admin', ?1, ?2, 'sess-bench' FROM k",
              {reg, std::string(kDay)});
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
              "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
              "business_date, session_id) SELECT 'mv-' || i, 'sale', 5, '2025-03-01T10:00:00.000Z', '', "
              "'manager-1', 'Admin', ?1, ?2, 'sess-bench' FROM k",
              {reg, std::string(kDay)});
    c.batch("COMMIT");
  });
  // The expense names its register and user but sets no session. The index only makes the id
  // unique. At 0.01 each, the 1,010 expenses of a full run take 10.10 in all, little beside the
  // 10,000 of seeded movements.
  auto expense = [&](int i) {
    kr::expenses::Expense e;
    e.id = "expense-bench-" + std::to_string(i);
    e.timestamp = kr::now_timestamp_text();
    e.business_date = kDay;
    e.category = "Fournitures";
    e.amount = 0.01;
    e.payment_method = "cash";
    e.user_id = "manager-1";
    e.user_name = "Admin";
    e.register_id = reg;
    kr::expenses::insert_expense(*till.db, e);
  };
  // Ten calls before the clock starts, so first-use costs stay out of the mean. Their indexes run
  // from -1 to -10 and can't collide with the timed ones, which start at 0.
  for (int i = 0; i < 10; ++i) expense(-1 - i);
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) expense(i);
  const double command = seconds_since(t0) / rounds;

  sqlite3* db = till.raw;
  Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
  Stmt sales(db, "SELECT SUM(total) FROM sales WHERE register_id = ?1 AND business_date = ?2");
  // Amounts are stored positive and the type gives the sign: a 'sale' of 5 adds 5, while a
  // 'remove' of 0.01 takes 0.01 away.
  Stmt moves(db, "SELECT SUM(CASE type WHEN 'remove' THEN -amount WHEN 'return' THEN -amount ELSE amount END) "
                 "FROM cash_movements WHERE register_id = ?1 AND business_date = ?2");
  // Parameter 1 serves twice: for round 0 the movement's id is 'cash-bare-0' and its source_id is
  // 'bare-0'. The expense row below carries the same two values, so the two rows point at each
  // other.
  Stmt movement(db, "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
                    "business_date, session_id, source_id) VALUES ('cash-' || ?1, 'remove', 0.01, ?2, 'Dépense', "
                    "'manager-1', 'Admin', ?3, ?4, 'sess-bench', ?1)");
  Stmt session(db, "UPDATE work_sessions SET expected_cash = expected_cash - 0.01 WHERE id = 'sess-bench'");
  // The numbers follow the bind order of the movement statement, not the column order: ?3 is the
  // register and ?4 the day in both.
  Stmt row(db, "INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, note, user_id, "
               "user_name, register_id, session_id, cash_movement_id) VALUES (?1, ?2, ?4, 'Fournitures', 0.01, "
               "'cash', '', 'manager-1', 'Admin', ?3, 'sess-bench', 'cash-' || ?1)");
  sales.text(1, reg).text(2, kDay);
  moves.text(1, reg).text(2, kDay);
  t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    // IMMEDIATE takes the write lock before the sums are read, so no other connection can write
    // between the reading and the three writes. Beginning and committing inside the loop makes
    // each round pay for its own commit, as a single recorded expense would.
    begin.step();
    step_all(sales);
    step_all(moves);
    const std::string id = "bare-" + std::to_string(i), ts = kr::now_timestamp_text();
    movement.text(1, id).text(2, ts).text(3, reg).text(4, kDay).step();
    session.step();
    row.text(1, id).text(2, ts).text(3, reg).text(4, kDay).step();
    commit.step();
  }
  return {command, seconds_since(t0) / rounds};
}

// Returns seconds for one refresh and for its two bare SELECTs. Horizon and today are fixed dates,
// so the number of obligations doesn't depend on when the benchmark is run.
std::pair<double, double> obligation_figures(int rounds) {
  kr::bench::SignedInTill till("kr-bench-expenses-obl", "machine-bench-0062");
  const std::string horizon = "2025-04-30", today = "2025-01-31";
  till.db->run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    // Monthly from January 2022 to the horizon in April 2025 makes 40 due dates a charge, and 200
    // x 40 = 8,000 occurrences.
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200) "
              "INSERT INTO recurring_charges (id, label, category, amount, payment_method, frequency, start_date, "
              "created_at) SELECT 'ch-' || printf('%03d', i), 'Charge ' || i, 'Locaux', 100, 'bank', 'monthly', "
              "'2022-01-01', 'x' FROM k");
    c.batch("COMMIT");
  });
  // Must come before the payments, which are selected from the occurrences it creates. It also
  // means the timed refresh finds its occurrences already there and measures a repeat.
  kr::expenses::recurring_occurrences_generate(*till.db, horizon, "x");
  till.db->run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    // This insert and the next choose their occurrences by the same ORDER BY id LIMIT 5000, so
    // each payment finds the expense made for it. Paying 50 of 100 leaves these occurrences half
    // paid.
    c.execute("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, note, user_id, "
              "user_name) SELECT 'exp-' || id, '2024-01-01T00:00:00.000Z', '2024-01-01', 'Locaux', 50, 'bank', '', "
              "'manager-1', 'Admin' FROM recurring_charge_occurrences ORDER BY id LIMIT 5000");
    c.execute("INSERT INTO recurring_charge_payments (id, occurrence_id, expense_id, amount, paid_at) SELECT "
              "'pay-' || id, id, 'exp-' || id, 50, '2024-01-01T00:00:00.000Z' FROM recurring_charge_occurrences "
              "ORDER BY id LIMIT 5000");
    c.batch("COMMIT");
  });
  const auto body = [&] {
    return kr::expenses::recurring_obligations_refresh(*till.db, horizon, "x", today).size();
  };
  // A check on the seeding, and also a first call outside the timing. A different count is only
  // printed; the run goes on.
  if (body() != 8000) std::printf("expected 8,000 obligations\n");
  // The subquery adds up what was paid on each occurrence, leaving out expenses that were reversed
  // or are themselves reversals. COALESCE turns the missing sum of an unpaid occurrence into 0.
  Stmt occurrences(till.raw,
                   "SELECT o.id, o.charge_id, ch.label, ch.category, ch.supplier_id, ch.supplier_name, "
                   "ch.payment_method, o.due_date, o.amount_due, o.status, o.cancelled_reason, COALESCE((SELECT "
                   "SUM(p.amount) FROM recurring_charge_payments p JOIN expenses e ON e.id = p.expense_id WHERE "
                   "p.occurrence_id = o.id AND e.reversed_by IS NULL AND e.reversal_of IS NULL), 0) FROM "
                   "recurring_charge_occurrences o JOIN recurring_charges ch ON ch.id = o.charge_id ORDER BY "
                   "o.due_date, ch.label");
  // Unlike the sum above, this keeps payments whose expense was reversed and marks them with 1.
  Stmt payments(till.raw, "SELECT p.id, p.occurrence_id, p.expense_id, p.amount, p.paid_at, p.user_name, CASE WHEN "
                          "e.reversed_by IS NULL THEN 0 ELSE 1 END FROM recurring_charge_payments p JOIN expenses e "
                          "ON e.id = p.expense_id ORDER BY p.paid_at, p.id");
  // The body and its bare statements in turns, medians of each.
  const auto [command, bare] = kr::bench::paired_median_us(
      rounds, [](int) {}, [&](int) { body(); },
      [&](int) {
        step_all(occurrences);
        step_all(payments);
      });
  // The medians arrive in microseconds: 2,000 becomes 0.002 s here, which main prints as 2.00 ms.
  return {command / 1e6, bare / 1e6};
}

std::pair<double, double> notice_figures(int rounds) {
  kr::bench::SignedInTill till("kr-bench-expenses-notices", "machine-bench-0063");
  till.db->run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    // Customers, sales and terms are chained by id: 'cu-0001' owes for sale 'cs-cu-0001', due in
    // February 2020. A negative balance and a past due date make all 2,000 match the candidates
    // query.
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
              "INSERT INTO contacts (id, type, name, balance) SELECT 'cu-' || printf('%04d', i), 'client', "
              "'Client ' || i, -20 FROM k");
    c.execute("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, "
              "client_id) SELECT 'cs-' || id, '2020-01-01T10:00:00.000Z', '[]', 20, 20, 'credit', 'Admin', id "
              "FROM contacts WHERE id LIKE 'cu-%'");
    c.execute("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) SELECT 'cs-' || id, id, "
              "'2020-02-01' FROM contacts WHERE id LIKE 'cu-%'");
    // Stock runs from 0 to 6 against a minimum of 5, so only the articles with 6 are above it: 71
    // of 500. The other 429 are far more than the 50 the low-stock query returns.
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500) "
              "INSERT INTO products (id, name, stock, min_stock, cost, price) SELECT 'pr-' || i, 'Article ' || i, "
              "i % 7, 5, 1, 2 FROM k");
    // One batch per article, long expired and with 5 left, so the batch query too has 500 matches
    // for its limit of 50.
    c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
              "created_at, expiry_date) SELECT id, 5, 5, 1, 'x', '2020-01-01' FROM products WHERE id LIKE 'pr-%'");
    c.execute("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 100) "
              "INSERT INTO app_notifications (id, title, message, level, created_at) SELECT 'n-' || i, 'Note', "
              "'Texte', 'info', '2025-01-01T00:00:00.000Z' FROM k");
    c.batch("COMMIT");
  });
  const auto body = [&] { return kr::expenses::notifications_collect(*till.db, "manager-1").size(); };
  // One call before the clock starts, to keep first-use costs out of the mean.
  body();
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) body();
  const double command = seconds_since(t0) / rounds;
  // The first ten characters are the date. Dates written year first sort as text in calendar
  // order, so the queries can compare them directly.
  const std::string today = kr::now_timestamp_text().substr(0, 10);
  Stmt candidates(till.raw, "SELECT DISTINCT c.id FROM contacts c JOIN customer_credit_terms t ON "
                            "t.customer_id=c.id WHERE c.type IN ('client','reseller') AND c.balance<0 AND "
                            "t.due_date<?1");
  Stmt stored(till.raw, "SELECT id,title,message,level,created_at,visible_from,visible_until,created_by_name,"
                        "source_kind,source_id FROM app_notifications WHERE archived_at IS NULL");
  // The articles furthest below their minimum come first: stock 0 gives -5, stock 5 gives 0. Ties
  // go by name.
  Stmt low(till.raw, "SELECT id,name,stock,min_stock FROM products WHERE is_active=1 AND stock<=min_stock ORDER BY "
                     "stock-min_stock,name LIMIT 50");
  // The test against '' matters because empty text sorts before any date and would otherwise count
  // as expired.
  Stmt batches(till.raw, "SELECT b.id,p.name,b.expiry_date,b.remaining_quantity FROM inventory_batches b JOIN "
                         "products p ON p.id=b.product_id WHERE b.remaining_quantity>0 AND b.expiry_date IS NOT NULL "
                         "AND b.expiry_date<>'' AND b.expiry_date<=?1 ORDER BY b.expiry_date LIMIT 50");
  candidates.text(1, today);
  batches.text(1, today);
  t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    step_all(candidates);
    step_all(stored);
    step_all(low);
    step_all(batches);
  }
  return {command, seconds_since(t0) / rounds};
}

}  // namespace

// Each figure function opens a till of its own, so the rows seeded for one measurement don't weigh
// on the next. Quick mode lowers the rounds only; the data keep their size.
int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const auto [cash, cash_bare] = cash_figures(quick ? 200 : 1000);
  std::printf("cash insert_expense on a day of 2,000 sales and 2,000 movements: %.3f ms; bare: %.3f ms\n",
              cash * 1000, cash_bare * 1000);
  const auto [obl, obl_bare] = obligation_figures(quick ? 10 : 40);
  std::printf("recurring_obligations_list body over 8,000 occurrences and 5,000 payments: %.2f ms; bare: %.2f ms\n",
              obl * 1000, obl_bare * 1000);
  const auto [notices, notices_bare] = notice_figures(quick ? 20 : 100);
  std::printf("notifications_list with 2,000 overdue customers: %.2f ms; bare queries: %.2f ms\n", notices * 1000,
              notices_bare * 1000);
  std::printf("expenses: cash/bare %.2f; obligations/bare %.2f; notices/bare %.2f\n", cash / cash_bare,
              obl / obl_bare, notices / notices_bare);
  // Here a ratio is time over bare time, so lower is better. One missed target is enough for exit
  // status 1.
  return cash / cash_bare <= 3 && obl / obl_bare <= 2 && notices / notices_bare <= 4 ? 0 : 1;
}
