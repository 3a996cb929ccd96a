// Refunds of a whole sale and of chosen lines, on both dialects: the
// effects on stock, the customer, the selling session, the drawer and the
// numbered return document, and the refusals, none of which leaves anything
// behind or takes a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "db/cash/cash_report.h"
#include "db/catalog/recycle_bin.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/sales/customer_exchange_reads.h"
#include "db/sales/customer_return_create.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/refund_reason.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sale_store.h"
#include "tests/db/sales/open_till_fixture.h"
#include "tests/db/sales/sale_line.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

class SaleRefund : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_day(1000, 1000);
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -500)");
    add_product("A", 10);
    add_product("B", 10);
    add_product("S", 0, 0, 0, "service");
  }
  // A cash sale of A 1 × 100 and A 2 × 80 (total 260) unless changed.
  void put_sale(const std::string& id, const std::function<void(sales::Sale&)>& change = {}) {
    sales::Sale s = day_sale(id);
    s.items = {line("A", 1, 100), line("A", 2, 80)};
    s.subtotal = 260;
    s.total = 260;
    if (change) change(s);
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
  sales::RefundRequest req(const std::string& sale, const std::string& reason = "Produit défectueux") {
    return {sale, "r1", "2024-05-01T12:00:00.000Z", "m1", "Chef", reason, {}};
  }
  sales::RefundOutcome whole(const std::string& sale) { return sales::sale_refund_post(db(), req(sale)); }
  sales::RefundOutcome items(const std::string& sale, std::vector<std::string> ids) {
    return sales::sale_refund_items_post(db(), req(sale), ids);
  }
  // Everything a refund may write.
  std::string snapshot() {
    return db().run([](db::Connection& c) {
      std::string out;
      auto add = [&](const std::string& sql) {
        c.each(sql, {}, [&](const db::Row& r) {
          for (int i = 0; i < r.size(); ++i) out += r.opt_text(i).value_or("null") + "|";
          out += "\n";
        });
      };
      add("SELECT id, refunded_items_json, CAST(fully_refunded AS TEXT) FROM sales ORDER BY id");
      add("SELECT id, CAST(stock AS TEXT) FROM products ORDER BY id");
      add("SELECT id, CAST(balance AS TEXT) FROM contacts ORDER BY id");
      add("SELECT id, CAST(expected_cash AS TEXT), CAST(sales_total AS TEXT) FROM work_sessions ORDER BY id");
      add("SELECT id, type, CAST(amount AS TEXT) FROM cash_movements ORDER BY id");
      add("SELECT id FROM customer_returns ORDER BY id");
      add("SELECT return_id, CAST(line_no AS TEXT) FROM customer_return_lines ORDER BY return_id, line_no");
      add("SELECT CAST(fiscal_year AS TEXT), CAST(next_number AS TEXT) FROM customer_return_sequences");
      return out;
    });
  }
};

TEST_P(SaleRefund, LineRefundOfACashSale) {
  put_sale("s1");
  const auto out = sales::sale_refund_items_post(db(), req("s1", "  Produit défectueux "), {"A"});
  EXPECT_DOUBLE_EQ(out.amount, 260);
  EXPECT_EQ(out.document.number, "RET-2024-000001");
  EXPECT_EQ(out.document.id, "return-2024-000001");
  EXPECT_EQ(out.document.reason, "Produit défectueux");
  EXPECT_EQ(out.document.refundMethod, "cash");
  EXPECT_EQ(out.document.registerId, "r1");
  EXPECT_TRUE(out.document.stockEffectApplied);
  ASSERT_EQ(out.document.lines.size(), 2u);
  EXPECT_EQ(out.document.lines[1].sourceLineNo, 2);
  EXPECT_DOUBLE_EQ(out.document.lines[1].total, 160);
  EXPECT_DOUBLE_EQ(out.document.total, 260);
  // Lines sharing an id are all taken back, and the sale is then whole.
  EXPECT_TRUE(out.sale.fullyRefunded.value_or(false));
  EXPECT_EQ(db().run([](db::Connection& c) { return sales::sale_get(c, "s1"); }), out.sale);
  EXPECT_DOUBLE_EQ(stock("A"), 13);
  EXPECT_DOUBLE_EQ(real("SELECT sales_total FROM work_sessions"), 740);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 740);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE type = 'return' AND session_id = 'ws1' AND "
                        "note = 'kr:note.sale-refund {\"sale\":\"s1\"}'"),
                   260);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_return_lines WHERE return_id = 'return-2024-000001'"), 2);
  EXPECT_EQ(count("SELECT next_number FROM customer_return_sequences WHERE fiscal_year = 2024"), 2);
  EXPECT_EQ(error_text([&] { whole("s1"); }), "kr:refund.already-refunded");
  EXPECT_EQ(error_text([&] { items("s1", {"A"}); }), "kr:refund.nothing-selected");
}

