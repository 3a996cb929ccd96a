// The customer credit body on both dialects: the bounds of a payment and a
// payout, the balance snapped to zero, the refusals in their order, and the
// drawer movement with or without a work session.
#include <gtest/gtest.h>

#include "db/contacts/customer_credit_apply.h"
#include "db/ledger/general_ledger.h"
#include "db/sales/money.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class CustomerCreditApply : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', 'r1', '', 'u1', 'Ana', 't', 'open')");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'u1', 'Ana', 'r1', '2024-05-01', 't', 'active', 0, 0)");
  }
  void exec(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  void contact(const std::string& type, double balance) {
    exec("DELETE FROM contacts");
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', {p1}, 'Lina \"L\"', {p2})"),
                {type, balance});
    });
  }
  double balance() {
    return db().run([](db::Connection& c) {
      return c.one("SELECT balance FROM contacts", {}, [](const db::Row& r) { return r.real(0); });
    });
  }
  contacts::CustomerCreditOutcome apply(double amount, contacts::CustomerCreditKind kind, const std::string& user = "u1",
                                        const std::string& reg = "r1") {
    contacts::CustomerCreditRequest r;
    r.contact_id = "c1";
    r.user_id = user;
    r.user_name = "Ana";
    r.register_id = reg;
    r.business_date = "2024-05-01";
    r.amount = amount;
    r.kind = kind;
    return db().transact([&](db::Connection& c) { return contacts::customer_credit_apply(c, r); });
  }
};

using Kind = contacts::CustomerCreditKind;

TEST_P(CustomerCreditApply, BoundsAndRefusals) {
  struct Case {
    std::string type;
    double balance;
    double amount;
    Kind kind;
    std::string error;   // empty: accepted
    double new_balance;  // when accepted
  };
  const Case cases[] = {
      // A cent over the debt is taken whole: the customer is left a cent in credit.
      {"client", -1000, 1000.01, Kind::Payment, "", 0.01},
      {"client", -100, 100.02, Kind::Payment, R"(kr:credit.settle-too-much {"available":100.0})", 0},
      {"client", -0.004, 1, Kind::Payment, "kr:credit.nothing-owed", 0},
      {"client", -100.003, 100, Kind::Payment, "", 0},
      // Half a cent over: paid on the cent the books take (100.01), which
      // leaves the customer that cent in credit, as the ledger does.
      {"client", -100, 100.005, Kind::Payment, "", 0.01},
      {"supplier", -50, 10, Kind::Payment, "kr:credit.nothing-owed", 0},
      {"client", 0, 10, Kind::Payout, "kr:credit.nothing-to-pay-back", 0},
      {"reseller", 30, 20, Kind::Payout, "", 10},
      {"client", -5, 40, Kind::Deposit, "", 35},
      {"supplier", 0, 40, Kind::Deposit, "kr:credit.deposit-not-allowed", 0},
      {"client", -100, 0, Kind::Payment, "Settlement amount must be positive", 0},
      // Less than half a cent moves nothing the books or the drawer can hold.
      {"client", -100, 0.004, Kind::Payment, "Settlement amount must be positive", 0},
      {"client", 30, 0.004, Kind::Payout, "Settlement amount must be positive", 0},
  };
  for (const auto& c : cases) {
    contact(c.type, c.balance);
    if (c.error.empty()) {
      const auto out = apply(c.amount, c.kind);
      EXPECT_DOUBLE_EQ(out.contact.balance, c.new_balance) << c.type << c.amount;
      // The drawer expects what changed hands, on the cent.
      EXPECT_DOUBLE_EQ(out.movement.amount, sales::round_cents(c.amount)) << c.type << c.amount;
      EXPECT_DOUBLE_EQ(balance(), c.new_balance) << c.type << c.amount;
    } else {
      EXPECT_EQ(error_text([&] { apply(c.amount, c.kind); }), c.error) << c.type << c.amount;
      EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
      EXPECT_DOUBLE_EQ(balance(), c.balance);
    }
    exec("DELETE FROM cash_movements");
  }
  contact("client", -100);
  EXPECT_EQ(error_text([&] { apply(0, Kind::Payment, "u1", " "); }), "Settlement amount must be positive");
  EXPECT_EQ(error_text([&] { apply(5, Kind::Payment, "u1", " "); }), "Register and business date are required");
  EXPECT_EQ(error_text([&] { apply(5, Kind::Payment, "u1", "r9"); }),
            "kr:day.required");
  exec("DELETE FROM contacts");
  EXPECT_EQ(error_text([&] { apply(5, Kind::Payment); }), "Contact not found");
}

TEST_P(CustomerCreditApply, MovementIntoTheRegistersDrawer) {
  contact("client", -100);
  const auto own = apply(40, Kind::Payment);
  EXPECT_EQ(own.movement.type, "add");
  EXPECT_EQ(own.movement.sessionId, "ws1");
  EXPECT_EQ(own.movement.shiftId, "sh1");
  EXPECT_EQ(own.movement.note, R"(kr:note.credit-payment {"name":"Lina \"L\""})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE expected_cash = 40"), 1);
  // A manager with no session of their own takes a payment at Ana's till: the
  // cash is in her drawer, whose count and handover must expect it.
  const auto other = apply(10, Kind::Payment, "u2");
  EXPECT_EQ(other.movement.sessionId, "ws1");
  EXPECT_EQ(other.movement.userId, "u2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE id = 'ws1' AND expected_cash = 50"), 1);
  // A register whose day is open with no drawer session: none.
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', 'r2', '', 'u1', 'Ana', 't', 'open')");
  EXPECT_FALSE(apply(5, Kind::Payment, "u1", "r2").movement.sessionId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 3);
}

// What the customer is left with is what the books say: the ledger takes a
// payment on the cent, so the account the customer's balance mirrors moves
// by the very amount the balance did, the half cent included.
TEST_P(CustomerCreditApply, TheBalanceMovesAsTheLedgerBooksThePayment) {
  for (const double paid : {100.005, 99.995, 40.0}) {
    contact("client", -100);
    const auto out = apply(paid, Kind::Payment);
    double booked = 0;
    for (const auto& row : ledger::build_general_ledger(db(), "2024-05-01", "2024-05-01").trialBalance)
      if (row.accountCode == "120000") booked = -row.balance;
    EXPECT_DOUBLE_EQ(sales::round_cents(out.contact.balance + 100), booked) << paid;
    EXPECT_DOUBLE_EQ(out.movement.amount, booked) << paid;
    exec("DELETE FROM cash_movements");
  }
}

KR_BOTH_DIALECTS(CustomerCreditApply);

}  // namespace
}  // namespace kr::test
