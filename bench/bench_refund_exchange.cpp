// Time of a one-line refund (sales_refund_items) and of a one-for-one
// exchange (sales_exchange) of a cash sale, sent through the dispatcher as
// the front end sends them (argument reading, the caller's session, the
// till binding, the posting, the two domain events), on SQLite (WAL), with
// window events going nowhere.
//
// Measured on a shop with a long history (200,000 sales, 20,000 customer
// returns, 5,000 exchanges) and on an empty one, and against a bare SQLite
// transaction, in the same run, writing the same rows with prepared,
// cached statements. Targets: each command at most 3 times the bare
// transaction's time, and the long history within 1.2 times the empty one
// (every lookup goes by primary key: a replayed exchange is found by its
// id, not by reading the exchange list).
//
// Beside them, on the same till, a one-line refund of a sale of the day
// before, closed and sealed: it is re-saved under the seal and its return
// booked into today, and costs no more than a same-day refund (target: at
// most 1.2 times); and the same for a sale of a final accounting period.
//
// KR_BENCH_QUICK=1 runs a short version (fewer operations, same history).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_till.h"
#include "db/events/domain_events.h"

namespace {

using kr::bench::Stmt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// These counts depend on each other in add_history: the exchanges take the last of the returns, so
// kHistoryExchanges may not exceed kHistoryReturns, and their replacement sales run up to
// "old-24999", so the two together must stay within kHistorySales.
constexpr int kHistorySales = 200000;
constexpr int kHistoryReturns = 20000;
constexpr int kHistoryExchanges = 5000;

// Two lines: p1 1 × 100 and p2 1 × 50.
const std::string& sale_items() {
  // Serialized once and handed out by reference, so filling the history does not build the same
  // JSON 200,000 times.
  static const std::string items =
      json::array({{{"id", "p1"}, {"name", "Article p1"}, {"quantity", 1}, {"price", 100}, {"cost", 9},
                    {"stockTracked", true}},
                   {{"id", "p2"}, {"name", "Article p2"}, {"quantity", 1}, {"price", 50}, {"cost", 9},
                    {"stockTracked", true}}})
          .dump();
  return items;
}

// A signed-in till with the fixed rows that the commands and the bare transaction both work on.
// The ids 'sh1', 'ws1' and p1 to p3 are written out again in the SQL further down, so a change
// here has to be made there too.
struct Till : kr::bench::SignedInTill {
  explicit Till(const std::string& tag) : SignedInTill("kr-bench-refund-" + tag, "machine-bench-0002") {
    db->run([&](kr::db::Connection& c) {
      // Bare prepares an insert into domain_events in its constructor, and preparing fails if the
      // table is not there by then.
      kr::db::ensure_domain_events_sqlite(c);
      // p1 and p2 are the lines sold and brought back; p3, at 40, is what an exchange gives out
      // for p2, at 50, which makes the difference of -10 used below.
      for (int i = 1; i <= 3; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, stock, cost, price) VALUES (?1, ?2, 1e9, 9, ?3)",
                  {id, "Article " + id, i == 3 ? 40.0 : 50.0});
        // One batch per product, since Bare updates batches by product_id alone and would
        // otherwise touch several rows. Its remaining quantity equals the product's stock, and the
        // initial quantity of 2e9 leaves room for returned units to push the remainder above 1e9.
        c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                  "created_at) VALUES (?1, 2e9, 1e9, 9, '2024-01-01T00:00:00Z')",
                  {id});
      }
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {register_id});
      // Every refund takes 100 out of the drawer and every exchange 10, so the expected cash
      // starts at 1e9 and stays far above zero for the whole run.
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', ?1, '2024-05-01', 't', 'active', "
                "0, 1e9)",
                {register_id});
    });
  }

  // Cash sales of the open day, as the checkout leaves them.
  void add_sales(const std::string& prefix, int n) {
    // Writes through the raw handle inside one transaction; without it SQLite would commit each
    // row by itself, and 200,000 sales would take that many commits.
    db->run([&](kr::db::Connection&) {
      Stmt begin(raw, "BEGIN IMMEDIATE"), commit(raw, "COMMIT");
      Stmt sale(raw,
                "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, "
                "subtotal, discount, total, payment_method, client_number, cashier_name, cashier_id, stamp_duty) "
                "VALUES (?1, '2024-05-01T10:00:00.000Z', ?2, '2024-05-01', 'ws1', 'sh1', ?3, 150, 0, 150, 'cash', 1, "
                "'Admin', 'manager-1', 0)");
      begin.step();
      // Ids count from zero: prefix "t-" gives "t-0" to "t-(n-1)". Commands and Bare rebuild them
      // from their own counters.
      for (int i = 0; i < n; ++i) sale.text(1, prefix + std::to_string(i)).text(2, register_id).text(3, sale_items()).step();
      commit.step();
    });
  }

  // Cash sales of `day`, a day closed and sealed: its rows carry the
  // closure's stamp `closure` and its drawer session is completed.
  void add_closed_day_sales(const std::string& prefix, int n, const std::string& day = "2024-04-30",
                            const std::string& closure = "c0") {
    // The shift and session ids are derived from the closure, "c0" giving "sh-c0" and "ws-c0". Two
    // days therefore need two closures: with a shared one the second day's shift and session would
    // be skipped as conflicts, and its sales would point at rows dated the first day.
    db->run([&](kr::db::Connection& c) {
      const std::string shift = "sh-" + closure, session = "ws-" + closure;
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status, closure_id) VALUES (?1, ?2, ?3, 'manager-1', 'Admin', 't', "
                "'closed', ?4) ON CONFLICT(id) DO NOTHING",
                {shift, register_id, day, closure});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash, actual_cash, closure_id) VALUES (?1, 'manager-1', 'Admin', ?2, "
                "?3, 't', 'completed', 0, 0, 0, ?4) ON CONFLICT(id) DO NOTHING",
                {session, register_id, day, closure});
      // Opened only after the shift and the session are written, so the sales never name rows that
      // do not exist yet.
      Stmt begin(raw, "BEGIN IMMEDIATE"), commit(raw, "COMMIT");
      Stmt sale(raw,
                "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, "
                "subtotal, discount, total, payment_method, client_number, cashier_name, cashier_id, stamp_duty, "
                "closure_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 150, 0, 150, 'cash', 1, 'Admin', 'manager-1', 0, ?8)");
      begin.step();
      const std::string at = day + "T10:00:00.000Z";
      for (int i = 0; i < n; ++i)
        sale.text(1, prefix + std::to_string(i))
            .text(2, at)
            .text(3, register_id)
            .text(4, day)
            .text(5, session)
            .text(6, shift)
            .text(7, sale_items())
            .text(8, closure)
            .step();
      commit.step();
      // The day gets the same closure id as its shift, session and sales, so all four agree on
      // which closure sealed them.
      c.execute("INSERT INTO business_days (business_date, state, opened_at, closed_at, closure_id) VALUES "
                "(?1, 'closed', 't', 't', ?2) ON CONFLICT(business_date) DO NOTHING",
                {day, closure});
    });
  }

  // Cash sales of 2024-04-29, closed and inside a final accounting period.
  void add_final_period_sales(const std::string& prefix, int n) {
    // A day and a closure of its own keep these sales apart from those of 2024-04-30, so that the
    // two kinds of refund are measured separately.
    add_closed_day_sales(prefix, n, "2024-04-29", "c-final");
    db->run([&](kr::db::Connection& c) {
      // The period starts and ends on 2024-04-29, which leaves the merely closed day after it
      // outside any final period.
      c.execute("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, "
                "opened_by_name, closed_at, closed_by, closed_by_name) VALUES ('period-final', 'Avril', '2024-04-29', "
                "'2024-04-29', 'final', 't', 'manager-1', 'Admin', 't', 'manager-1', 'Admin')");
    });
  }

  // The shop's past: sales, returns of some of them and exchanges of others.
  void add_history() {
    // The sales come first because each return and exchange below names an "old-" sale by its
    // index.
    add_sales("old-", kHistorySales);
    db->run([&](kr::db::Connection&) {
      Stmt begin(raw, "BEGIN IMMEDIATE"), commit(raw, "COMMIT");
      // The total of 50 is one unit of p2, which is the second line of sale_items; hence
      // source_line_no 2 in the return line.
      Stmt ret(raw,
               "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, "
               "reason, refund_method, register_id, business_date, session_id, shift_id, total, "
               "stock_effect_applied) VALUES (?1, ?2, ?3, ?4, 'manager-1', 'Admin', 'Ancien retour', 'cash', ?5, "
               "'2024-05-01', 'ws1', 'sh1', 50, 1)");
      Stmt line(raw,
                "INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, "
                "quantity, unit_amount, total) VALUES (?1, 1, 2, 'p2', 'Article p2', 1, 50, 50)");
      // The difference is replacement minus returned: 40 - 50 = -10.
      Stmt exchange(raw,
                    "INSERT INTO customer_exchanges (id, number, source_sale_id, return_id, replacement_sale_id, "
                    "issued_at, operator_id, operator_name, reason, settlement_method, returned_total, "
                    "replacement_total, difference) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manager-1', 'Admin', "
                    "'Ancien échange', 'cash', 50, 40, -10)");
      Stmt seq(raw, "INSERT INTO customer_return_sequences (fiscal_year, next_number) VALUES (2023, ?1)");
      Stmt xseq(raw, "INSERT INTO customer_exchange_sequences (fiscal_year, next_number) VALUES (2023, ?1)");
      begin.step();
      char number[32];
      for (int i = 0; i < kHistoryReturns; ++i) {
        const std::string id = "return-2023-" + std::to_string(i + 1);
        std::snprintf(number, sizeof number, "RET-2023-%06d", i + 1);
        // The seconds run from 10 to 59 and so always have two digits: i = 0 gives :10, i = 49
        // gives :59 and i = 50 gives :10 again.
        const std::string at = "2023-06-01T10:00:" + std::to_string(10 + i % 50) + ".000Z";
        ret.text(1, id).text(2, number).text(3, "old-" + std::to_string(i)).text(4, at).text(5, register_id).step();
        line.text(1, id).step();
        // The last returns are the exchanges' own, and their replacements are later old sales.
        const int x = i - (kHistoryReturns - kHistoryExchanges);
        // x is negative for the first 15,000 returns, which stay plain returns. At i = 15000, x is
        // 0: exchange "old-exchange-0" of sale "old-15000" through "return-2023-15001", replaced
        // by "old-20000". At i = 19999, x is 4999 and the replacement is "old-24999". No sale is
        // thus both returned and used as a replacement.
        if (x >= 0) {
          // The buffer can be reused here because the return that carried the RET number has
          // already been written.
          std::snprintf(number, sizeof number, "ECH-2023-%06d", x + 1);
          exchange.text(1, "old-exchange-" + std::to_string(x))
              .text(2, number)
              .text(3, "old-" + std::to_string(i))
              .text(4, id)
              .text(5, "old-" + std::to_string(kHistoryReturns + x))
              .text(6, at)
              .step();
        }
      }
      // The sequences hold the next free number, one past the last used: 20001 for returns and
      // 5001 for exchanges.
      seq.real(1, kHistoryReturns + 1).step();
      xseq.real(1, kHistoryExchanges + 1).step();
      commit.step();
    });
  }
};

