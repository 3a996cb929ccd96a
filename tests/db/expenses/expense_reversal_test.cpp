// Correcting expenses by counter-expenses, on both dialects: the reason,
// what a counter-expense carries and where it is dated, cash going back
// into the drawer, and two tills reversing one expense at once.
#include <gtest/gtest.h>

#include "db/expenses/expense_reversal.h"
#include "db/util/clock.h"
#include "tests/db/expenses/expense_fixture.h"

namespace kr::test {
namespace {

class ExpenseReversalTest : public ExpenseFixture {
 protected:
  expenses::Expense reverse(const std::string& id, const std::string& user = "mgr", const std::string& reason = "erreur") {
    return expenses::expense_reverse_post(db(), id, user, "Gérant", reason, now_timestamp_text());
  }
  std::string reverse_error(const std::string& id, const std::string& reason = "erreur",
                            const std::string& user = "mgr") {
    return error_of([&] { reverse(id, user, reason); });
  }
};

TEST_P(ExpenseReversalTest, ReasonsAndWhatCannotBeReversed) {
  const auto e = insert(draft("card", 12.5, ana_, "Ana"));
  struct Case {
    std::string reason;
    std::string error;
  } cases[] = {
      {"  ab  ", "Le motif de l'annulation doit contenir au moins 3 caractères"},
      {std::string(501, 'x'), "Le motif de l'annulation ne peut pas dépasser 500 caractères"},
  };
  for (const auto& c : cases) EXPECT_EQ(reverse_error(e.id, c.reason), c.error);
  EXPECT_EQ(reverse_error("nope"), "Dépense introuvable");

  // Accented letters count one each: "été" is three characters.
  const auto counter = reverse(e.id, "mgr", " été ");
  EXPECT_EQ(counter.note, "Annulation de " + e.id + " — été");
  EXPECT_EQ(counter.amount, 12.5);
  EXPECT_EQ(counter.reversal_of, e.id);
  EXPECT_EQ(counter.reversal_reason, "été");
  EXPECT_EQ(counter.user_id, "mgr");
  EXPECT_EQ(counter.register_id, e.register_id);
  EXPECT_EQ(reverse_error(e.id), "Dépense déjà annulée par " + counter.id);
  EXPECT_EQ(reverse_error(counter.id),
            "Cette écriture est déjà une annulation de " + e.id + " et ne peut pas être annulée");

  // A paid salary is reversed only by cancelling its payment.
  const auto salary = insert(draft("bank", 900, ana_, "Ana"));
  exec_sql("INSERT INTO employees (id, employee_number, name, employment_start, pay_basis, base_rate, created_at, "
           "updated_at) VALUES ('e1', 'E1', 'Ana', '2024-01-01', 'monthly', 900, 'x', 'x')");
  exec_sql("INSERT INTO staff_payments (id, kind, employee_id, employee_name, amount, expense_id, paid_at, paid_by, "
           "paid_by_name) VALUES ('sp1', 'salary', 'e1', 'Ana', 900, '" + salary.id + "', 'x', 'mgr', 'Gérant')");
  EXPECT_EQ(reverse_error(salary.id), "Cette dépense est un salaire payé : elle ne s'annule pas depuis les dépenses");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 3);
}

// A reversal sent again after its reply was lost answers the counter-expense
// it made, not "déjà annulée", and makes no second one.
TEST_P(ExpenseReversalTest, SentAgainAfterALostReplyAnswersTheFirstReversal) {
  open_day();
  const auto s = start(ana_, "Ana");
  const auto e = insert(draft("cash", 12.5, ana_, "Ana"));
  const auto send = [&](const std::string& reason, const std::string& request) {
    return expenses::expense_reverse_post(db(), e.id, ana_, "Ana", reason, now_timestamp_text(), request);
  };
  const auto first = send("erreur", "req-1");
  EXPECT_EQ(send("erreur", "req-1").id, first.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 2);
  EXPECT_EQ(expected_cash(s.id), 100);  // 100 opened, 12.5 out and back once
  EXPECT_EQ(error_of([&] { send("autre motif", "req-1"); }), "Identifiant de requête déjà utilisé");
  EXPECT_EQ(error_of([&] { send("erreur", "req-2"); }), "Dépense déjà annulée par " + first.id);
}

TEST_P(ExpenseReversalTest, DatedOnTheOpenDayElseTheShopsOwnDate) {
  const auto e = insert(draft("bank", 5, ana_, "Ana"));
  {
    // No open day or shift: the shop's date, whatever the UTC one is.
    ScopedClock at(std::chrono::sys_days{std::chrono::year{2025} / 2 / 28} + std::chrono::hours{12});
    EXPECT_EQ(reverse(e.id).business_date, local_date_today());
  }
  const auto f = insert(draft("bank", 5, ana_, "Ana"));
  open_day();
  EXPECT_EQ(reverse(f.id).business_date, kDay);
}

TEST_P(ExpenseReversalTest, CashGoesBackIntoTheReversersDrawerUnchecked) {
  open_day();
  const auto s = start(ana_, "Ana");
  const auto e = insert(draft("cash", 100, ana_, "Ana"));
  EXPECT_EQ(expected_cash(s.id), 0);
  // A manager without a session at that register cannot put it back.
  EXPECT_EQ(reverse_error(e.id), "kr:session.required");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE reversed_by IS NOT NULL"), 0);
  const auto counter = reverse(e.id, ana_);
  EXPECT_EQ(expected_cash(s.id), 100);
  EXPECT_EQ(counter.session_id, s.id);
  EXPECT_EQ(counter.business_date, kDay);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'add' AND id = 'cash-" + counter.id +
                  "' AND note = 'Annulation de " + e.id + " — erreur'"),
            1);
}

