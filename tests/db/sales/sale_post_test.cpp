// Posting sales on both dialects: costs from the oldest batches, the drawer
// and session totals, replays of one attempt id, refusals that leave
// nothing behind, and two tills racing on PostgreSQL.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "db/pos_options/pos_options.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_store.h"
#include "db/open/open_database.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

// Posts sales through sale_post on a seeded database and checks what the call hands back and which
// rows it leaves. SetUp stocks five articles and opens the session ws1; tests take the five-line
// cash sale built here, change a few fields and post it, directly or through post_error, which
// turns a refusal into text to compare. Most end by comparing the session's stored totals with the
// rows behind them. The literal amounts expected in the tests follow from the stock, batch cost
// and opening cash seeded in SetUp, so a change there shifts them.
class SalePost : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    // A skip or a fatal failure inside the base SetUp returns from that function alone, so the
    // derived one has to stop itself before it touches a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 1; i <= 5; ++i) {
      const std::string id = "p" + std::to_string(i);
      add_product(id, 3, 9);
      // The batch cost of 4 differs from the 9 given to the product, so a sold line that comes
      // back with cost 4 shows the cost was read from the batch.
      add_batch(id, 3, 3, 4, "2024-01-01T00:00:00Z");
    }
    // Opening cash and expected cash start equal at 20; expect_session_consistent repeats that 20
    // as its base.
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'u1', 'Ana', 'r1', '2024-05-01', 't', 'active', 20, 20)");
  }
  void exec(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  double real(const std::string& sql) {
    return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  // Five lines of 1 × 10 make the total of 50. The totals are set by hand, so a test that cuts or
  // reprices lines sets subtotal and total again unless the mismatch doesn't matter to it.
  static sales::Sale five_line_sale(const std::string& id) {
    sales::Sale s;
    s.id = id;
    s.timestamp = "2024-05-01T10:00:00.000Z";
    s.registerId = "r1";
    s.businessDate = "2024-05-01";
    s.sessionId = "ws1";
    s.paymentMethod = "cash";
    s.clientNumber = 1;
    s.cashierId = "u1";
    s.cashierName = "Ana";
    for (int i = 1; i <= 5; ++i) {
      sales::SaleItem it;
      it.id = "p" + std::to_string(i);
      it.name = "Article " + it.id;
      it.quantity = 1;
      it.price = 10;
      s.items.push_back(it);
    }
    s.subtotal = s.total = 50;
    return s;
  }
  // Built from the sale as it stands at the call, so a changed total, session or register carries
  // over. The id derives from the sale's id, which gives a resent sale the same movement id.
  static cash::CashMovement movement(const sales::Sale& s) {
    cash::CashMovement m;
    m.id = "cash-for-" + s.id;
    m.type = "sale";
    m.amount = s.total;
    m.timestamp = s.timestamp;
    m.userId = s.cashierId;
    m.userName = s.cashierName;
    m.registerId = s.registerId;
    m.businessDate = s.businessDate;
    m.sessionId = s.sessionId;
    m.sourceId = s.id;
    return m;
  }
  // The session's totals follow from its sales and movements.
  void expect_session_consistent() {
    EXPECT_NEAR(real("SELECT sales_total FROM work_sessions WHERE id = 'ws1'"),
                real("SELECT COALESCE(SUM(total), 0) FROM sales WHERE session_id = 'ws1'"), 1e-6);
    // Returns count against the drawer and every other movement type for it. COALESCE keeps the
    // sum at 0 when nothing was recorded, as after a run of refusals.
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"),
                20 + real("SELECT COALESCE(SUM(CASE WHEN type = 'return' THEN -amount ELSE amount END), 0) "
                          "FROM cash_movements WHERE session_id = 'ws1'"),
                1e-6);
    expect_stock_invariant();
  }
  // Takes the sale by value because sale_post writes into the one it is given; the caller's copy
  // stays as built. An accepted sale yields "<no error>". Card and credit sales that bring no
  // money into the drawer pass with_cash = false.
  std::string post_error(sales::Sale s, bool with_cash = true) {
    return error_text([&] {
      sales::sale_post(db(), s, with_cash ? std::optional(movement(s)) : std::nullopt, false);
    });
  }
};

