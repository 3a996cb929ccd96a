// Recording expenses on both dialects: the checks, the drawer a cash
// expense leaves, a write sent again after a lost reply, and the list.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "db/cash/cash_report.h"
#include "db/cash/day_closure.h"
#include "db/util/bounds.h"
#include "db/frame/pg_connection.h"
#include "tests/db/expenses/expense_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

class ExpensesTest : public ExpenseFixture {};

TEST_P(ExpensesTest, RefusedWritesLeaveNothing) {
  open_day();
  const auto s = start(ana_, "Ana");
  const auto movements = count("SELECT COUNT(*) FROM cash_movements");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::function<void(expenses::Expense&)> change;
    std::string error;
  } cases[] = {
      // The amount is checked first, even with the category missing too.
      {[](auto& e) { e.amount = 0; e.category = " "; }, "Expense amount must be positive"},
      {[](auto& e) { e.amount = -5; }, "Expense amount must be positive"},
      {[&](auto& e) { e.amount = nan; }, "Expense amount must be positive"},
      // Below half a cent it would read 0,00 while the drawer moved.
      {[](auto& e) { e.amount = 0.004; }, "Expense amount must be positive"},
      {[](auto& e) { e.amount = 1e20; }, std::string(kAmountOutOfBounds)},
      {[](auto& e) { e.category = " \t "; }, "Expense category is required"},
      {[](auto& e) { e.payment_method = "Cash"; }, "Unsupported expense payment method"},
      {[](auto& e) { e.business_date = ""; }, "Business date is required"},
      {[](auto& e) { e.business_date = "27/02/2025"; }, "Business date must use YYYY-MM-DD"},
      // A card expense keeps its date: a signed year would sort before every period.
      {[](auto& e) { e.payment_method = "card"; e.business_date = "+99999-01-01"; }, "Business date must use YYYY-MM-DD"},
      {[](auto& e) { e.payment_method = "card"; e.business_date = "-0001-12-31"; }, "Business date must use YYYY-MM-DD"},
      {[](auto& e) { e.note = std::string(501, 'x'); }, std::string(kNameTooLong)},
      {[](auto& e) { e.payment_method = "card"; e.supplier_id = "nobody"; }, "Fournisseur introuvable"},
      {[](auto& e) { e.register_id.reset(); }, "A bound register is required for a cash expense"},
      {[](auto& e) { e.register_id = "reg-2"; }, "kr:day.required"},
      {[&](auto& e) { e.user_id = bob_; }, "kr:session.required"},
      // More than the drawer's custody cash (the float of 100).
      {[](auto& e) { e.amount = 100.01; }, "Opération refusée, voir le responsable"},
  };
  for (auto& c : cases) {
    auto e = draft("cash", 10, ana_, "Ana");
    c.change(e);
    EXPECT_EQ(insert_error(e), c.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), movements);
  EXPECT_EQ(expected_cash(s.id), 100);
}

TEST_P(ExpensesTest, CashLeavesThePayersDrawerOnTheOpenShiftsDay) {
  const auto shift = open_day();
  const auto s = start(ana_, "Ana");
  auto e = insert(draft("cash", 100, ana_, "Ana"));  // exactly the custody cash
  EXPECT_EQ(e.business_date, kDay);  // not the date sent
  EXPECT_EQ(e.shift_id, shift.id);
  EXPECT_EQ(e.session_id, s.id);
  EXPECT_EQ(e.cash_movement_id, "cash-" + e.id);
  EXPECT_EQ(expected_cash(s.id), 0);
  db().run([&](db::Connection& c) {
    c.one(c.render("SELECT type, amount, note, source_id, business_date FROM cash_movements WHERE id = {p1}"),
          {*e.cash_movement_id}, [&](const db::Row& r) {
            EXPECT_EQ(r.text(0), "remove");
            EXPECT_EQ(r.real(1), 100);
            EXPECT_EQ(r.text(2), "Dépense · Encre — toner");
            EXPECT_EQ(r.text(3), e.id);
            EXPECT_EQ(r.text(4), kDay);
            return 0;
          });
    EXPECT_NEAR(cash::cash_report(c, cash::register_day_scope("reg-1", kDay)).custodyExpected, 0, 1e-9);
  });
  EXPECT_EQ(insert_error(draft("cash", 0.01, ana_, "Ana")), "Opération refusée, voir le responsable");
  EXPECT_EQ(expenses::list_expense_rows(db()), std::vector<expenses::Expense>{e});
}

TEST_P(ExpensesTest, ACashExpenseIsTakenOnTheCent) {
  open_day();
  const auto s = start(ana_, "Ana");
  auto e = draft("cash", 12.345, ana_, "Ana");
  expenses::insert_expense(db(), e, true);
  EXPECT_EQ(e.amount, 12.35);
  EXPECT_NEAR(expected_cash(s.id), 100 - 12.35, 1e-9);
  db().run([&](db::Connection& c) {
    EXPECT_NEAR(c.one(c.render("SELECT amount FROM cash_movements WHERE id = {p1}"), {*e.cash_movement_id},
                      [](const db::Row& r) { return r.real(0); }),
                12.35, 1e-9);
  });
  // Sent again as typed after a lost reply: the one stored.
  auto again = draft("cash", 12.345, ana_, "Ana");
  again.id = e.id;
  again.timestamp = e.timestamp;
  expenses::insert_expense(db(), again, true);
  EXPECT_EQ(again.amount, 12.35);
  EXPECT_NEAR(expected_cash(s.id), 100 - 12.35, 1e-9);
}

