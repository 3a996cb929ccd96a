// Putting a cash sale on a customer's account, on both dialects: the credit
// outcome with and without money received, attaching only, and the
// refusals, none of which leaves anything behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "db/ledger/general_ledger.h"
#include "db/open/open_database.h"
#include "db/sales/sale_on_account.h"
#include "db/sales/sale_store.h"
#include "tests/db/sales/open_till_fixture.h"

namespace kr::test {
namespace {

class SaleOnAccount : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_day(1000, 1000);
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c2', 'client', 'Omar', 200)");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('f1', 'supplier', 'Grossiste', 0)");
    put_sale("s1");
  }
  // A cash sale of 1000 with a stamp duty of 10.
  void put_sale(const std::string& id, const std::function<void(sales::Sale&)>& change = {}) {
    sales::Sale s = day_sale(id);
    sales::SaleItem it;
    it.id = "p1";
    it.name = "Article";
    it.quantity = 1;
    it.price = 990;
    s.items.push_back(it);
    s.subtotal = 990;
    s.stampDuty = 10;
    s.total = 1000;
    if (change) change(s);
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
  sales::Sale post(const std::string& customer, double received, const std::string& sale = "s1") {
    return sales::sale_on_account_post(db(), {sale, customer, "m1", "Chef", received}, std::nullopt);
  }
  // Everything the operation may write.
  std::string snapshot() {
    return db().run([](db::Connection& c) {
      std::string out;
      auto add = [&](const std::string& sql) {
        c.each(sql, {}, [&](const db::Row& r) {
          for (int i = 0; i < r.size(); ++i) out += r.opt_text(i).value_or("null") + "|";
          out += "\n";
        });
      };
      add("SELECT id, payment_method, CAST(total AS TEXT), CAST(stamp_duty AS TEXT), client_id FROM sales "
          "ORDER BY id");
      add("SELECT id, CAST(balance AS TEXT) FROM contacts ORDER BY id");
      add("SELECT id, CAST(expected_cash AS TEXT), CAST(sales_total AS TEXT) FROM work_sessions ORDER BY id");
      add("SELECT id, type, CAST(amount AS TEXT) FROM cash_movements ORDER BY id");
      add("SELECT sale_id, customer_id FROM customer_credit_terms ORDER BY sale_id");
      return out;
    });
  }
};

TEST_P(SaleOnAccount, CreditWithoutAndWithMoneyReceived) {
  put_sale("s2");
  const sales::Sale a = post("c1", 0);
  EXPECT_EQ(a.paymentMethod, "credit");
  EXPECT_DOUBLE_EQ(a.total, 990);
  EXPECT_DOUBLE_EQ(a.stampDuty, 0);
  EXPECT_EQ(a.clientId, "c1");
  EXPECT_EQ(db().run([](db::Connection& c) { return sales::sale_get(c, "s1"); }), a);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 0);
  EXPECT_DOUBLE_EQ(real("SELECT sales_total FROM work_sessions"), 990);
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -990);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-on-account-s1' AND type = 'remove' "
                        "AND note = 'kr:note.on-account {\"name\":\"Lina\",\"sale\":\"s1\"}' AND user_id = 'm1'"),
                   1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms WHERE sale_id = 's1' AND due_date = '2024-05-01' "
                        "AND authorized_by IS NULL"),
                   1);

  post("c1", 300, "s2");  // balance −990 −990 +300, drawer −1000 +300
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -1680);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), -700);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-on-account-paid-s2' AND type = 'add' "
                        "AND user_id = 'u1' AND session_id = 'ws1' AND shift_id = 'sh1'"),
                   300);
  EXPECT_EQ(error_text([&] { post("c2", 0); }), "kr:on-account.not-cash");  // moved once
  // The books owe what the customer owes: the 300 paid at once is theirs.
  const auto books = ledger::read_ledger_book(db(), ledger::kLedgerOrigin, "9999-12-31");
  double receivable = 0;
  for (const auto& j : books.journals)
    for (const auto& l : j.lines)
      if (l.accountCode == "120000") receivable += l.debit - l.credit;
  EXPECT_NEAR(receivable, 1680, 1e-9);
}

// A total on a half cent (0.5 kg at 2.01 = 1.005, held as 1.00499...) goes
// on the account in cents as the drawer gave it back: a cent less was owed
// than the drawer and the session counted.
TEST_P(SaleOnAccount, AHalfCentGoesOnTheAccountAsTheDrawerGaveItBack) {
  put_sale("s3", [](sales::Sale& s) {
    s.items[0].quantity = 0.5;
    s.items[0].price = 2.01;
    s.subtotal = s.total = 0.5 * 2.01;
    s.stampDuty = 0;
  });
  const sales::Sale a = post("c1", 0, "s3");
  EXPECT_DOUBLE_EQ(a.total, 1.01);
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -1.01);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-on-account-s3'"), 1.01);
}

// A sale whose id is "paid-" + another's would remove its cash under the id
// of that sale's payment on account: refused, the payment kept.
TEST_P(SaleOnAccount, ARemovalNeverTakesAnotherPaymentsId) {
  post("c1", 300);
  put_sale("paid-s1");
  const std::string before = snapshot();
  EXPECT_EQ(error_text([&] { post("c2", 0, "paid-s1"); }),
            "Un mouvement de caisse porte déjà l'identifiant de cette mise en compte");
  EXPECT_EQ(snapshot(), before);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-on-account-paid-s1' AND type = 'add'"),
                   300);
}