TEST_P(SalePost, FiveLineCashSaleThenReplay) {
  sales::Sale s = five_line_sale("a1");
  // False means the sale was written now, true that it was already stored. The call also fills in
  // each line's cost and stockTracked, which the loop below reads.
  EXPECT_FALSE(sales::sale_post(db(), s, movement(s), false));
  for (const auto& it : s.items) {
    EXPECT_DOUBLE_EQ(it.cost, 4);
    EXPECT_EQ(it.stockTracked, true);
    EXPECT_DOUBLE_EQ(stock(it.id), 2);
  }
  // 20 in the drawer at the start plus the sale's 50.
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 70);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-for-a1'"), 50);
  expect_session_consistent();

  // The same content again: the stored sale, nothing written.
  sales::Sale again = five_line_sale("a1");
  // The cashier's name and the customer are not among the fields that make an attempt different:
  // this still counts as a replay, and the stored "Ana" replaces the name sent.
  again.cashierName = "Someone else";
  again.clientId = "c9";
  EXPECT_TRUE(sales::sale_post(db(), again, movement(again), false));
  EXPECT_EQ(again.cashierName, "Ana");
  EXPECT_DOUBLE_EQ(stock("p1"), 2);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 70);

  // Other content under the same id.
  struct Case {
    const char* what;
    std::function<void(sales::Sale&)> change;
  };
  // Each case changes one thing, and small differences count: 0.001 of a quantity or 0.01 of the
  // total is enough to refuse the reused id.
  const Case cases[] = {
      {"quantity", [](sales::Sale& x) { x.items[0].quantity = 1.001; }},
      {"method", [](sales::Sale& x) { x.paymentMethod = "card"; }},
      {"line", [](sales::Sale& x) { x.items.pop_back(); }},
      {"tab", [](sales::Sale& x) { x.clientNumber = 2; }},
      {"total", [](sales::Sale& x) { x.total = 50.01; }},
      {"cashier", [](sales::Sale& x) { x.cashierId = "u-other"; }},
  };
  for (const Case& c : cases) {
    // A fresh sale per case, so that a refusal can only come from that case's own change.
    sales::Sale other = five_line_sale("a1");
    c.change(other);
    EXPECT_EQ(post_error(other), "kr:checkout.attempt-reused") << c.what;
  }
  expect_session_consistent();
}

TEST_P(SalePost, RefusalsLeaveNothing) {
  pos::PosOptions strict;
  strict.allow_negative_stock = false;
  pos::pos_options_write(db(), strict);
  struct Case {
    const char* what;
    std::function<void(sales::Sale&)> change;
    std::string error;
  };
  // The price and quantity of 1e200 multiply past the range of a double. In the stock case the
  // lines add up to 80 while the total stays 50, and the shortage of p5 is still the error
  // expected.
  const Case cases[] = {
      {"blank id", [](sales::Sale& s) { s.id = "  "; }, "Sale requires an id"},
      {"NaN", [](sales::Sale& s) { s.items[0].price = 1e200; s.items[0].quantity = 1e200; },
       "kr:checkout.total-changed"},
      {"stock", [](sales::Sale& s) { s.items[4].quantity = 4; }, R"(kr:stock.insufficient {"inStock":3.0,"name":"Article p5"})"},
      {"no session", [](sales::Sale& s) { s.sessionId = "nope"; }, "kr:session.required"},
      {"other register", [](sales::Sale& s) { s.registerId = "r2"; }, "kr:session.missing"},
      {"credit without customer", [](sales::Sale& s) { s.paymentMethod = "credit"; }, "kr:credit.customer-required"},
      {"unknown customer", [](sales::Sale& s) { s.paymentMethod = "credit"; s.clientId = "c0"; }, "kr:customer.not-found"},
  };
  for (const Case& c : cases) {
    sales::Sale s = five_line_sale("b-" + std::string(c.what));
    c.change(s);
    EXPECT_EQ(post_error(s), c.error) << c.what;
  }
  // Checked once after all the cases: one refused sale that left a row, a movement or a stock
  // change behind would show here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  EXPECT_DOUBLE_EQ(stock("p5"), 3);
  expect_session_consistent();
}