// Refunds only p1 of the two lines, so the sale stays partly refunded. The inner braces around
// "p1" make a JSON array of one id.
json refund_args(const std::string& sale, const std::string& token) {
  return {{"saleId", sale}, {"itemIds", {"p1"}}, {"reason", "Produit défectueux"}, {"authToken", token}};
}

// The attempt id must be new on each call, since a repeated one stands for a replay and would not
// measure a new exchange. The extra pair of braces around the replacement makes an array holding
// one object; without it the value would be the object itself.
json exchange_args(const std::string& attempt, const std::string& sale, const std::string& token) {
  return {{"attemptId", attempt},
          {"sourceSaleId", sale},
          {"returnedItemIds", {"p2"}},
          {"replacements", {{{"productId", "p3"}, {"quantity", 1}}}},
          {"reason", "Taille"},
          {"creditLimitOverride", false},
          {"confirmedNoStock", false},
          {"authToken", token}};
}

// Per-operation times in seconds; the median speaks for each, so the
// drive's occasional slow flush of one commit does not.
struct Samples {
  std::vector<double> refund, exchange, closed_day_refund, final_period_refund;
  // Takes the vector by value, so sorting leaves the samples in the order they were taken. With an
  // even count it returns the upper of the two middle values: for 200 samples, the one at index
  // 100. An empty vector gives 0 rather than a read past its end.
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

// Runs f once and appends its duration. The clock is read before push_back starts, so a growing
// vector does not count towards the sample; if f throws, nothing is recorded.
template <class F>
void timed(std::vector<double>& out, F&& f) {
  const auto t0 = Clock::now();
  f();
  out.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
}

// The commands on one till, on sales made for them ("t-" refunded, "e-"
// exchanged).
struct Commands {
  Till& till;
  int next = 0;
  Commands(Till& t, int n) : till(t) {
    // Twenty more sales than measured rounds, because the warm-up below uses up indices 0 to 19
    // and the n measured steps use 20 to n + 19. Calling step more often than that would ask for
    // sales that were never added.
    till.add_sales("t-", n + 20);
    till.add_sales("e-", n + 20);
    till.add_closed_day_sales("c-", n + 20);
    till.add_final_period_sales("f-", n + 20);
    // Unrecorded rounds, so that the first-use costs of a command do not enter the samples.
    for (int i = 0; i < 20; ++i) step(nullptr);
  }
  // Runs each of the four operations once on sales not touched before; a null s runs them without
  // keeping the times.
  void step(Samples* s) {
    // One index serves all four prefixes, so step 20 refunds "t-20", exchanges "e-20" and refunds
    // "c-20" and "f-20". The arguments are built before the clock starts.
    const std::string i = std::to_string(next++);
    const json refund = refund_args("t-" + i, till.token);
    const json exchange = exchange_args("x-" + i, "e-" + i, till.token);
    const json closed = refund_args("c-" + i, till.token);
    const json final_period = refund_args("f-" + i, till.token);
    // Receives the warm-up times and is dropped on return.
    std::vector<double> ignored;
    timed(s ? s->refund : ignored, [&] { till.run("sales_refund_items", refund); });
    timed(s ? s->exchange : ignored, [&] { till.run("sales_exchange", exchange); });
    timed(s ? s->closed_day_refund : ignored, [&] { till.run("sales_refund_items", closed); });
    timed(s ? s->final_period_refund : ignored, [&] { till.run("sales_refund_items", final_period); });
  }
};

// The rows each operation writes, with the statements prepared once.
struct Bare {
  // The yardstick: the same kinds of rows written with plain statements, without the dispatcher or
  // its checks. Members are initialized in the order they are declared, so db has to stay ahead of
  // the statements, which are prepared from it.
  Till& till;
  sqlite3* db;
  int next = 0;
  Stmt begin{db, "BEGIN IMMEDIATE"}, commit{db, "COMMIT"};
  Stmt sale_back{db, "UPDATE sales SET refunded_items_json = ?1, fully_refunded = ?2 WHERE id = ?3"};
  Stmt new_sale{db,
                "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, "
                "subtotal, discount, total, payment_method, client_number, cashier_name, cashier_id, stamp_duty) "
                "VALUES (?1, ?2, ?3, '2024-05-01', 'ws1', 'sh1', ?4, 40, 0, 40, 'cash', 1, 'Admin', 'manager-1', 0)"};
  Stmt stock_flag{db, "UPDATE sales SET stock_effect_applied = 1 WHERE id = ?1"};
  // The sign gives the direction: +1 for a unit coming back, -1 for one going out. The batch
  // update works the same way, and the two are run in pairs to keep stock and batches equal.
  Stmt product{db, "UPDATE products SET stock = stock + ?1 WHERE id = ?2"};
  Stmt batch{db, "UPDATE inventory_batches SET remaining_quantity = remaining_quantity + ?1 WHERE product_id = ?2"};
  // One parameter moves both totals: -100 for a refund and -10 for an exchange.
  Stmt session{db, "UPDATE work_sessions SET sales_total = sales_total + ?1, expected_cash = expected_cash + ?1 "
                   "WHERE id = 'ws1'"};
  // The amount is bound as a positive number, 100 or 10, although the session totals go down by
  // it; the type 'return' tells that the money leaves.
  Stmt cash{db,
            "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
            "business_date, session_id, shift_id, source_id) VALUES (?1, 'return', ?2, ?3, ?4, 'manager-1', "
            "'Admin', ?5, '2024-05-01', 'ws1', 'sh1', ?6)"};
  // Takes a number in one statement. The first call inserts 2 and returns 1; the next finds the
  // row, raises it to 3 and returns 2, as RETURNING sees the updated value. Bare pays for this
  // write but does not use the number: its documents are named after their ids.
  Stmt seq{db, "INSERT INTO customer_return_sequences(fiscal_year,next_number) VALUES(2024,2) ON "
               "CONFLICT(fiscal_year) DO UPDATE SET next_number=next_number+1 RETURNING next_number-1"};
  Stmt ret{db,
           "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, "
           "reason, refund_method, register_id, business_date, session_id, shift_id, total, stock_effect_applied) "
           "VALUES (?1, ?2, ?3, ?4, 'manager-1', 'Admin', ?5, 'cash', ?6, '2024-05-01', 'ws1', 'sh1', ?7, 1)"};
  // The fifth parameter fills both the unit amount and the total, which are equal because the
  // quantity is 1.
  Stmt line{db,
            "INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, "
            "quantity, unit_amount, total) VALUES (?1, 1, ?2, ?3, ?4, 1, ?5, ?5)"};
  Stmt xseq{db, "INSERT INTO customer_exchange_sequences(fiscal_year,next_number) VALUES(2024,2) ON "
                "CONFLICT(fiscal_year) DO UPDATE SET next_number=next_number+1 RETURNING next_number-1"};
  Stmt exchange{db,
                "INSERT INTO customer_exchanges (id, number, source_sale_id, return_id, replacement_sale_id, "
                "issued_at, operator_id, operator_name, reason, settlement_method, returned_total, "
                "replacement_total, difference) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manager-1', 'Admin', 'Taille', "
                "'cash', 50, 40, -10)"};
  Stmt event{db, "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
                 "VALUES (?1, ?2, ?3, 'manager-1', ?4)"};
  const std::string ts = "2024-05-01T12:00:00.000Z";
  // One p3 at 40, in line with the subtotal and total fixed in new_sale; serialized once so that
  // the JSON work stays out of the timings.
  const std::string replacement_items =
      json::array({{{"id", "p3"}, {"name", "Article p3"}, {"quantity", 1}, {"price", 40}, {"cost", 9},
                    {"stockTracked", true}}})
          .dump();

