// Manual pay-ins and pay-outs, the cash side of refunds and the movement
// read, on both dialects, with the cash invariants checked after every case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/cash/cash_report.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_ops.h"
#include "db/cash/work_session_store.h"
#include "db/frame/pg_connection.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "tests/db/cash/cash_fixture.h"

namespace kr::test {
namespace {

using cash::CashMovement;

CashMovement manual(const std::string& type, double amount, const std::string& user,
                    std::optional<std::string> reg = "reg-1") {
  CashMovement m;
  m.id = new_id("cash");
  m.type = type;
  m.amount = amount;
  m.timestamp = now_timestamp_text();
  m.note = "change";
  m.userId = user;
  m.userName = "whoever";
  m.registerId = std::move(reg);
  return m;
}

class CashOperationsTest : public CashFixture {
 protected:
  CashMovement post(CashMovement m) {
    cash::cash_manual_post(db(), m);
    return m;
  }
  std::string post_error(CashMovement m) {
    return error_of([&] { cash::cash_manual_post(db(), m); });
  }
  double expected_cash(const std::string& session_id) {
    return cash::load_work_session(db(), session_id)->expectedCash;
  }
};

TEST_P(CashOperationsTest, RefusedBeforeTouchingTheDatabase) {
  // No shift at all: these must fail on their own text, not the day's.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CashMovement m;
    const char* error;
  } cases[] = {
      {manual("sale", 5, ana_), "Only pay-in and pay-out movements may be entered manually"},
      {manual("Add", 5, ana_), "Only pay-in and pay-out movements may be entered manually"},
      {manual("add", 0, ana_), "Cash movement amount must be positive"},
      {manual("remove", -1, ana_), "Cash movement amount must be positive"},
      {manual("add", nan, ana_), "Cash movement amount must be positive"},
      {manual("add", inf, ana_), "Cash movement amount must be positive"},
      {manual("add", 5, ana_, std::nullopt), "A bound register is required"},
      {manual("add", 5, ana_, " \t"), "A bound register is required"},
      {manual("add", 5, ana_), "kr:day.required"},
  };
  for (auto& c : cases) EXPECT_EQ(post_error(c.m), c.error) << c.m.type << " " << c.m.amount;
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
}

TEST_P(CashOperationsTest, PayInAndPayOutMoveTheSessionAndTakeTheShiftsDay) {
  auto shift = open_day("reg-1", 100.0);
  auto s = start(ana_, "Ana");
  EXPECT_EQ(s.expectedCash, 100);

  auto m = manual("add", 20, ana_);
  m.businessDate = "1999-01-01";
  m.sessionId = "forged";
  m.shiftId = "forged";
  m.sourceId = "forged";
  auto stored = post(m);
  EXPECT_EQ(stored.businessDate, kDay);
  EXPECT_EQ(stored.shiftId, shift.id);
  EXPECT_EQ(stored.sessionId, s.id);
  EXPECT_FALSE(stored.sourceId);
  EXPECT_EQ(expected_cash(s.id), 120);
  auto read = cash::cash_movements_read(db());
  EXPECT_EQ(std::count(read.begin(), read.end(), stored), 1);

  // Custody is 120: a pay-out of 120.01 is refused and changes nothing, one
  // within 1e-6 of it passes.
  EXPECT_EQ(post_error(manual("remove", 120.01, ana_)), "Opération refusée, voir le responsable");
  EXPECT_EQ(expected_cash(s.id), 120);
  post(manual("remove", 50, ana_));
  EXPECT_EQ(expected_cash(s.id), 70);
  post(manual("remove", 70.0000009, ana_));
  EXPECT_NEAR(expected_cash(s.id), 0, 1e-6);
  // A pay-in is never checked.
  post(manual("add", 1e6, ana_));
  EXPECT_NEAR(expected_cash(s.id), 1e6, 1e-6);
}

// A cashier made the day's expected cash vanish with a pay-in of 1e20 and a
// pay-out of 1e20: amounts are bounded, and a movement sent again after a
// lost reply is booked once.
TEST_P(CashOperationsTest, BoundedAmountsAndAMovementSentAgain) {
  open_day("reg-1", 560.0);
  auto s = start(ana_, "Ana");
  const std::string bounds(kAmountOutOfBounds);
  EXPECT_EQ(post_error(manual("add", 1e20, ana_)), bounds);
  EXPECT_EQ(post_error(manual("add", 1e9 + 1, ana_)), bounds);
  auto long_id = manual("add", 5, ana_);
  long_id.id = std::string(129, 'i');
  EXPECT_EQ(post_error(long_id), std::string(kIdInvalid));
  EXPECT_EQ(expected_cash(s.id), 560);

  auto m = manual("add", 1e9, ana_);
  m.id = "mov-chosen";
  const auto first = post(m);
  const auto again = post(m);
  EXPECT_EQ(again, first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'mov-chosen'"), 1);
  EXPECT_EQ(expected_cash(s.id), 1e9 + 560);
  m.amount = 20;
  EXPECT_EQ(post_error(m), "Cet identifiant de mouvement est déjà utilisé");
  // A sale's movement is no one's to overwrite.
  auto forged = manual("remove", 1, ana_);
  forged.id = "mov-chosen";
  EXPECT_EQ(post_error(forged), "Cet identifiant de mouvement est déjà utilisé");
  EXPECT_EQ(expected_cash(s.id), 1e9 + 560);
}

// The system's own movements are stored under ids it derives (a sale's
// "cash-for-" + its id, an expense's "cash-" + its id, ...) and replace
// whatever row holds the id. A pay-out booked first under such an id
// vanished from the drawer's movements when the sale or expense came,
// while the session's expected cash kept both.
TEST_P(CashOperationsTest, AnIdTheSystemKeepsForItsOwnMovementsIsRefused) {
  open_day("reg-1", 100.0);
  auto s = start(ana_, "Ana");
  for (const char* id : {"cash-for-sale-1", "cash-expense-req-r1", "cash-expense-staffpay-1", "cash-refund-s1-1-a",
                         "cash-on-account-sale-1", "cash-handover-1-a", "purchase-cash-inv-1",
                         "exchange-settlement-x1", "transfer-1:out"}) {
    auto m = manual("remove", 10, ana_);
    m.id = id;
    EXPECT_EQ(post_error(m), "Cet identifiant de mouvement est déjà utilisé") << id;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'remove'"), 0);
  EXPECT_EQ(expected_cash(s.id), 100);
  // The windows' own ids, and the form a core draws, go through.
  for (const char* id : {"mov-6f1c2a9e-1b2c-4d5e-8f90-123456789abc", "cash-1767340000-3b9ac9ff1"}) {
    auto m = manual("remove", 10, ana_);
    m.id = id;
    EXPECT_EQ(post(m).id, id);
  }
  EXPECT_EQ(expected_cash(s.id), 80);
}

// Rows written before the bounds (or by an older program) are still summed
// exactly: the expected cash is recomputed from every movement.
TEST_P(CashOperationsTest, ExpectedCashRecomputedFromTheMovements) {
  open_day("reg-1", 560.0);
  auto s = start(ana_, "Ana");
  db().run([&](db::Connection& c) {
    for (const char* type : {"add", "remove"})
      c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, "
                         "register_id, business_date, session_id) VALUES ({p1}, {p2}, 1e20, 't', '', {p3}, 'Ana', "
                         "'reg-1', {p4}, {p5})"),
                {std::string("old-") + type, std::string(type), ana_, std::string(kDay), s.id});
  });
  const auto report = db().run(
      [&](db::Connection& c) { return cash::cash_report(c, cash::register_day_scope("reg-1", kDay)); });
  EXPECT_EQ(report.theoreticalExpected, 560);
}

TEST_P(CashOperationsTest, OnlyTheUsersUncountedSessionOfThisRegisterCounts) {
  open_day("reg-1", 100.0);
  open_day("reg-2", 100.0);
  auto b = start(bob_, "Bob", "reg-2");
  EXPECT_EQ(post_error(manual("add", 5, bob_)), "kr:session.required");
  EXPECT_EQ(post_error(manual("add", 5, "manager-without-session")), "kr:session.required");

  auto a = start(ana_, "Ana");
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE work_sessions SET actual_cash = 100 WHERE id = {p1}"), {a.id});
  });
  EXPECT_EQ(post_error(manual("add", 5, ana_)), "kr:session.required");

  // An undated session is accepted and the movement takes the shift's date.
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE work_sessions SET business_date = '' WHERE id = {p1}"), {b.id});
  });
  EXPECT_EQ(post(manual("add", 5, bob_, "reg-2")).businessDate, kDay);
}