// A free line of no article beside an article: the article's stock is
// checked and drawn, the free line has none to check, under either rule
// that reads the stock before selling.
TEST_P(SalePost, AFreeLineUnderTheStockRules) {
  struct Case {
    const char* what;
    bool negative_stock;
    bool confirm_without_stock;
  };
  for (const Case& c : {Case{"no stock below 0", false, false}, Case{"confirm without stock", true, true}}) {
    pos::PosOptions o;
    o.allow_negative_stock = c.negative_stock;
    o.confirm_sales_without_stock = c.confirm_without_stock;
    pos::pos_options_write(db(), o);
    sales::Sale s = five_line_sale(std::string("free-") + c.what);
    // Keeps p1 and p2, then turns the second line into the free one, so only p1 has stock to draw.
    s.items.resize(2);
    s.items[1].id = "misc-1700000000000";
    s.items[1].name = "Divers";
    s.subtotal = s.total = 20;
    EXPECT_EQ(post_error(s), "<no error>") << c.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 2);
  // One unit of p1 per case: 3, then 2, then 1.
  EXPECT_DOUBLE_EQ(stock("p1"), 1);
  expect_session_consistent();
}

TEST_P(SalePost, CreditLimitAndTerms) {
  // A negative balance is what the customer owes: 60 of the 100 allowed, leaving room for 40.
  exec("INSERT INTO contacts (id, type, name, balance, credit_limit, payment_terms_days) "
       "VALUES ('c1', 'client', 'Cli', -60, 100, 30)");
  sales::Sale over = five_line_sale("c-over");
  over.paymentMethod = "credit";
  over.clientId = "c1";
  over.items.resize(4);
  over.items[3].price = 15;
  over.subtotal = over.total = 45;  // owed 105
  EXPECT_EQ(post_error(over, false), R"(kr:credit.limit {"limit":100.0,"owed":105.0})");
  sales::Sale ok = five_line_sale("c-ok");
  ok.paymentMethod = "credit";
  ok.clientId = "c1";
  ok.items.resize(4);
  // 60 + 40 lands exactly on the limit of 100, which is still accepted; only going past it is
  // refused.
  ok.subtotal = ok.total = 40;
  sales::sale_post(db(), ok, std::nullopt, false);
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -100);
  // The sale's business date, 2024-05-01, plus the contact's 30 days.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms WHERE due_date = '2024-05-31'"), 1);
  // The credit sale adds 40 to the session's sales total but has no cash movement, so expected
  // cash stays at 20.
  expect_session_consistent();
}

TEST_P(SalePost, SerialSoldOnce) {
  sales::Sale a = five_line_sale("s-a");
  a.items.resize(1);
  a.items[0].serials = {"SN1"};
  a.paymentMethod = "card";
  a.subtotal = a.total = 10;
  sales::sale_post(db(), a, std::nullopt, false);
  sales::Sale b = a;
  // A new id makes this a second sale and not a replay. Two units of p1 remain, so the serial is
  // the only thing left to refuse.
  b.id = "s-b";
  EXPECT_EQ(post_error(b, false), "SN1 est déjà vendu : il ne peut pas l'être deux fois");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
}