TEST_P(ExpensesTest, CardAndBankKeepTheirDateAndTouchNoDrawer) {
  auto e = draft("bank", 1500, ana_, "Ana");
  e.category = "  Loyer  ";
  e.supplier_id = "sup-1";
  e.supplier_name = "Someone else";
  e = insert(e);
  EXPECT_EQ(e.category, "Loyer");
  EXPECT_EQ(e.business_date, "2025-02-27");
  EXPECT_EQ(e.supplier_name, "Papeterie Nord");  // the shop's name for it
  EXPECT_FALSE(e.session_id || e.shift_id || e.cash_movement_id);
  EXPECT_EQ(e.register_id, "reg-1");
  EXPECT_EQ(write_expense_json(e).find(R"("amount":1500.0,"paymentMethod":"bank")") != std::string::npos, true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  // Newest first.
  auto later = draft("card", 2, ana_, "Ana");
  later.timestamp = "9999-01-01T00:00:00.000Z";
  later = insert(later);
  const auto list = expenses::list_expense_rows(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, later.id);
}

TEST_P(ExpensesTest, AClosedDayRefusesItsExpenses) {
  exec_closed("2025-02-27");
  // The day as written, and as the date reader also takes it; the second
  // passed the day's guard, which compares texts.
  for (const char* day : {"2025-02-27", "2025-2-27", "+2025-02-27"}) {
    auto e = draft("card", 5, ana_, "Ana");
    e.business_date = day;
    EXPECT_NE(insert_error(e).find("journee close ou en cours de cloture"), std::string::npos) << day;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 0);
  auto e = draft("bank", 5, ana_, "Ana");
  e.business_date = "2025-3-1";
  EXPECT_EQ(insert(e).business_date, "2025-03-01");
}

TEST_P(ExpensesTest, SentAgainAfterALostReplyIsAnsweredAsStored) {
  open_day();
  const auto s = start(ana_, "Ana");
  // Each expense is sent, sent again as the same write (answered as stored),
  // then under its id as another write (refused). Paid by bank, the day sent
  // is the expense's: another day is another write, the same day in its
  // loose form the same one.
  struct Case {
    const char* method;
    double amount;
    std::function<void(expenses::Expense&)> base, same, other;
  };
  const Case cases[] = {
      {"cash", 30, [](auto&) {}, [](auto& e) { e.timestamp = "later"; }, [](auto& e) { e.amount = 31; }},
      {"bank", 80, [](auto& e) { e.business_date = "2025-03-01"; }, [](auto& e) { e.business_date = "2025-3-1"; },
       [](auto& e) { e.business_date = "2025-03-02"; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    auto e = draft(c.method, c.amount, ana_, "Ana");
    e.id = "expense-req-r" + std::to_string(++n);
    c.base(e);
    auto first = e;
    expenses::insert_expense(db(), first, true);
    auto again = e;
    c.same(again);
    expenses::insert_expense(db(), again, true);
    EXPECT_EQ(again, first);
    auto other = e;
    c.other(other);
    EXPECT_EQ(error_of([&] { expenses::insert_expense(db(), other, true); }),
              "Cet identifiant de dépense est déjà utilisé");
    EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), n);
  }
  EXPECT_EQ(expected_cash(s.id), 70);
}

// A try sent again while the first one still waits on the shop's locks (its
// reply lost meanwhile) is answered with what the first stored, not with the
// database's refusal of a second row under the same id.
TEST_P(ExpensesTest, SentAgainWhileTheFirstTryWaitsIsAnsweredWithIt) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs each try alone";
  auto closure = db::PgConnection::connect(pg_url());
  closure->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('closure:2025-03-01')::bigint)");
  auto e = draft("bank", 80, ana_, "Ana");
  e.id = "expense-req-lost";
  e.business_date = "2025-03-01";
  auto other = second_till();
  expenses::Expense first = e, again = e;
  const auto tries = test::two_tries_behind_a_lock(
      pg_url(), [&] { expenses::insert_expense(db(), first, true); },
      [&] { expenses::insert_expense(*other, again, true); }, [&] { closure->batch("COMMIT"); });
  EXPECT_EQ(tries.waiting, "");
  EXPECT_EQ(tries.first, "<no error>");
  EXPECT_EQ(tries.second, "<no error>");
  EXPECT_EQ(first, again);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 1);
}

TEST_P(ExpensesTest, AnExpenseRacingItsDaysClosureIsSealedOrRefused) {
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO registers (id, name) VALUES ('reg-1', 'Caisse 1')");
    c.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', '\"light\"', 'x')");
  });
  open_day();
  start(ana_, "Ana");
  auto other = second_till();
  const auto [closure_err, post_err] = race(
      [&] {
        cash::day_closure_finalize(db(), {"c1", kDay, "2025-03-01T22:00:00", "mgr", "Manager", "", {{"reg-1", 0}}});
      },
      [&] {
        for (const char* method : {"cash", "card"}) {
          auto e = draft(method, 5, ana_, "Ana");
          e.business_date = kDay;
          expenses::insert_expense(*other, e);
        }
      });
  EXPECT_EQ(closure_err, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE closure_id IS NULL AND business_date = '2025-03-01'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE closure_id IS NULL"), 0);
  if (!post_err.empty())
    EXPECT_TRUE(post_err == "kr:day.required" || post_err == "kr:day.closed" ||
                post_err.find("journee close ou en cours de cloture") != std::string::npos)
        << post_err;
}

KR_BOTH_DIALECTS(ExpensesTest);

}  // namespace
}  // namespace kr::test