// The reply of a refund was lost and the till sends it again under the same
// attempt id: the refund already made answers, nothing is taken back twice.
TEST_P(SaleRefund, ARefundSentAgainAnswersWhatItDid) {
  put_sale("s1");
  put_sale("s2");
  auto with_attempt = [&](const std::string& sale, const std::string& attempt) {
    sales::RefundRequest r = req(sale);
    r.attemptId = attempt;
    return r;
  };
  const auto first = sales::sale_refund_items_post(db(), with_attempt("s1", "att-1"), {"A"});
  const auto again = sales::sale_refund_items_post(db(), with_attempt("s1", "att-1"), {"A"});
  EXPECT_EQ(again.document, first.document);
  EXPECT_EQ(again.sale, first.sale);
  const auto whole_again = sales::sale_refund_post(db(), with_attempt("s1", "att-1"));
  EXPECT_EQ(whole_again.document, first.document);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 1);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 740);
  EXPECT_DOUBLE_EQ(stock("A"), 13);
  EXPECT_EQ(error_text([&] { sales::sale_refund_post(db(), with_attempt("s2", "att-1")); }),
            "Cet identifiant de remboursement est déjà utilisé");
  // Without an attempt id the refusal stays what it was.
  EXPECT_EQ(error_text([&] { items("s1", {"A"}); }), "kr:refund.nothing-selected");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 1);
}

TEST_P(SaleRefund, AmountsFollowWhatWasPaid) {
  struct Case {
    const char* name;
    std::vector<sales::SaleItem> lines;
    double total, stamp;
    std::vector<std::string> ids;
    double amount, unit_of_last;
  };
  const std::vector<Case> cases = {
      {"stamp duty not refunded", {line("A", 1, 60), line("B", 1, 40)}, 101, 1, {"A", "B"}, 100, 40},
      {"discount spread by value", {line("A", 1, 10), line("B", 1, 30)}, 36, 0, {"B"}, 27, 27},
      {"all free", {line("A", 1, 0), line("B", 1, 0)}, 0, 0, {"B"}, 0, 0},
      // B given back for A at the same price: the ticket came to nothing,
      // and A taken back later is worth its price.
      {"a swap at the same price", {line("A", 1, 50), line("B", -1, 50)}, 0, 0, {"A"}, 50, 50},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string id = "t" + std::to_string(++n);
    put_sale(id, [&](sales::Sale& s) {
      s.items = k.lines;
      s.total = k.total;
      s.stampDuty = k.stamp;
      s.paymentMethod = "card";
    });
    const auto out = items(id, k.ids);
    EXPECT_NEAR(out.amount, k.amount, 1e-9);
    EXPECT_NEAR(out.document.total, k.amount, 1e-9);
    EXPECT_NEAR(out.document.lines.back().unitAmount, k.unit_of_last, 1e-9);
  }
}

TEST_P(SaleRefund, WholeRefundAfterAPartialOneTakesTheRest) {
  put_sale("s1", [](sales::Sale& s) {
    s.items = {line("A", 1, 100), line("B", 2, 50)};
    s.total = 200;
  });
  const auto first = items("s1", {"B", "B", "zz"});
  EXPECT_DOUBLE_EQ(first.amount, 100);
  EXPECT_FALSE(first.sale.fullyRefunded.value_or(false));
  const auto rest = whole("s1");
  EXPECT_DOUBLE_EQ(rest.amount, 100);
  EXPECT_EQ(rest.document.number, "RET-2024-000002");
  ASSERT_EQ(rest.document.lines.size(), 1u);
  EXPECT_EQ(rest.document.lines[0].productId, "A");
  EXPECT_EQ(rest.sale.refundedItems, (std::vector<std::string>{"A", "B"}));
  EXPECT_DOUBLE_EQ(stock("A"), 11);
  EXPECT_DOUBLE_EQ(stock("B"), 12);
  EXPECT_EQ(error_text([&] { whole("s1"); }), "kr:refund.already-refunded");
}