// A line hands over at most one numbered unit per whole unit it sells: more
// serials than that would mark units sold that never left the shelf (the
// stock drops by the quantity, the units by the serials).
TEST_P(SalePost, NoMoreSerialsThanWholeUnits) {
  struct Case {
    const char* what;
    double quantity;
    std::vector<std::string> serials;
    bool refused;
  };
  // The limit is the quantity rounded down: 1.5 units allow one serial and half a unit allows
  // none. Fewer serials than units is accepted.
  const Case cases[] = {
      {"three serials on one unit", 1, {"SN-A", "SN-B", "SN-C"}, true},
      {"two serials on a unit and a half", 1.5, {"SN-A", "SN-B"}, true},
      {"a serial on half a unit", 0.5, {"SN-A"}, true},
      {"two serials on two units", 2, {"SN-A", "SN-B"}, false},
      {"one serial on two units", 2, {"SN-A"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    sales::Sale s = five_line_sale("sn-" + std::to_string(++n));
    s.items.resize(1);
    s.items[0].quantity = c.quantity;
    // The case number makes each serial unique, so none is refused for having been sold in an
    // earlier case.
    for (const std::string& serial : c.serials) s.items[0].serials.push_back(serial + "-" + std::to_string(n));
    s.paymentMethod = "card";
    s.subtotal = s.total = 10 * c.quantity;
    const std::string error = post_error(s, false);
    if (c.refused) {
      EXPECT_EQ(error, "Plus de numéros de série que d'unités vendues pour « Article p1 »") << c.what;
      EXPECT_EQ(count("SELECT COUNT(*) FROM product_units WHERE sale_id = '" + s.id + "'"), 0) << c.what;
      EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = '" + s.id + "'"), 0) << c.what;
    } else {
      EXPECT_EQ(error, "<no error>") << c.what;
      EXPECT_EQ(count("SELECT COUNT(*) FROM product_units WHERE status = 'sold' AND sale_id = '" + s.id + "'"),
                static_cast<std::int64_t>(c.serials.size()))
          << c.what;
    }
  }
}

TEST_P(SalePost, TwoTillsRace) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  // Each till its own connection, as two PCs.
  auto till = [&] {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  };
  auto t1 = till(), t2 = till();
  // Opening a database ends the sessions of unknown staff: this one is a fixture's.
  exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws1'");
  // [A, B] against [B, A], many times: all recorded, no deadlock.
  std::vector<std::string> errors;
  // Guards errors, which both threads append to; the main thread reads it only after joining them.
  std::mutex m;
  auto run = [&](db::DbState& d, int from, bool reversed) {
    for (int i = 0; i < 20; ++i) {
      sales::Sale s = five_line_sale("race-" + std::to_string(from + i));
      s.items.resize(2);
      // The two tills then reach p1 and p2 in opposite orders, the pattern that deadlocks if rows
      // are locked in line order.
      if (reversed) std::swap(s.items[0], s.items[1]);
      s.subtotal = s.total = 20;
      try {
        sales::sale_post(d, s, movement(s), false);
      } catch (const std::exception& e) {
        // Refusals are caught and kept because an exception leaving a thread's function would end
        // the whole test program.
        std::lock_guard l(m);
        errors.push_back(e.what());
      }
    }
  };
  std::thread a([&] { run(*t1, 0, false); });
  std::thread b([&] { run(*t2, 100, true); });
  a.join();
  b.join();
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 40);
  // Forty sales of one unit each from a stock of 3.
  EXPECT_DOUBLE_EQ(stock("p1"), -37);
  // One attempt id from both tills at once: one sale.
  std::thread c([&] { run(*t1, 500, false); });
  // Both tills send the ids race-500 to race-519, so 20 sales are added, not 40: the count goes
  // from 40 to 60 and p1 from -37 to -57.
  std::thread d([&] { run(*t2, 500, false); });
  c.join();
  d.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 60);
  EXPECT_DOUBLE_EQ(stock("p1"), -57);
  // One serial in two sales: one sale and the serial's refusal.
  errors.clear();
  auto serial = [&](db::DbState& d, const std::string& id) {
    sales::Sale s = five_line_sale(id);
    s.items.resize(1);
    s.items[0].serials = {"SN-RACE"};
    s.paymentMethod = "card";
    s.subtotal = s.total = 10;
    try {
      sales::sale_post(d, s, std::nullopt, false);
    } catch (const std::exception& e) {
      std::lock_guard l(m);
      errors.push_back(e.what());
    }
  };
  std::thread e([&] { serial(*t1, "sr-1"); });
  std::thread f([&] { serial(*t2, "sr-2"); });
  e.join();
  f.join();
  // Fatal on purpose, since the next line reads errors[0]. Either till may win; the test only
  // needs exactly one to lose.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "SN-RACE est déjà vendu : il ne peut pas l'être deux fois");
  // Sixty cash sales of 20 and one card sale of 10: a sales total of 1210, and 20 + 1200 = 1220
  // expected in the drawer.
  expect_session_consistent();
}

KR_BOTH_DIALECTS(SalePost);

}  // namespace
}  // namespace kr::test