  // Exactly n sales per prefix, as there is no warm-up here and step counts from 0. The "b"
  // prefixes keep these ids apart from those of the Commands on the same till.
  Bare(Till& t, int n) : till(t), db(t.raw) {
    till.add_sales("bt-", n);
    till.add_sales("be-", n);
  }
  // Returns p1 of sale "bt-i": stock, batch, session, sale, cash movement, number, document and
  // line, all in one transaction.
  void refund(const std::string& i) {
    const std::string id = "bt-" + i, doc = "return-bt-" + i;
    begin.step();
    product.real(1, 1).text(2, "p1").step();
    batch.real(1, 1).text(2, "p1").step();
    session.real(1, -100).step();
    // Marks p1 as refunded and leaves fully_refunded at 0, since p2 is still sold.
    sale_back.text(1, "[\"p1\"]").real(2, 0).text(3, id).step();
    cash.text(1, "cash-refund-" + id).real(2, 100).text(3, ts).text(4, "kr:note.sale-refund").text(5, till.register_id)
        .text(6, id).step();
    seq.step();
    ret.text(1, doc).text(2, "RET-" + doc).text(3, id).text(4, ts).text(5, "Produit défectueux")
        .text(6, till.register_id).real(7, 100).step();
    line.text(1, doc).real(2, 1).text(3, "p1").text(4, "Article p1").real(5, 100).step();
    commit.step();
    // The transaction is closed by now, so SQLite commits each of the two events by itself. A bare
    // refund therefore costs three commits, not one, and moving these lines above the commit would
    // lower the yardstick.
    event.text(1, "sales").text(2, "refunded").text(3, id).text(4, ts).step();
    event.text(1, "stock").text(2, "changed").text(3, id).text(4, ts).step();
  }
  // Takes p2 back and gives p3 out in one transaction, writing both a return and a replacement
  // sale and then the exchange that ties them together by their ids.
  void exchange_one(const std::string& i) {
    const std::string id = "be-" + i, attempt = "bx-" + i;
    const std::string doc = "return-" + attempt, replacement = "exchange-sale-" + attempt;
    begin.step();
    product.real(1, 1).text(2, "p2").step();
    batch.real(1, 1).text(2, "p2").step();
    product.real(1, -1).text(2, "p3").step();
    batch.real(1, -1).text(2, "p3").step();
    seq.step();
    ret.text(1, doc).text(2, "RET-" + doc).text(3, id).text(4, ts).text(5, "Taille").text(6, till.register_id)
        .real(7, 50).step();
    line.text(1, doc).real(2, 2).text(3, "p2").text(4, "Article p2").real(5, 50).step();
    sale_back.text(1, "[\"p2\"]").real(2, 0).text(3, id).step();
    new_sale.text(1, replacement).text(2, ts).text(3, till.register_id).text(4, replacement_items).step();
    stock_flag.text(1, replacement).step();
    // Only the balance touches the drawer: 40 for p3 less 50 for p2. The cash movement below
    // carries the same 10 as a positive amount.
    session.real(1, -10).step();
    cash.text(1, "exchange-settlement-" + attempt).real(2, 10).text(3, ts).text(4, "kr:note.exchange-balance")
        .text(5, till.register_id).text(6, attempt).step();
    xseq.step();
    exchange.text(1, attempt).text(2, "ECH-" + attempt).text(3, id).text(4, doc).text(5, replacement).text(6, ts)
        .step();
    commit.step();
    event.text(1, "sales").text(2, "exchanged").text(3, attempt).text(4, ts).step();
    event.text(1, "stock").text(2, "changed").text(3, attempt).text(4, ts).step();
  }
  void step(Samples& s) {
    const std::string i = std::to_string(next++);
    timed(s.refund, [&] { refund(i); });
    timed(s.exchange, [&] { exchange_one(i); });
  }
};

}  // namespace