// Each line goes back for its part of the total in cents, the rounding of
// one made up by the next: three lines of 10 under a discount of 0.01,
// taken back one at a time, give back the 29.99 paid, not 3 × 10.00.
TEST_P(SaleRefund, LinesTakenBackOneByOneGiveBackWhatTheTicketTook) {
  put_sale("s1", [](sales::Sale& s) {
    s.items = {line("A", 1, 10), line("B", 1, 10), line("S", 1, 10)};
    s.subtotal = 30;
    s.discount = 0.01;
    s.discountType = "fixed";
    s.total = 29.99;
  });
  const auto a = items("s1", {"A"});
  const auto b = items("s1", {"B"});
  const auto rest = whole("s1");
  double paid_back = 0, documents = 0;
  for (const auto* out : {&a, &b, &rest}) {
    EXPECT_DOUBLE_EQ(out->amount, out->document.total);
    EXPECT_DOUBLE_EQ(out->amount * 100, std::round(out->amount * 100));
    paid_back += out->amount;
    documents += out->document.total;
  }
  EXPECT_NEAR(paid_back, 29.99, 1e-9);
  EXPECT_NEAR(documents, 29.99, 1e-9);
  const double drawer = db().run([](db::Connection& c) {
    return c.one("SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE source_id = 's1' AND type = 'return'", {},
                 [](const db::Row& r) { return r.real(0); });
  });
  EXPECT_NEAR(drawer, 29.99, 1e-9);
}

// A ticket that sold A and took B back put B's unit in a layer; refunded
// whole, B leaves the shelf again and its layer with it.
TEST_P(SaleRefund, ALineGivenBackAtTheSaleLeavesItsLayerWhenTheTicketIsRefunded) {
  // B: ten units in a layer at 5; its cost now 6, at which it comes back.
  add_batch("B", 10, 10, 5, "2024-01-01T00:00:00.000Z");
  exec("UPDATE products SET cost = 6 WHERE id = 'B'");
  sales::Sale s = day_sale("mix");
  s.items = {line("A", 1, 100), line("B", -1, 30)};
  s.subtotal = s.total = 70;
  s.paymentMethod = "card";
  auto layered = [&](const std::string& id) {
    double units = 0, value = 0;
    for (const auto& b : batches(id)) {
      units += b.remaining;
      value += b.remaining * b.unit_cost;
    }
    return std::pair{units, value};
  };
  sales::sale_post(db(), s, std::nullopt, false);
  EXPECT_DOUBLE_EQ(stock("B"), 11);
  EXPECT_EQ(layered("B"), (std::pair{11.0, 56.0}));
  whole("mix");
  EXPECT_DOUBLE_EQ(stock("A"), 10);
  EXPECT_DOUBLE_EQ(stock("B"), 10);
  // The unit leaves the layer it came back to, at its cost.
  EXPECT_EQ(layered("B"), (std::pair{10.0, 50.0}));
}

TEST_P(SaleRefund, CardAndCreditSalesMoveNoCash) {
  put_sale("card", [](sales::Sale& s) { s.paymentMethod = "card"; });
  put_sale("credit", [](sales::Sale& s) {
    s.paymentMethod = "credit";
    s.clientId = "c1";
  });
  whole("card");
  EXPECT_DOUBLE_EQ(real("SELECT sales_total FROM work_sessions"), 740);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 1000);
  whole("credit");
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -240);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE refund_method IN ('card', 'credit')"), 2);
}

TEST_P(SaleRefund, ServicesAndSalesThatMovedNoStockStayOutOfStock) {
  put_sale("svc", [](sales::Sale& s) {
    s.items = {line("S", 1, 50), line("B", 1, 50)};
    s.items[0].stockTracked = false;
    s.total = 100;
  });
  put_sale("nostock");
  exec("UPDATE sales SET stock_effect_applied = " + std::string(sqlite() ? "0" : "FALSE") + " WHERE id = 'nostock'");
  whole("svc");
  EXPECT_DOUBLE_EQ(stock("S"), 0);
  EXPECT_DOUBLE_EQ(stock("B"), 11);
  const auto out = whole("nostock");
  EXPECT_DOUBLE_EQ(stock("A"), 10);
  EXPECT_FALSE(out.document.stockEffectApplied);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 1000 - 100 - 260);
}