// Sent again after a lost reply, the move answers the sale as it left it and
// writes nothing more; another customer or another amount received is a
// second move, refused as the sale is no longer paid in cash.
TEST_P(SaleOnAccount, SentAgainAnswersTheSaleAsMoved) {
  put_sale("s2");
  const sales::Sale a = post("c1", 0);
  const sales::Sale b = post("c1", 300, "s2");
  const std::string before = snapshot();
  EXPECT_EQ(post("c1", 0), a);
  EXPECT_EQ(post("c1", 300.004, "s2"), b);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(error_text([&] { post("c2", 0); }), "kr:on-account.not-cash");
  EXPECT_EQ(error_text([&] { post("c1", 200, "s2"); }), "kr:on-account.not-cash");
  EXPECT_EQ(error_text([&] { post("c1", 0, "s2"); }), "kr:on-account.not-cash");
  EXPECT_EQ(error_text([&] { post("c1", 300); }), "kr:on-account.not-cash");
  EXPECT_EQ(snapshot(), before);
}

TEST_P(SaleOnAccount, FullAmountOnlyAttachesTheCustomer) {
  const sales::Sale a = post("c1", 1000.004);
  EXPECT_EQ(a.paymentMethod, "cash");
  EXPECT_EQ(a.clientId, "c1");
  EXPECT_DOUBLE_EQ(a.total, 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 1000);
  EXPECT_EQ(error_text([&] { post("c1", 1000); }), "kr:on-account.same-customer");
  EXPECT_EQ(post("c1", 100).paymentMethod, "credit");  // still movable afterwards
}

TEST_P(SaleOnAccount, RefusalsWriteNothing) {
  put_sale("card", [](sales::Sale& s) { s.paymentMethod = "card"; });
  put_sale("neg", [](sales::Sale& s) { s.total = -5; });
  put_sale("ret", [](sales::Sale& s) { s.refundedItems = std::vector<std::string>{"p1"}; });
  put_sale("nosess", [](sales::Sale& s) { s.sessionId.reset(); });
  put_sale("inv");
  exec("INSERT INTO fiscal_documents (id, kind, number, status, source_sale_id, customer_name, payment_method, "
       "issued_at, issued_by, issued_by_name, subtotal_ht, tax_total, total_ttc) VALUES ('f', 'invoice', 'F1', "
       "'issued', 'inv', 'x', 'cash', 't', 'u', 'U', 1, 0, 1)");
  // The replacement of an exchange: part of it was paid by the goods given
  // back, so its whole total would be charged to the customer again.
  put_sale("xsrc");
  put_sale("xnew");
  exec("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
       "refund_method, register_id, total) VALUES ('rx', 'RET-X', 'xsrc', 't', 'u', 'U', 'Échange', 'cash', 'r1', "
       "1000)");
  exec("INSERT INTO customer_exchanges (id, number, source_sale_id, return_id, replacement_sale_id, issued_at, "
       "operator_id, operator_name, reason, settlement_method, returned_total, replacement_total, difference) "
       "VALUES ('x', 'ECH-X', 'xsrc', 'rx', 'xnew', 't', 'u', 'U', 'Échange', 'cash', 1000, 1000, 0)");
  struct Case {
    std::string sale, customer;
    double received;
    std::string error;
  };
  const Case cases[] = {
      {"nope", "c1", 0, "kr:sale.not-found"},
      {"neg", "c1", 0, "kr:on-account.return"},
      {"card", "c1", 0, "kr:on-account.not-cash"},
      {"ret", "c1", 0, "kr:on-account.has-return"},
      {"s1", "c1", -1, "kr:on-account.negative-received"},
      {"s1", "c1", 1000.006, R"(kr:on-account.received-over-total {"total":1000.0})"},
      {"s1", "c1", 995, R"(kr:on-account.stamp-duty-gap {"total":1000.0,"withoutStamp":990.0})"},
      {"nosess", "c1", 0, "kr:on-account.no-open-session"},
      {"inv", "c1", 0, "kr:on-account.invoiced"},
      {"xnew", "c1", 0, "kr:on-account.exchange"},
      {"s1", "zz", 0, "kr:customer.not-found"},
      {"s1", "f1", 0, "kr:customer.not-a-customer"},
      {"s1", "c2", 800, R"(kr:on-account.received-over-owed {"owed":790.0})"},
  };
  const std::string before = snapshot();
  for (const auto& c : cases) {
    EXPECT_EQ(error_text([&] { post(c.customer, c.received, c.sale); }), c.error) << c.sale;
    EXPECT_EQ(snapshot(), before) << c.sale;
  }
  exec("UPDATE work_sessions SET status = 'completed'");
  EXPECT_EQ(error_text([&] { post("c1", 0); }), "kr:session.ended");
}

TEST_P(SaleOnAccount, TwoTillsMovingTheSameSale) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  auto till = [&] {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  };
  auto t1 = till(), t2 = till();
  // Opening a database ends the sessions of unknown staff: this one is a fixture's.
  exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws1'");
  for (int i = 0; i < 10; ++i) put_sale("r" + std::to_string(i));
  std::vector<std::string> outcomes;
  std::mutex m;
  auto run = [&](db::DbState& d) {
    for (int i = 0; i < 10; ++i) {
      std::string out = "ok";
      try {
        sales::sale_on_account_post(d, {"r" + std::to_string(i), "c1", "m1", "Chef", 100}, std::nullopt);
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
  // Each sale moved once: the till that came second, asking for the same
  // move, is answered with the sale as the first left it.
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "ok"), 20);
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -10 * 890.0);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 1000 - 10 * 900.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms"), 10);
}

KR_BOTH_DIALECTS(SaleOnAccount);

}  // namespace
}  // namespace kr::test