TEST_P(CashOperationsTest, AClosedDayRefusesTheMovement) {
  open_day("reg-1", 100.0);
  start(ana_, "Ana");
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE business_days SET state = 'closing' WHERE business_date = {p1}"), {std::string(kDay)});
  });
  EXPECT_NE(post_error(manual("add", 5, ana_)).find("journee close ou en cours de cloture"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'add'"), 0);
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE business_days SET state = 'open' WHERE business_date = {p1}"), {std::string(kDay)});
  });
}

TEST_P(CashOperationsTest, RefundCashLeavesTheRefundingDrawer) {
  open_day("reg-1", 100.0);
  open_day("reg-2", 100.0);
  auto a = start(ana_, "Ana");
  const auto sale = sell(a, 30);
  auto refund = [&](const sales::Sale& s, const std::string& reg, double amount) {
    db().transact([&](db::Connection& c) {
      cash::session_totals_sub(c, s, amount);
      cash::refund_cash_effect(c, s, reg, amount, "2025-03-01T12:00:00");
    });
  };
  // Card, or nothing to pay back: no movement, no shift needed.
  auto card = sale;
  card.paymentMethod = "card";
  db().transact([&](db::Connection& c) { cash::refund_cash_effect(c, card, "reg-9", 10, "t"); });
  db().transact([&](db::Connection& c) { cash::refund_cash_effect(c, sale, "reg-9", 0, "t"); });
  EXPECT_EQ(error_of([&] { refund(sale, "reg-9", 10); }), "kr:day.required");
  EXPECT_EQ(error_of([&] { refund(sale, "reg-2", 10); }), "kr:session.required");
  EXPECT_EQ(expected_cash(a.id), 130);  // the refused refund left A's totals alone

  // Sold on reg-1 by Ana, refunded on reg-2 where Bob's drawer is being counted.
  auto b = start(bob_, "Bob", "reg-2");
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE work_sessions SET actual_cash = 100 WHERE id = {p1}"), {b.id});
  });
  refund(sale, "reg-2", 10);
  refund(sale, "reg-2", 5);
  auto rows = db().run([&](db::Connection& c) {
    return c.list(c.render("SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, "
                           "session_id, shift_id, source_id FROM cash_movements WHERE type = 'return' ORDER BY amount"),
                  {}, cash::cash_movement_row);
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].id, rows[1].id);
  EXPECT_EQ(rows[0].id.rfind("cash-refund-" + sale.id + "-", 0), 0u);
  EXPECT_EQ(rows[0].userId, bob_);
  EXPECT_EQ(rows[0].userName, "Bob");
  EXPECT_EQ(rows[0].registerId, "reg-2");
  EXPECT_EQ(rows[0].sessionId, b.id);
  EXPECT_EQ(rows[0].businessDate, kDay);
  EXPECT_EQ(rows[0].sourceId, sale.id);
  EXPECT_EQ(rows[0].timestamp, "2025-03-01T12:00:00");
  EXPECT_EQ(rows[0].note, "kr:note.sale-refund {\"sale\":\"" + sale.id + "\"}");
  // The cash left Bob's drawer, not Ana's: each expects what its movements say.
  EXPECT_EQ(expected_cash(a.id), 130);
  EXPECT_EQ(expected_cash(b.id), 85);
}

