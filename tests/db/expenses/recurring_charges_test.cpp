// Standing charges on both dialects: saving, the schedule, generating
// occurrences up to a horizon, paying in parts and cancelling, and two
// tills acting on one obligation at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/expenses/expense_reversal.h"
#include "db/expenses/notifications.h"
#include "db/expenses/recurring_charges.h"
#include "db/frame/pg_connection.h"
#include "tests/db/expenses/expense_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using expenses::RecurringCharge;

// Obligations are read as of 2025-03-01 throughout, and the payments are dated the same day, so
// the due dates in the tests are early, on or past that day by design.
class RecurringChargesTest : public ExpenseFixture {
 protected:
  // A valid charge of 100 with no end date, no supplier and the default interval. The bank method
  // keeps the drawer's rules out of the tests that are not about cash.
  RecurringCharge charge(const std::string& id, const std::string& frequency = "monthly",
                         const std::string& start = "2025-01-31", const std::string& method = "bank") {
    RecurringCharge c;
    c.id = id;
    c.label = "Loyer";
    c.category = "Locaux";
    c.amount = 100;
    c.payment_method = method;
    c.frequency = frequency;
    c.start_date = start;
    c.created_at = "2025-01-01T00:00:00.000Z";
    c.created_by = "mgr";
    c.created_by_name = "Gérant";
    return c;
  }
  // The store call normalises the charge it is given in place; returning the local copy lets a
  // test see the trimmed and completed values.
  RecurringCharge save(RecurringCharge c) {
    expenses::recurring_charge_store(db(), c);
    return c;
  }
  // Returns how many occurrences this run created, not how many exist, so a repeated run with
  // nothing to add gives 0.
  std::uint64_t generate(const std::string& horizon) {
    return expenses::recurring_occurrences_generate(db(), horizon, "2025-01-01T00:00:00.000Z");
  }
  // Reads the whole listing and picks one entry, so status, balance and payments are those a
  // caller of the listing gets. An unknown id fails the test but lets it go on with an empty
  // obligation.
  expenses::RecurringObligation obligation(const std::string& id) {
    for (auto& o : expenses::recurring_obligation_find(db(), "2025-03-01"))
      if (o.id == id) return o;
    ADD_FAILURE() << id;
    return {};
  }
  // No request id is set, so two payments built here count as two separate ones, even with equal
  // amounts. Tests about repeats set it themselves.
  expenses::ObligationPayment payment(const std::string& occurrence, double amount) {
    expenses::ObligationPayment p;
    p.occurrence_id = occurrence;
    p.amount = amount;
    p.register_id = "reg-1";
    p.user_id = ana_;
    p.user_name = "Ana";
    p.timestamp = "2025-03-01T10:00:00.000Z";
    p.business_date = "2025-03-01";
    return p;
  }
  expenses::Expense pay(const std::string& occurrence, double amount) {
    return expenses::recurring_obligation_settle(db(), payment(occurrence, amount));
  }
  std::string pay_error(const std::string& occurrence, double amount) {
    return error_of([&] { pay(occurrence, amount); });
  }
};