TEST_P(SaleRefund, RefusalsLeaveNothingBehind) {
  put_sale("s1");
  const std::string before = snapshot();
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"short reason", [&] { sales::sale_refund_post(db(), req("s1", "  ab  ")); }, "kr:refund.reason-too-short"},
      {"long reason", [&] { sales::sale_refund_post(db(), req("s1", std::string(501, 'x'))); },
       "kr:refund.reason-too-long"},
      {"unknown sale", [&] { whole("nope"); }, "kr:sale.not-found"},
      {"no item", [&] { items("s1", {}); }, "kr:refund.nothing-selected"},
      {"unknown item", [&] { items("s1", {"zz"}); }, "kr:refund.nothing-selected"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text(k.run), k.error);
    EXPECT_EQ(snapshot(), before);
  }
  // Goods sold as stock of an article made a service since would come back
  // to no stock while the books take their cost back into it. A line sold


  add_product("V", 0, 5, 20, "service");
  put_sale("s-v", [](sales::Sale& s) {
    s.items = {line("V", 1, 20)};
    s.items[0].stockTracked = true;
    s.subtotal = s.total = 20;
  });
  const std::string service = snapshot();
  EXPECT_EQ(error_text([&] { whole("s-v"); }),
            "« Article V » est devenu un service : remettez-le en article stocké pour reprendre la marchandise");
  EXPECT_EQ(snapshot(), service);
  // An article deleted since the sale has no shelf for the goods: the
  // refund says so and waits for the article to be restored.
  db::delete_product_to_bin(db(), "A", "Chef");
  const std::string binned = snapshot();
  EXPECT_EQ(error_text([&] { whole("s1"); }), "Cet article a été supprimé : restaurez-le depuis la corbeille");
  EXPECT_EQ(snapshot(), binned);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_return_sequences"), 0);
  // A cash refund needs the refunding register's open shift.
  exec("UPDATE shifts SET status = 'closed'");
  const std::string closed = snapshot();
  EXPECT_EQ(error_text([&] { whole("s1"); }), "kr:day.required");
  EXPECT_EQ(snapshot(), closed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_return_sequences"), 0);
}

// A free-price line names no article: the ticket is refunded and
// exchanged whole, the money back and the article's stock restored, with no
// stock for the free line. An article since purged from the bin is taken
// back the same way.
TEST_P(SaleRefund, ALineOfNoArticleIsRefundedWithoutStock) {
  put_sale("s1", [](sales::Sale& s) {
    s.items = {line("A", 1, 100), line("misc-1700000000000", 1, 60)};
    s.subtotal = s.total = 160;
  });
  const auto out = whole("s1");
  EXPECT_DOUBLE_EQ(out.amount, 160);
  EXPECT_DOUBLE_EQ(stock("A"), 11);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE product_id = 'misc-1700000000000'"), 0);
  put_sale("s2", [](sales::Sale& s) {
    s.items = {line("B", 2, 50)};
    s.subtotal = s.total = 100;
  });
  db::delete_product_to_bin(db(), "B", "Chef");
  exec("DELETE FROM archived_products");
  EXPECT_DOUBLE_EQ(whole("s2").amount, 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE product_id = 'B'"), 0);
}

TEST_P(SaleRefund, ReturnDocumentsAreAppendOnly) {
  put_sale("s1");
  whole("s1");
  const std::string returns = "customer returns are append-only";
  // PostgreSQL guards both tables with one function and one message.
  const std::string lines = sqlite() ? "customer return lines are append-only" : "customer returns are append-only";
  for (const auto& [sql, text] : std::vector<std::pair<std::string, std::string>>{
           {"UPDATE customer_returns SET reason = 'x'", returns},
           {"DELETE FROM customer_returns", returns},
           {"UPDATE customer_return_lines SET total = 0", lines},
           {"DELETE FROM customer_return_lines", lines}}) {
    SCOPED_TRACE(sql);
    EXPECT_NE(error_text([&] { exec(sql); }).find(text), std::string::npos);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_return_lines"), 2);
}

TEST_P(SaleRefund, TwoTillsRefundingTheSameSale) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  auto till = [&] {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  };
  auto t1 = till(), t2 = till();
  // Opening a database ends the sessions of unknown staff: this one is a fixture's.
  exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws1'");
  for (int i = 0; i < 5; ++i) put_sale("r" + std::to_string(i));
  std::vector<std::string> outcomes;
  std::mutex m;
  auto run = [&](db::DbState& d) {
    for (int i = 0; i < 5; ++i) {
      std::string out = "ok";
      try {
        sales::sale_refund_items_post(d, req("r" + std::to_string(i)), {"A"});
      } catch (const std::exception& e) {
        out = e.what();
      }
      std::lock_guard l(m);
      outcomes.push_back(out);
    }
  };
  std::thread a([&] { run(*t1); });
  std::thread b([&] { run(*t2); });
  a.join();
  b.join();
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "ok"), 5);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "kr:refund.nothing-selected"), 5);
  EXPECT_DOUBLE_EQ(stock("A"), 10 + 5 * 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 5);
}