int main() {
  // Only the presence of the variable counts, so setting it to 0 also selects the short run.
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int n = quick ? 200 : 1000;
  Till empty_till("empty"), full_till("full");
  const auto t0 = Clock::now();
  // Has to come before the Commands and Bare below, whose operations are to run against the full
  // tables; the empty till never gets it.
  full_till.add_history();
  std::printf("history of %d sales, %d returns, %d exchanges written in %.1f s\n", kHistorySales, kHistoryReturns,
              kHistoryExchanges, std::chrono::duration<double>(Clock::now() - t0).count());
  Commands empty_cmds(empty_till, n), full_cmds(full_till, n);
  // Shares the full till, so the bare statements work on tables as large as those the measured
  // commands face.
  Bare bare_tx(full_till, n);
  // Interleaved, so a slower spell of the drive falls on all three alike.
  Samples empty, full, bare;
  for (int i = 0; i < n; ++i) {
    empty_cmds.step(&empty);
    full_cmds.step(&full);
    bare_tx.step(bare);
  }
  // Turns the median from seconds into microseconds: 0.00025 becomes 250.
  auto us = [](const std::vector<double>& v) { return Samples::median(v) * 1e6; };
  std::printf("one-line refund: %.0f us (empty history %.0f us); bare transaction: %.0f us (medians of %d)\n",
              us(full.refund), us(empty.refund), us(bare.refund), n);
  std::printf("one-for-one exchange: %.0f us (empty history %.0f us); bare transaction: %.0f us\n", us(full.exchange),
              us(empty.exchange), us(bare.exchange));
  std::printf("refund of a closed day's sale: %.0f us beside %.0f us the same day; closed day/same day: %.2f\n",
              us(full.closed_day_refund), us(full.refund), us(full.closed_day_refund) / us(full.refund));
  std::printf("refund of a final period's sale: %.0f us beside %.0f us the same day; final period/same day: %.2f\n",
              us(full.final_period_refund), us(full.refund), us(full.final_period_refund) / us(full.refund));
  std::printf("refund/bare ratio: %.2f; exchange/bare ratio: %.2f; refund history/empty: %.2f; exchange "
              "history/empty: %.2f\n",
              us(full.refund) / us(bare.refund), us(full.exchange) / us(bare.exchange),
              us(full.refund) / us(empty.refund), us(full.exchange) / us(empty.exchange));
  // All six limits must hold together. With a bare refund of 200 us the command may take up to
  // 600; with 500 us on the empty history, up to 600 on the long one. The closed-day and
  // final-period refunds are held against the same-day refund of the full till, not against the
  // bare transaction.
  const bool met = us(full.refund) <= 3 * us(bare.refund) && us(full.exchange) <= 3 * us(bare.exchange) &&
                   us(full.refund) <= 1.2 * us(empty.refund) && us(full.exchange) <= 1.2 * us(empty.exchange) &&
                   us(full.closed_day_refund) <= 1.2 * us(full.refund) &&
                   us(full.final_period_refund) <= 1.2 * us(full.refund);
  // The exit status carries the verdict, so a calling script can tell a missed target without
  // reading the output.
  return met ? 0 : 1;
}