TEST_P(ExpenseReversalTest, TwoTillsReversingOneExpenseGiveOneCounterExpense) {
  open_day();
  start(ana_, "Ana");
  const auto e = insert(draft("cash", 40, ana_, "Ana"));
  auto other = second_till();
  const auto [e1, e2] = race(
      [&] { expenses::expense_reverse_post(db(), e.id, ana_, "Ana", "double saisie", now_timestamp_text()); },
      [&] { expenses::expense_reverse_post(*other, e.id, ana_, "Ana", "double saisie", now_timestamp_text()); });
  EXPECT_EQ((e1.empty() ? 1 : 0) + (e2.empty() ? 1 : 0), 1) << e1 << " | " << e2;
  EXPECT_EQ((e1 + e2).rfind("Dépense déjà annulée par expense-rev-", 0), 0u) << e1 << e2;
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE reversal_of IS NOT NULL"), 1);
}

// An expense of a day that closed, sealed by its closure, or of a period
// since finalised is corrected by a counter-expense on the open day: the
// reversed row only gains its marks, and the books of the closed day and
// of the final period keep what they held.
TEST_P(ExpenseReversalTest, ASealedOrFinalPeriodsExpenseIsReversedOnTheOpenDay) {
  const auto card = insert(draft("card", 30, ana_, "Ana"));
  auto sealed = draft("bank", 45, ana_, "Ana");
  sealed.business_date = "2025-02-26";
  sealed = insert(sealed);
  exec_closed("2025-02-26");
  exec_closed("2025-02-27");
  exec_sql("UPDATE expenses SET closure_id = 'z-1', posting_day = business_date");
  exec_sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, "
           "opened_by_name) VALUES ('p-feb', 'Février', '2025-02-01', '2025-02-28', 'final', 'x', 'mgr', 'Gérant')");
  open_day();
  for (const std::string& id : {card.id, sealed.id}) {
    const auto counter = reverse(id);
    EXPECT_EQ(counter.business_date, kDay);
    EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE id = '" + id + "' AND reversed_by = '" + counter.id +
                    "' AND closure_id = 'z-1'"),
              1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE reversal_of IS NOT NULL AND business_date = '" +
                  std::string(kDay) + "'"),
            2);
}

KR_BOTH_DIALECTS(ExpenseReversalTest);

}  // namespace
}  // namespace kr::test