// A refund sent again from another till while the first try still waits
// behind the day's closure (its reply lost meanwhile) is answered with the
// return the first made; nothing is given back twice.
TEST_P(SaleRefund, SentAgainWhileTheFirstTryWaitsIsAnsweredWithIt) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs each try alone";
  auto till = [&] {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  };
  auto t1 = till(), t2 = till();
  exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws1'");
  put_sale("s1");
  auto closure = db::PgConnection::connect(pg_url());
  closure->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('closure:2024-05-01')::bigint)");
  sales::RefundRequest r = req("s1");
  r.attemptId = "att-waiting";
  std::optional<sales::RefundOutcome> first, again;
  const auto tries = test::two_tries_behind_a_lock(
      pg_url(), [&] { first = sales::sale_refund_items_post(*t1, r, {"A"}); },
      [&] { again = sales::sale_refund_items_post(*t2, r, {"A"}); }, [&] { closure->batch("COMMIT"); });
  EXPECT_EQ(tries.waiting, "");
  EXPECT_EQ(tries.first, "<no error>");
  EXPECT_EQ(tries.second, "<no error>");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->document, again->document);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 1);
  EXPECT_DOUBLE_EQ(stock("A"), 13);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 740);
}

// Ana's session took a cash sale and ended; Bruno pays the refund out of his
// own drawer later (on one PC, or from another till sharing PostgreSQL). Each
// session then expects what its own movements say: Ana's keeps the cash she
// took, Bruno's is short of what he paid back.
TEST_P(SaleRefund, CashRefundLeavesThePayingDrawerNotTheSellingOne) {
  const std::string reg = sqlite() ? "r1" : "r2";
  if (!sqlite())
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh2', 'r2', '2024-05-01', 'u2', 'Bruno', 't', 'open')");
  exec("UPDATE work_sessions SET expected_cash = 0, sales_total = 0 WHERE id = 'ws1'");
  put_sale("s1");
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
       "business_date, session_id, shift_id, source_id) VALUES ('cash-for-s1', 'sale', 260, 't', '', 'u1', 'Ana', "
       "'r1', '2024-05-01', 'ws1', 'sh1', 's1')");
  exec("UPDATE work_sessions SET expected_cash = 260, sales_total = 260, status = 'completed', end_time = 't2', "
       "actual_cash = 260, variance = 0 WHERE id = 'ws1'");
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
       "opening_cash, expected_cash, sales_total) VALUES ('ws2', 'u2', 'Bruno', '" + reg +
       "', '2024-05-01', 't3', 'active', 500, 500, 0)");
  std::unique_ptr<db::DbState> other_till;
  db::DbState* till = &db();
  if (!sqlite()) {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    other_till = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    // Opening a database ends the sessions of unknown staff: these are a fixture's.
    exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws2'");
    till = other_till.get();
  }
  sales::RefundRequest r = req("s1");
  r.registerId = reg;
  sales::sale_refund_items_post(*till, r, {"A"});
  auto movements_say = [&](const std::string& session) {
    return real("SELECT (SELECT opening_cash FROM work_sessions WHERE id = '" + session +
                "') + COALESCE(SUM(CASE WHEN type IN ('sale', 'add') THEN amount ELSE -amount END), 0) "
                "FROM cash_movements WHERE session_id = '" + session + "'");
  };
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 260);
  EXPECT_DOUBLE_EQ(movements_say("ws1"), 260);
  EXPECT_DOUBLE_EQ(real("SELECT sales_total FROM work_sessions WHERE id = 'ws1'"), 260);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws2'"), 240);
  EXPECT_DOUBLE_EQ(movements_say("ws2"), 240);
}