// The check other cash-out paths run in their own transaction.
TEST_P(CashOperationsTest, PayOutCheckForOtherWriters) {
  auto check = [&](double amount) {
    return error_of([&] { db().transact([&](db::Connection& c) { cash::cash_payout_check(c, "reg-1", amount); }); });
  };
  EXPECT_EQ(check(1), "An open business day is required");
  auto shift = open_day("reg-1", 100.0);
  EXPECT_EQ(check(100.0000009), "<no error>");
  EXPECT_EQ(check(100.00001), "Opération refusée, voir le responsable");
  auto checked = db().transact([&](db::Connection& c) { return cash::cash_payout_check(c, "reg-1", 5); });
  EXPECT_EQ(checked.id, shift.id);
  EXPECT_EQ(checked.business_date, kDay);
}

KR_BOTH_DIALECTS(CashOperationsTest);

// Two tills on one PostgreSQL database.
class CashOperationsRaceTest : public CashOperationsTest {};

TEST_P(CashOperationsRaceTest, TwoPayOutsFromOneDrawerCannotBothTakeTheCash) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  std::string e1, e2;
  auto run = [&](db::DbState& d, std::string& err) {
    try {
      auto m = manual("remove", 60, ana_);
      cash::cash_manual_post(d, m);
    } catch (const Error& e) {
      err = e.what();
    }
  };
  std::thread t1([&] { run(db(), e1); });
  std::thread t2([&] { run(*other, e2); });
  t1.join();
  t2.join();
  EXPECT_EQ(e1 + e2, "Opération refusée, voir le responsable");
  EXPECT_EQ(expected_cash(a.id), 40);
}

// A sale of A refunded on B while one of B is refunded on A: with the rows
// locked in the one order first, neither waits for the other forever.
TEST_P(CashOperationsRaceTest, CrossedRefundsBothGoThrough) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  open_day("reg-1", 100.0);
  open_day("reg-2", 100.0);
  auto a = start(ana_, "Ana");
  auto b = start(bob_, "Bob", "reg-2");
  const auto sale_a = sell(a, 30);
  const auto sale_b = sell(b, 30);
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  auto refund = [&](db::DbState& d, const sales::Sale& sale, const std::string& reg, std::string& err) {
    try {
      for (int i = 0; i < 5; ++i) {
        d.transact([&](db::Connection& c) {
          cash::lock_refund_rows(c, sale, reg);
          cash::session_totals_sub(c, sale, 1);
          cash::refund_cash_effect(c, sale, reg, 1, now_timestamp_text());
        });
      }
    } catch (const Error& e) {
      err = e.what();
    }
  };
  std::string e1, e2;
  std::thread t1([&] { refund(db(), sale_a, "reg-2", e1); });
  std::thread t2([&] { refund(*other, sale_b, "reg-1", e2); });
  t1.join();
  t2.join();
  EXPECT_EQ(e1 + e2, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'return'"), 10);
}

KR_BOTH_DIALECTS(CashOperationsRaceTest);

}  // namespace
}  // namespace kr::test