TEST_P(RecurringChargesTest, SavedNormalisedOrRefused) {
  // The first case has both a blank label and a zero amount and expects the label's error, which
  // pins the order of the checks. The end date one day before the start shows the nearest refused
  // value.
  struct Case {
    std::function<void(RecurringCharge&)> change;
    std::string error;
  } cases[] = {
      {[](auto& c) { c.label = "  "; c.amount = 0; }, "Le libellé de la charge est obligatoire"},
      {[](auto& c) { c.category = ""; }, "La catégorie de la charge est obligatoire"},
      {[](auto& c) { c.amount = -1; }, "Le montant de la charge doit être positif"},
      {[](auto& c) { c.amount = 1e20; }, "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {[](auto& c) { c.payment_method = "Cash"; }, "Mode de règlement non pris en charge"},
      {[](auto& c) { c.frequency = "daily"; }, "Périodicité non prise en charge"},
      {[](auto& c) { c.interval_count = 0; }, "L'intervalle doit être compris entre 1 et 60"},
      {[](auto& c) { c.interval_count = 61; }, "L'intervalle doit être compris entre 1 et 60"},
      {[](auto& c) { c.start_date = "31/01/2025"; }, "La date de début doit utiliser le format AAAA-MM-JJ"},
      {[](auto& c) { c.end_date = "demain"; }, "La date de fin doit utiliser le format AAAA-MM-JJ"},
      {[](auto& c) { c.end_date = "2025-01-30"; }, "La date de fin précède la date de début"},
      {[](auto& c) { c.supplier_id = "nobody"; }, "Fournisseur introuvable"},
      // Its occurrences and their notices carry it inside ids of at most 128 bytes.
      {[](auto& c) { c.id = std::string(105, 'c'); }, "Identifiant de charge trop long : 104 octets au plus"},
  };
  // Each case changes a fresh valid charge, and all share one id, so a single row left behind by
  // any of them would show in the count below.
  for (auto& k : cases) {
    auto c = charge("c1");
    k.change(c);
    EXPECT_EQ(error_of([&] { save(c); }), k.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_charges"), 0);

  // Spaces around the date and one-digit months and days are accepted and rewritten as 2025-03-07,
  // the form the due dates and occurrence ids are built from.
  auto c = charge("c1", "monthly", " 2025-3-7 ");
  c.label = " Loyer ";
  c.end_date = "  ";
  // 60 is the highest interval allowed; 61 is among the refused cases above.
  c.interval_count = 60;
  // Only the id is given: the supplier's name is looked up and filled in by the save.
  c.supplier_id = "sup-1";
  c = save(c);
  EXPECT_EQ(c.start_date, "2025-03-07");
  EXPECT_EQ(c.label, "Loyer");
  EXPECT_FALSE(c.end_date);
  EXPECT_EQ(c.supplier_name, "Papeterie Nord");
  // Saved again: new values, the first stamp.
  auto edit = charge("c1");
  // The same id updates the existing row. The changed stamp and author are sent on purpose, to
  // show that an edit cannot rewrite who created the charge or when.
  edit.amount = 120;
  edit.active = false;
  edit.created_at = "later";
  edit.created_by = "someone";
  save(edit);
  auto b = charge("b0");
  save(b);
  const auto list = expenses::recurring_charges_select(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "b0");  // active first
  EXPECT_EQ(list[1].amount, 120);
  EXPECT_FALSE(list[1].active);
  EXPECT_EQ(list[1].created_at, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(list[1].created_by, "mgr");
  // The edit was built with the default interval, so 1 has replaced the 60 saved before: an edit
  // writes the whole charge, not just the fields that differ.
  EXPECT_EQ(expenses::write_recurring_charge_json(list[1]).find(R"("intervalCount":1,"startDate")") !=
                std::string::npos,
            true);
}

// Each step starts from the last date, not from the first day of the schedule, so a day lost to a
// short month stays lost: 01-31 gives 02-29, and then 03-29 rather than 03-31.
TEST(RecurringSchedule, EachDateFromThePreviousOne) {
  struct Case {
    std::string from, frequency;
    std::int64_t n;
    std::string next;
  } cases[] = {
      {"2024-01-31", "monthly", 1, "2024-02-29"}, {"2024-02-29", "monthly", 1, "2024-03-29"},
      {"2025-01-01", "quarterly", 2, "2025-07-01"}, {"2025-01-01", "weekly", 2, "2025-01-15"},
      {"2024-02-29", "yearly", 1, "2025-02-28"}, {"2025-02-28", "yearly", 1, "2026-02-28"},
      {"2025-01-01", "monthly", 0, "2025-02-01"},  // below 1 counts as 1
  };
  for (const auto& c : cases) EXPECT_EQ(expenses::recurring_next_date(c.from, c.frequency, c.n), c.next) << c.from;
  // An unknown frequency gives no date at all, so a caller must handle the empty result.
  EXPECT_FALSE(expenses::recurring_next_date("2025-01-01", "daily", 1));
  // The horizon lies three months ahead, cut to the last day of a short month: 11-30 leads to
  // 02-28. A text that is no date comes back unchanged.
  EXPECT_EQ(expenses::recurring_horizon("2025-11-30"), "2026-02-28");
  EXPECT_EQ(expenses::recurring_horizon("2025-01-31"), "2025-04-30");
  EXPECT_EQ(expenses::recurring_horizon("bad"), "bad");
}

TEST_P(RecurringChargesTest, GeneratedOnceUpToTheHorizonAndCatchingUp) {
  EXPECT_EQ(error_of([&] { generate("bientôt"); }), "L'horizon doit utiliser le format AAAA-MM-JJ");
  // The start on the 31st in a leap year makes the generated ids show the drift: 01-31, 02-29,
  // 03-29, 04-29, and from February 2025 on the 28th.
  save(charge("c1", "monthly", "2024-01-31"));
  auto ended = charge("c2", "monthly", "2025-01-01");
  ended.end_date = "2025-03-01";
  save(ended);
  auto off = charge("c3");
  off.active = false;
  save(off);
  // Both bounds inclusive: c1 up to 2024-04-29, c2 on 01-01, 02-01, 03-01.
  EXPECT_EQ(generate("2024-04-29"), 4u);
  // c1 gains 13 dates, from 2024-05-29 to 2025-05-28. c2 gains its three, the last one falling on
  // its end date. c3 is inactive and gains none.
  EXPECT_EQ(generate("2025-06-01"), 13u + 3u);
  EXPECT_EQ(generate("2025-06-01"), 0u);
  EXPECT_EQ(obligation("obl-c1-2024-02-29").due_date, "2024-02-29");
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_charge_occurrences WHERE charge_id = 'c3'"), 0);
  // A cancelled occurrence stays cancelled; a new amount leaves old ones.
  expenses::recurring_obligation_void(db(), "obl-c1-2024-03-29", "doublon");
  // Saving the charge with a new amount must not touch occurrences already made: they keep 100,
  // and only the one created next takes 250.
  auto c1 = charge("c1", "monthly", "2024-01-31");
  c1.amount = 250;
  save(c1);
  // Only c1's 2025-06-28 is new. The cancelled 2024-03-29 still holds its date, so it is not
  // created a second time.
  EXPECT_EQ(generate("2025-07-01"), 1u);
  EXPECT_EQ(obligation("obl-c1-2024-03-29").status, "cancelled");
  EXPECT_EQ(obligation("obl-c1-2024-03-29").outstanding, 0);
  EXPECT_EQ(obligation("obl-c1-2024-04-29").amount_due, 100);
  EXPECT_EQ(obligation("obl-c1-2025-06-28").amount_due, 250);

  // A weekly charge ten years old: 500 per run, the next run catches up.
  save(charge("w", "weekly", "2015-06-01"));
  // Mondays from 2015-06-01 to 2025-06-30 make 527 dates: 500 in this run and the remaining 27 in
  // the next. The other charges have nothing due by then, so the counts are the weekly charge's
  // own.
  EXPECT_EQ(generate("2025-07-01"), 500u);
  EXPECT_EQ(generate("2025-07-01"), 27u);
  EXPECT_EQ(generate("2025-07-01"), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_charge_occurrences WHERE charge_id = 'w' AND due_date = "
                  "'2025-06-30'"),
            1);
}

// Dates already stored are skipped per charge, wherever they lie: a charge
// moved to another day keeps its old dates and gains the new ones, and a
// charge whose id begins another's (c1, c10) is matched to its own dates only.
TEST_P(RecurringChargesTest, StoredDatesAreSkippedPerCharge) {
  // Both charges have the same schedule, so a date of one wrongly matched to the other would lower
  // the counts below.
  save(charge("c1", "monthly", "2025-01-10"));
  save(charge("c10", "monthly", "2025-01-10"));
  EXPECT_EQ(generate("2025-03-31"), 6u);
  // Moving the start to the 20th adds 01-20, 02-20 and 03-20; the three dates on the 10th stay.
  save(charge("c1", "monthly", "2025-01-20"));
  EXPECT_EQ(generate("2025-03-31"), 3u);
  // Back on the 10th, all three dates up to the horizon are already stored, although later ones on
  // the 20th lie among them.
  save(charge("c1", "monthly", "2025-01-10"));
  EXPECT_EQ(generate("2025-03-31"), 0u);
  EXPECT_EQ(generate("2025-04-15"), 2u);  // 04-10 of each
  const auto dates = db().run([](db::Connection& c) {
    return c.list("SELECT due_date FROM recurring_charge_occurrences WHERE charge_id = 'c1' ORDER BY due_date", {},
                  [](const db::Row& r) { return r.text(0); });
  });
  // There is no 04-20: by the last run the charge was on the 10th again, and its horizon was
  // 04-15.
  EXPECT_EQ(dates, (std::vector<std::string>{"2025-01-10", "2025-01-20", "2025-02-10", "2025-02-20", "2025-03-10",
                                           "2025-03-20", "2025-04-10"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_charge_occurrences WHERE charge_id = 'c10'"), 4);
}

// The obligations listing answers as generating and then reading would:
// when its run creates occurrences (the reading is made again with them)
// and when nothing is left to create (its first reading is the answer).
TEST_P(RecurringChargesTest, ListingAnswersAsGeneratingThenReading) {
  save(charge("c1", "monthly", "2025-01-31"));
  save(charge("w", "weekly", "2015-06-01"));
  // The horizon and the day used to judge lateness are the same date here, so the result can be
  // compared with a plain reading as of that day.
  const auto refresh = [&] {
    return expenses::recurring_obligations_refresh(db(), "2025-03-01", "2025-01-01T00:00:00.000Z", "2025-03-01");
  };
  const auto read = [&] { return expenses::recurring_obligation_find(db(), "2025-03-01"); };
  auto listed = refresh();  // c1's two dates and 500 of the weekly charge's years
  EXPECT_EQ(listed.size(), 502u);
  EXPECT_EQ(listed, read());
  // A payment between two listings makes the comparison cover statuses and payments, not just
  // which obligations exist.
  pay("obl-c1-2025-01-31", 40);
  listed = refresh();  // the weekly charge catches up
  // Of the weekly charge's 509 dates up to 2025-03-01, the 9 left out by the first run are added
  // now, which gives 511 obligations.
  EXPECT_GT(listed.size(), 502u);
  EXPECT_EQ(listed, read());
  // Nothing remains to be created, so this call takes the other path and must still give the same
  // answer, the part payment included.
  const auto again = refresh();
  EXPECT_EQ(again, listed);
  const auto paid = std::find_if(again.begin(), again.end(), [](const auto& o) { return o.id == "obl-c1-2025-01-31"; });
  ASSERT_NE(paid, again.end());
  EXPECT_EQ(paid->status, "partial");
  EXPECT_EQ(paid->payments.size(), 1u);
}

TEST_P(RecurringChargesTest, PaidInPartsReversedAndCancelled) {
  save(charge("c1", "monthly", "2025-02-01"));
  generate("2025-03-01");
  const std::string o = "obl-c1-2025-02-01";
  EXPECT_TRUE(obligation(o).overdue);
  EXPECT_FALSE(obligation("obl-c1-2025-03-01").overdue);  // due today
  struct Case {
    double amount;
    std::string error;
  } refused[] = {
      {0, "Le montant du règlement doit être positif"},
      {-1, "Le montant du règlement doit être positif"},
      {1e20, "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {100.01, "Le règlement dépasse le solde dû (100.00)"},
  };
  for (const auto& c : refused) EXPECT_EQ(pay_error(o, c.amount), c.error);
  EXPECT_EQ(pay_error("nope", 5), "Échéance introuvable");
  // The longest id a charge may take still names its occurrences and their notices.
  const std::string longest(104, 'c');
  save(charge(longest, "monthly", "2025-02-01"));
  generate("2025-03-01");
  EXPECT_EQ(pay(obligation("obl-" + longest + "-2025-02-01").id, 100).amount, 100);
  // This id is exactly at the limit: 9 bytes for "overhead:", 4 for "obl-", 104 for the charge and
  // 11 for the date make 128. A longer charge id would give notices that cannot be marked read.
  expenses::notification_read_mark(db(), "overhead:obl-" + longest + "-2025-03-01", ana_);

  // The payment carries neither note nor category: the expense takes both from the charge, with
  // the due date added to the note.
  const auto first = pay(o, 40);
  EXPECT_EQ(first.note, "Loyer · échéance 2025-02-01");
  EXPECT_EQ(first.category, "Locaux");
  EXPECT_EQ(first.business_date, "2025-03-01");
  EXPECT_EQ(obligation(o).status, "partial");
  EXPECT_EQ(obligation(o).outstanding, 60);
  EXPECT_EQ(pay_error(o, 60.01), "Le règlement dépasse le solde dû (60.00)");
  EXPECT_EQ(error_of([&] { expenses::recurring_obligation_void(db(), o, "erreur"); }),
            "Cette échéance a déjà été réglée : annulez d'abord la dépense correspondante");
  // Amounts are taken to the cent before they are compared: 60.004 counts as 60.00, which fits the
  // balance and closes the obligation.
  pay(o, 60.004);
  EXPECT_EQ(obligation(o).status, "paid");
  EXPECT_FALSE(obligation(o).overdue);
  EXPECT_EQ(pay_error(o, 1), "Cette échéance est déjà réglée");

  // Reversing a payment's expense makes the obligation due again.
  expenses::expense_reverse_post(db(), first.id, "mgr", "Gérant", "erreur", now_timestamp_text());
  // With the 40 reversed, only the 60 counts, so 40 is due again. The reversed payment stays in
  // the list with its mark, and is not deleted.
  const auto after = obligation(o);
  EXPECT_EQ(after.status, "partial");
  EXPECT_NEAR(after.amount_paid, 60, 1e-9);  // paid on the cent
  ASSERT_EQ(after.payments.size(), 2u);
  EXPECT_TRUE(after.payments[0].reversed);
  EXPECT_EQ(expenses::write_recurring_obligations_json({after}).find(R"("reversed":true})") != std::string::npos,
            true);

  // Nothing live on it: cancelled, with its reason trimmed; then closed.
  const std::string q = "obl-c1-2025-03-01";
  // Length is measured after trimming: "ab" has two characters, though the text sent has five.
  EXPECT_EQ(error_of([&] { expenses::recurring_obligation_void(db(), q, "  ab "); }),
            "Le motif doit contenir au moins 3 caractères");
  EXPECT_EQ(error_of([&] { expenses::recurring_obligation_void(db(), "nope", "erreur"); }), "Échéance introuvable");
  // Trimmed, this reason has three characters but five bytes in UTF-8, so it passes only if
  // characters are what is counted.
  expenses::recurring_obligation_void(db(), q, " été ");
  EXPECT_EQ(obligation(q).cancelled_reason, "été");
  EXPECT_EQ(pay_error(q, 5), "Cette échéance est annulée");
}

TEST_P(RecurringChargesTest, CashPaymentsTakeTheDrawersRules) {
  // The charge is raised to 150 so that the 100.01 tried below stays under what is owed and only
  // the drawer can refuse it.
  auto rent = charge("c1", "monthly", "2025-02-01", "cash");
  rent.amount = 150;
  save(rent);
  generate("2025-03-01");
  // Without a register the payment is refused although no day is open yet, so this error comes
  // first.
  auto p = payment("obl-c1-2025-02-01", 50);
  p.register_id.reset();
  EXPECT_EQ(error_of([&] { expenses::recurring_obligation_settle(db(), p); }),
            "A bound register is required for a cash expense");
  open_day();
  const auto s = start(ana_, "Ana");
  EXPECT_EQ(pay_error("obl-c1-2025-02-01", 100.01), "Opération refusée, voir le responsable");  // the float is 100
  // The refusal must undo the whole payment: no expense, and no payment row tied to the
  // obligation.
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_charge_payments"), 0);
  const auto e = pay("obl-c1-2025-02-01", 50);
  EXPECT_EQ(e.business_date, kDay);
  // The float of 100 less the 50 paid: settling a charge in cash lowers what the drawer is
  // expected to hold.
  EXPECT_EQ(expected_cash(s.id), 50);
}

TEST_P(RecurringChargesTest, APaymentSentAgainIsAnsweredWithItsExpense) {
  save(charge("c1", "monthly", "2025-02-01"));
  generate("2025-03-01");
  auto p = payment("obl-c1-2025-02-01", 100);
  p.request_id = "r-9";
  // The first call pays the obligation in full, so the second would be refused as already paid if
  // the request id were not looked up before the balance.
  const auto first = expenses::recurring_obligation_settle(db(), p);
  EXPECT_EQ(expenses::recurring_obligation_settle(db(), p), first);
  // The same request id with another amount is not the same payment, so it gets an error instead
  // of the first expense.
  p.amount = 99;
  EXPECT_EQ(error_of([&] { expenses::recurring_obligation_settle(db(), p); }),
            "Cet identifiant de règlement est déjà utilisé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 1);
}

// The payment's try sent again while the first one still waits on the
// obligation (its reply lost meanwhile) is answered with the first one's
// expense: refused, the cashier took a paid part for one never made.
TEST_P(RecurringChargesTest, APaymentSentAgainWhileItsFirstTryWaitsIsAnsweredWithIt) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs each try alone";
  save(charge("c1", "monthly", "2025-02-01"));
  generate("2025-03-01");
  const std::string o = "obl-c1-2025-02-01";
  // After the part of 40 the obligation is still open, and a repeat could wrongly pay again. After
  // the 60 it is closed, and a repeat could wrongly be refused. Both must be answered with the
  // first expense.
  for (const double amount : {40.0, 60.0}) {  // a part, then the rest
    SCOPED_TRACE(amount);
    // A third connection holds the obligation's row, so both tries can be under way before either
    // one can finish.
    auto blocker = db::PgConnection::connect(pg_url());
    blocker->batch("BEGIN; SELECT id FROM recurring_charge_occurrences WHERE id = '" + o + "' FOR UPDATE");
    auto p = payment(o, amount);
    // Each round has its own request id, lost-40 and then lost-60; with a shared one the second
    // round would be taken for a repeat of the first with another amount.
    p.request_id = "lost-" + std::to_string(static_cast<int>(amount));
    auto other = second_till();
    std::optional<expenses::Expense> first, again;
    const auto tries = test::two_tries_behind_a_lock(
        pg_url(), [&] { first = expenses::recurring_obligation_settle(db(), p); },
        [&] { again = expenses::recurring_obligation_settle(*other, p); }, [&] { blocker->batch("COMMIT"); });
    EXPECT_EQ(tries.waiting, "");
    EXPECT_EQ(tries.first, "<no error>");
    EXPECT_EQ(tries.second, "<no error>");
    EXPECT_EQ(first, again);
  }
  // Four calls have left two payments, 40 and 60.
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_charge_payments"), 2);
  EXPECT_EQ(obligation(o).status, "paid");
}

TEST_P(RecurringChargesTest, TwoTillsOnOneObligation) {
  save(charge("c1", "monthly", "2025-02-01"));
  generate("2025-03-01");
  auto other = second_till();
  // Without request ids these are two real payments of the full amount, so exactly one may go
  // through. An empty text from the race means that side succeeded.
  const auto [e1, e2] = race([&] { expenses::recurring_obligation_settle(db(), payment("obl-c1-2025-02-01", 100)); },
                             [&] { expenses::recurring_obligation_settle(*other, payment("obl-c1-2025-02-01", 100)); });
  EXPECT_EQ((e1.empty() ? 1 : 0) + (e2.empty() ? 1 : 0), 1) << e1 << " | " << e2;
  // The winner's text is empty, so the two joined are the loser's error. Which of the two refusals
  // it meets depends on timing, and either is accepted.
  EXPECT_TRUE(e1 + e2 == "Cette échéance est déjà réglée" || e1 + e2 == "Le règlement dépasse le solde dû (0.00)")
      << e1 << e2;
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 1);

  // Paying against cancelling: never a cancelled obligation with money on it.
  const std::string o = "obl-c1-2025-03-01";
  // Either side may win, so the two results are ignored and only the end state is checked:
  // cancelled or paid, but not both.
  race([&] { expenses::recurring_obligation_settle(db(), payment(o, 30)); },
       [&] { expenses::recurring_obligation_void(*other, o, "plus de bail"); });
  const auto after = obligation(o);
  // Half a cent is the tolerance, so a rounding remainder does not count as money paid.
  EXPECT_FALSE(after.status == "cancelled" && after.amount_paid > 0.005) << after.status;
}

KR_BOTH_DIALECTS(RecurringChargesTest);

}  // namespace
}  // namespace kr::test