// A refund made at another register the same day is that register's: its
// return document counts in the refunding register's shift and session,
// where its money went, not in a mix of the two registers'.
TEST_P(SaleRefund, ARefundAtAnotherRegisterIsThatRegistersReturn) {
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', 'r2', '2024-05-01', 'u2', 'Bruno', 't', 'open')");
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
       "opening_cash, expected_cash, sales_total) VALUES ('ws2', 'u2', 'Bruno', 'r2', '2024-05-01', 't3', 'active', "
       "500, 500, 0)");
  put_sale("s1", [](sales::Sale& s) { s.paymentMethod = "card"; });
  sales::RefundRequest r = req("s1");
  r.registerId = "r2";
  const auto done = sales::sale_refund_post(db(), r);
  EXPECT_EQ(done.document.registerId, "r2");
  EXPECT_EQ(done.document.shiftId, "sh2");
  EXPECT_EQ(done.document.sessionId, "ws2");
  EXPECT_EQ(done.document.businessDate, "2024-05-01");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE register_id = 'r2' AND shift_id = 'sh2' AND "
                  "session_id = 'ws2'"),
            1);
}

// The register closed its morning shift and opened another on the same
// day; a sale of the morning is refunded in the afternoon. The return
// belongs to the afternoon shift and its drawer, which paid it out: booked
// into the closed morning shift, that shift's figures moved after its close
// while the afternoon's showed cash paid back with no return behind it.
TEST_P(SaleRefund, ARefundInALaterShiftOfTheDayIsThatShiftsReturn) {
  put_sale("s1");
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
       "business_date, session_id, shift_id, source_id) VALUES ('cash-for-s1', 'sale', 260, 't', '', 'u1', 'Ana', "
       "'r1', '2024-05-01', 'ws1', 'sh1', 's1')");
  exec("UPDATE work_sessions SET status = 'completed', end_time = 't2', actual_cash = 1000, variance = 0 "
       "WHERE id = 'ws1'");
  exec("UPDATE shifts SET status = 'closed', closed_at = 't2', closing_balance = 1000 WHERE id = 'sh1'");
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', 'r1', '2024-05-01', 'u2', 'Bruno', 't3', 'open')");
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
       "opening_cash, expected_cash, sales_total) VALUES ('ws2', 'u2', 'Bruno', 'r1', '2024-05-01', 't3', 'active', "
       "500, 500, 0)");
  std::unique_ptr<db::DbState> till;
  if (!sqlite()) {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    till = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    // Opening a database ends the sessions of unknown staff: this one is a fixture's.
    exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws2'");
  }
  auto report = [&](const std::string& shift) {
    return db().run([&](db::Connection& c) {
      return cash::cash_report(c, cash::CashReportFilter{std::string("r1"), std::string("2024-05-01"), shift, {}});
    });
  };
  const double morning = report("sh1").netSales;
  const auto done = sales::sale_refund_items_post(till ? *till : db(), req("s1"), {"A"});
  EXPECT_EQ(done.document.shiftId, "sh2");
  EXPECT_EQ(done.document.sessionId, "ws2");
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws2'"), 240);
  // The closed shift keeps the figures it closed on; the afternoon's returns
  // are the cash it paid back, all of it a return.
  EXPECT_DOUBLE_EQ(report("sh1").netSales, morning);
  const cash::CashReport afternoon = report("sh2");
  EXPECT_DOUBLE_EQ(afternoon.returns, 260);
  EXPECT_DOUBLE_EQ(afternoon.nonCashReturns, 0);
  EXPECT_DOUBLE_EQ(afternoon.netSales, -260);
}

// A ticket that sold one article and took another back: refunding the
// article sold pays what it was worth on the ticket, and its return
// document says the same amount.
TEST_P(SaleRefund, ATicketThatAlsoTookGoodsBackRefundsTheLineItsWorth) {
  struct Case {
    const char* id;
    double bought, back, paid, owed;
  } cases[] = {
      {"s-paid", 100, 60, 40, 100},
      {"s-paid-out", 10, 60, -50, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    put_sale(c.id, [&](sales::Sale& s) {
      s.items = {line("A", 1, c.bought), line("B", -1, c.back)};
      s.subtotal = c.paid;
      s.total = c.paid;
    });
    const double before = real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'");
    const auto done = items(c.id, {"A"});
    EXPECT_NEAR(done.amount, c.owed, 1e-9);
    EXPECT_NEAR(done.document.total, c.owed, 1e-9);
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), before - c.owed, 1e-9);
    // The line the customer gave back is worth less than nothing: taken
    // back, it would pay out nothing and its return would book money in.
    const auto returns = count("SELECT COUNT(*) FROM customer_returns");
    EXPECT_EQ(error_text([&] { items(c.id, {"B"}); }), "kr:refund.nothing-selected");
    EXPECT_EQ(error_text([&] { whole(c.id); }), "kr:refund.nothing-selected");
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), returns);
  }
}

TEST_P(SaleRefund, ListNewestFirstAndHigherNumberOnATie) {
  EXPECT_TRUE(sales::customer_returns_read(db()).empty());
  put_sale("s1");
  put_sale("s2", [](sales::Sale& s) {
    s.paymentMethod = "card";
    s.businessDate.reset();
    s.sessionId.reset();
    s.shiftId.reset();
  });
  put_sale("s3", [](sales::Sale& s) { s.paymentMethod = "card"; });
  const auto a = whole("s1");
  const auto b = whole("s2");  // same issued_at as a
  auto later = req("s3");
  later.now = "2024-05-02T08:00:00.000Z";
  const auto c = sales::sale_refund_post(db(), later);
  const auto list = sales::customer_returns_read(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], c.document);
  EXPECT_EQ(list[1], b.document);
  EXPECT_EQ(list[2], a.document);
  EXPECT_FALSE(list[1].businessDate || list[1].sessionId || list[1].shiftId);
}

TEST_P(SaleRefund, ExchangesListWithTheirReturnAndReplacement) {
  EXPECT_TRUE(sales::customer_exchanges_read(db()).empty());
  put_sale("s1", [](sales::Sale& s) { s.paymentMethod = "card"; });
  put_sale("x1", [](sales::Sale& s) { s.paymentMethod = "card"; });
  const auto doc = items("s1", {"A"}).document;
  auto add = [&](const std::string& id, const std::string& number, const std::string& at) {
    exec("INSERT INTO customer_exchanges (id, number, source_sale_id, return_id, replacement_sale_id, issued_at, "
         "operator_id, operator_name, reason, settlement_method, returned_total, replacement_total, difference) "
         "VALUES ('" + id + "', '" + number + "', 's1', '" + doc.id + "', 'x1', '" + at +
         "', 'm1', 'Chef', 'Taille', 'card', 260, 260, 0)");
  };
  add("exchange-2024-000001", "ECH-2024-000001", "2024-05-01T12:00:00.000Z");
  const auto list = sales::customer_exchanges_read(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].number, "ECH-2024-000001");
  EXPECT_EQ(list[0].returnDocument, doc);
  EXPECT_EQ(list[0].replacementSale, db().run([](db::Connection& c) { return *sales::sale_get(c, "x1"); }));
  EXPECT_DOUBLE_EQ(list[0].returnedTotal, 260);
}

KR_BOTH_DIALECTS(SaleRefund);

TEST(RefundReason, TrimsAndCountsBytesThenCharacters) {
  struct Case {
    std::string in, out, error;
  };
  const std::vector<Case> cases = {
      {"  ab  ", "", "kr:refund.reason-too-short"},
      {"\xC2\xA0" "abc\xE3\x80\x80", "abc", ""},
      {"éé", "éé", ""},
      {std::string(500, 'x'), std::string(500, 'x'), ""},
      {[] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "é";
         return s;
       }(),
       "", ""},
      {std::string(501, 'x'), "", "kr:refund.reason-too-long"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.in);
    if (!k.error.empty()) {
      EXPECT_EQ(error_text([&] { sales::check_refund_reason(k.in); }), k.error);
    } else {
      EXPECT_EQ(sales::check_refund_reason(k.in), k.out.empty() ? k.in : k.out);
    }
  }
}

TEST(FiscalYear, ReadsTheLeadingYear) {
  EXPECT_EQ(sales::fiscal_year_of("2025-03-01"), 2025);
  EXPECT_EQ(sales::fiscal_year_of("+123-01"), 123);
  EXPECT_EQ(sales::fiscal_year_of("-123-01"), -123);
  EXPECT_GE(sales::fiscal_year_of("ab"), 1970);
}

}  // namespace
}  // namespace kr::test
