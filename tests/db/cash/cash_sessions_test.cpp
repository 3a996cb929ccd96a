// Shifts, work sessions, handovers and the cash report on both dialects,
// with the cash invariants checked after every case.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "db/cash/cash_movements.h"
#include "db/cash/cash_report.h"
#include "db/cash/handovers.h"
#include "db/cash/shifts.h"
#include "db/util/bounds.h"
#include "db/cash/work_session_ops.h"
#include "db/cash/work_session_store.h"
#include "db/contacts/customer_credit_apply.h"
#include "db/frame/pg_connection.h"
#include "db/util/ids.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using cash::WorkSession;

// Each case drives the cash functions through the fixture's helpers: a shift opens on a register,
// a session starts in it, sales add movements, and the session ends with or without a count or a
// handover. Results are then read back through the report functions or plain SQL. Refusals are
// compared by their exact text, and often followed by a look at what stayed unchanged. The race
// cases add a second PostgreSQL connection and threads, so that two callers meet on the same
// register.
constexpr const char* kDay = "2025-03-01";

class CashSessionsTest : public AuthTest {
 protected:
  // The base SetUp may skip or fail fatally, but in googletest that only returns from the base
  // function. The check here stops the cashiers from being created on a database that was not set
  // up.
  void SetUp() override {
    AuthTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ana_ = create_user("Ana", "cashier", "111111").id;
    bob_ = create_user("Bob", "cashier", "222222").id;
  }
  // The invariants are read before the base class tears down, because they still need db(). A case
  // that changes sessions or movements by hand must therefore leave the two in agreement, or it
  // fails here after its own checks have passed.
  void TearDown() override {
    if (!IsSkipped()) check_invariants();
    AuthTest::TearDown();
  }

  // Each session with an opening: expected = opening + its movements (floored
  // at 0 once settled); at most one open shift, active session and open
  // handover per register.
  void check_invariants() {
    db().run([&](db::Connection& c) {
      // Opening floats and handovers fall to ELSE 0, since that cash is already inside
      // opening_cash and would be counted twice. With an opening of 100, a sale of 30 and a
      // removal of 5, the row must hold 125. Sessions with a NULL opening are left out, as they
      // have no base to add to.
      c.each("SELECT s.id, s.opening_cash, s.expected_cash, s.status, "
             "CAST(COALESCE((SELECT SUM(CASE m.type WHEN 'sale' THEN m.amount WHEN 'add' THEN m.amount "
             "WHEN 'remove' THEN -m.amount WHEN 'return' THEN -m.amount ELSE 0 END) FROM cash_movements m "
             "WHERE m.session_id = s.id), 0) AS DOUBLE PRECISION) FROM work_sessions s WHERE s.opening_cash IS NOT NULL",
             {}, [&](const db::Row& r) {
               double want = *r.opt_real(1) + r.real(4);
               // An active session may be expected below zero, a completed one not: an opening of
               // 10 with 15 removed gives -5 while active and 0 once completed.
               if (r.text(3) == "completed") want = std::max(want, 0.0);
               EXPECT_NEAR(r.real(2), want, 1e-6) << r.text(0);
             });
      // Grouping by register gives one row per register that has something open and no row
      // otherwise, so an empty table passes. The failing statement is printed because the three
      // share one assertion.
      for (const char* sql : {"SELECT COUNT(*) FROM shifts WHERE status = 'open' GROUP BY register_id",
                              "SELECT COUNT(*) FROM work_sessions WHERE status = 'active' GROUP BY register_id",
                              "SELECT COUNT(*) FROM pending_handovers WHERE status IN "
                              "('pending','disputed','awaiting_manager') GROUP BY register_id"}) {
        c.each(sql, {}, [&](const db::Row& r) { EXPECT_LE(r.i64(0), 1) << sql; });
      }
    });
  }

  // Ana is the opener whatever the register. Passing nullopt as the float means none was counted,
  // which differs from 0.0: the shift then opens on what the drawer is known to hold.
  cash::RegisterShift open_day(const std::string& reg = "reg-1", std::optional<double> fl = 100.0,
                               const std::string& day = kDay) {
    return cash::shift_ensure_active_db(db(), {reg, ana_, fl, day});
  }
  // A new id is made on every call, yet the session that comes back can be an older one when the
  // user already holds the register. Callers must go on with the returned value.
  WorkSession start(const std::string& user, const std::string& name, const std::string& reg = "reg-1",
                    const std::string& day = kDay) {
    WorkSession s;
    s.id = new_id("sess");
    s.userId = user;
    s.userName = name;
    s.registerId = reg;
    s.businessDate = day;
    s.startTime = now_timestamp_text();
    s.status = "active";
    return cash::session_start_tx(db(), s);
  }
  // Ends the session as its own cashier on its own register; a case that needs a different
  // register calls session_end_tx itself. No value for counted means that no count is sent, which
  // is not a count of zero.
  WorkSession end(const WorkSession& s, std::optional<double> counted, std::optional<std::string> note = {},
                  bool hands_over = false) {
    return cash::session_end_tx(db(), {s.id, s.registerId, counted, note, s.userId, hands_over, now_timestamp_text(),
                                       new_id("handover")});
  }
  // A cash sale through the steps the checkout runs.
  void sell(const WorkSession& s, double total, const std::string& method = "cash",
            std::optional<std::string> shift = {}) {
    db().transact([&](db::Connection& c) {
      sales::Sale sale;
      sale.id = new_id("sale");
      sale.shiftId = shift;
      sale.registerId = s.registerId;
      sale.businessDate = s.businessDate;
      sale.sessionId = s.id;
      sale.total = total;
      sale.paymentMethod = method;
      sale.cashierId = s.userId;
      sale.cashierName = s.userName;
      cash::require_open_work_session(c, s.id);
      // A card sale gives no drawer cash: after 30 in cash and 12 by card on an opening of 100,
      // the session is expected to hold 130, and the teardown check finds the same sum in the
      // movements.
      if (auto m = cash::sale_cash_movement(sale, now_timestamp_text())) cash::cash_movement_upsert(c, *m);
      cash::session_totals_add(c, s.id, sale);
    });
  }
  // The text goes into value_json exactly as given, so a JSON string needs its own quotes. The
  // upsert lets a case change the mode halfway, as the take-over cases do from light to full.
  void set_mode(const std::string& json) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', {p1}, 'x') "
                         "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json"),
                {json});
    });
  }
  std::string ana_, bob_;
};

// Opening the same day twice must be idempotent: the second call returns the first shift and
// writes no second float, otherwise a drawer holding 100 would be reported with 200.
TEST_P(CashSessionsTest, OpeningTheDayOnceWithItsFloat) {
  auto a = open_day();
  auto b = open_day();
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.openedByUserName, "Ana");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'opening_float' AND note = "
                  "'kr:note.opening-float' AND source_id = '" + a.id + "'"),
            1);
  // The float is stored as a movement too, so the report must show it once: 100 as the opening
  // float and 0 among the deposits.
  auto r = cash::cash_report_dispatch(db(), cash::shift_report_scope(a));
  EXPECT_EQ(r.openingFloat, 100);
  EXPECT_FALSE(r.openingFloatInferred);
  EXPECT_EQ(r.deposits, 0);

  // A float of nothing is stored with no movement; one below nothing is no
  // cash at all.
  EXPECT_EQ(error_of([&] { cash::shift_ensure_active_db(db(), {"reg-2", ana_, -5.0, kDay}); }),
            "Le fond de caisse ne peut pas être négatif");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE register_id = 'reg-2'"), 0);
  EXPECT_EQ(cash::shift_ensure_active_db(db(), {"reg-2", ana_, 0.0, kDay}).openingFloat, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE register_id = 'reg-2'"), 0);
  // The size limit is checked ahead of the sign: -1e300 gets the limit's text and not the one for
  // a negative float. 1e9 + 1 is the nearest whole amount beyond the limit.
  for (double fl : {1e300, -1e300, 1e9 + 1}) {
    EXPECT_EQ(error_of([&] { cash::shift_ensure_active_db(db(), {"reg-5", ana_, fl, kDay}); }),
              "Montant invalide : au plus 1 000 000 000 en valeur absolue")
        << fl;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE register_id = 'reg-5'"), 0);

  // reg-1 still has its shift of 1 March open, so another day cannot begin on it. The text carries
  // both dates as JSON after the key.
  EXPECT_EQ(error_of([&] { open_day("reg-1", 1.0, "2025-03-02"); }),
            R"(kr:day.previous-open {"open":"2025-03-01","wanted":"2025-03-02"})");
  EXPECT_EQ(error_of([&] { cash::shift_ensure_active_db(db(), {"reg-3", "nobody", 1.0, kDay}); }),
            "Utilisateur inactif ou introuvable");
  // A day in state 'closing' already refuses a new shift in the same words as a closed one, and no
  // shift row may remain for reg-4.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO business_days (business_date, state, opened_at) VALUES ('2025-02-01', 'closing', 'x')");
  });
  EXPECT_EQ(error_of([&] { open_day("reg-4", 10.0, "2025-02-01"); }), "kr:day.closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE register_id = 'reg-4'"), 0);
}

// The till opens a day again on what its drawer was left with: that cash is
// the drawer's once, not once per shift.
TEST_P(CashSessionsTest, ADayOpenedAgainOnWhatItsDrawerWasLeftWithCountsThatCashOnce) {
  const auto first = open_day("reg-1", 5000.0);
  auto a = start(ana_, "Ana");
  // The sale names its shift explicitly, because two shifts of the same register and day follow
  // each other here and the shift report has to tell them apart.
  sell(a, 250, "cash", first.id);
  end(a, 5250.0);
  ASSERT_TRUE(cash::shift_close(db(), "reg-1", 5250, std::nullopt));
  const auto second = open_day("reg-1", 5300.0);  // 50 counted in beyond what was left
  ASSERT_NE(second.id, first.id);
  auto day = cash::cash_report_dispatch(db(), cash::register_day_scope("reg-1", kDay));
  // 5000 from the first opening plus the 50 added at the second makes 5050, and the sale of 250
  // brings the expected cash to 5300. Adding both floats in full would give 10300.
  EXPECT_EQ(day.openingFloat, 5050);
  EXPECT_EQ(day.theoreticalExpected, 5300);
  EXPECT_EQ(day.custodyExpected, 5300);
  // The first shift was counted at 5250, but the second is still open, so the day as a whole has
  // no count yet.
  EXPECT_FALSE(day.counted);
  // Seen alone, the second shift starts from its full float of 5300, though the day counts only 50
  // of it as new cash.
  EXPECT_EQ(cash::cash_report_dispatch(db(), cash::shift_report_scope(second)).theoreticalExpected, 5300);
  // The next session opens on what the drawer holds.
  auto b = start(bob_, "Bob");
  EXPECT_EQ(b.openingCash, 5300);
  sell(b, 100, "cash", second.id);
  end(b, 5400.0);
  ASSERT_TRUE(cash::shift_close(db(), "reg-1", 5400, std::nullopt));
  day = cash::cash_report_dispatch(db(), cash::register_day_scope("reg-1", kDay));
  EXPECT_EQ(day.theoreticalExpected, 5400);
  // The day takes the last count of the drawer, 5400, and does not add the earlier 5250 to it.
  // Against an expected 5400 the variance is 0.
  EXPECT_EQ(day.counted, 5400);
  EXPECT_EQ(day.totalVariance, 0);
  // Two registers' shifts of a day are two drawers: both count.
  open_day("reg-2", 30.0);
  ASSERT_TRUE(cash::shift_close(db(), "reg-2", 30, std::nullopt));
  // With no register given, the scope covers every register of the day. The floats are 5050 + 30 =
  // 5080 and the counts 5400 + 30 = 5430.
  const auto shop = cash::cash_report_dispatch(db(), {std::nullopt, std::string(kDay), std::nullopt, std::nullopt});
  EXPECT_EQ(shop.openingFloat, 5080);
  EXPECT_EQ(shop.counted, 5430);
}

// The first shift's handover left 2 more in the drawer than its session
// expected; the second shift opens on that closing balance, so its own report
// (the drawer's transfer ceiling and balance) must not add the 2 again.
// A day opened on what its drawer was left with waits for a closure of the
// day the drawer was left on still being finalised: read before it
// committed, the opening carried what the closure took to the safe as well.
TEST_P(CashSessionsTest, ADayOpenedOnItsDrawerWaitsForTheClosureOfTheDayBefore) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs the closure alone";
  // A closed shift of the day before gives the opening an earlier day to look back to, and so a
  // closure it may have to wait for.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
              "opened_at, status, opening_float) VALUES ('sh-before', 'reg-1', '2025-02-28', 'u1', 'Ana', "
              "'2025-02-28T08:00:00.000Z', 'closed', 0)");
  });
  // This second connection plays the closure: it takes the advisory lock keyed by the day before
  // and holds it until its transaction ends. The key text must match the one the opening waits on,
  // or nothing would block.
  auto closure = db::PgConnection::connect(pg_url());
  closure->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('closure:2025-02-28')::bigint)");
  std::optional<cash::RegisterShift> opened;
  // No float is passed, so the opening has to work out what the drawer was left with, which is the
  // read that must not run early.
  std::thread till([&] { opened = open_day("reg-1", std::nullopt, kDay); });
  // The helper answers with text, empty once a waiter was seen. The result is kept and checked
  // only after the commit and the join, because leaving the function with a joinable std::thread
  // ends the process.
  const std::string waiting = test::wait_for_lock_waiters(pg_url(), 1);
  closure->batch("COMMIT");
  till.join();
  EXPECT_EQ(waiting, "");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->businessDate, kDay);
}

// Expected is 100 + 50 = 150 and Ana counts 152, so the handover carries 152 and Bob's session
// opens on it. The 2 belongs to the first shift as a handover adjustment.
TEST_P(CashSessionsTest, AShiftCountsTheHandoversMadeWhileItWasOpen) {
  const auto first = open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  sell(a, 50, "cash", first.id);
  end(a, 152.0, std::string("deux de plus"), true);
  const auto h = *cash::handover_pending_get(db(), "reg-1");
  const auto b = cash::handover_respond_tx(
      db(), {h.id, "reg-1", bob_, "Bob", "accept", std::nullopt, std::nullopt, new_id("sess"), now_timestamp_text()});
  ASSERT_TRUE(b.session);
  EXPECT_EQ(b.session->openingCash, 152);
  end(*b.session, 152.0);
  ASSERT_TRUE(cash::shift_close(db(), "reg-1", 152, std::string("deux de plus à la passation")));
  EXPECT_EQ(cash::cash_report_dispatch(db(), cash::shift_report_scope(first)).handoverAdjustment, 2);

  const auto second = open_day("reg-1", 152.0);
  const auto shift = cash::cash_report_dispatch(db(), cash::shift_report_scope(second));
  // The new float of 152 already includes the 2, so the second shift holds 152 and not 154. For
  // the day, 100 + 50 + 2 gives the same 152.
  EXPECT_EQ(shift.handoverAdjustment, 0);
  EXPECT_EQ(shift.custodyExpected, 152);
  EXPECT_EQ(cash::cash_report_dispatch(db(), cash::register_day_scope("reg-1", kDay)).custodyExpected, 152);
  auto c = start(ana_, "Ana");
  EXPECT_EQ(c.openingCash, 152);
  EXPECT_EQ(end(c, 152.0).variance, 0);
}

// The conditions are lifted one at a time: first the active session, then the open handover, then
// the sign of the amount, then the note for a difference. Each refusal leaves the shift open, so
// the next call reaches the next condition.
TEST_P(CashSessionsTest, ClosingTheShiftAgainstItsExpectedCash) {
  open_day();
  auto s = start(ana_, "Ana");
  EXPECT_EQ(error_of([&] { cash::shift_close(db(), "reg-1", 100, std::nullopt); }),
            "All active cashier sessions must be closed first");
  end(s, 100.0, std::nullopt, true);
  EXPECT_EQ(error_of([&] { cash::shift_close(db(), "reg-1", 100, std::nullopt); }),
            "Une passation de caisse doit être résolue avant de clôturer la journée");
  // Cancelling the handover straight in the table removes that obstacle without starting another
  // session, which would itself block the close.
  db().run([](db::Connection& c) { c.execute("UPDATE pending_handovers SET status = 'cancelled'"); });
  EXPECT_EQ(error_of([&] { cash::shift_close(db(), "reg-1", -0.01, std::nullopt); }),
            "Closing balance must be a non-negative number");
  // A note of blanks counts as no note. One cent of difference needs a note, while 100.004 against
  // 100 below is close enough to pass without one.
  EXPECT_EQ(error_of([&] { cash::shift_close(db(), "reg-1", 100.01, std::string("  ")); }),
            "A variance note is required when counted cash differs from expected cash");
  auto closed = cash::shift_close(db(), "reg-1", 100.004, std::nullopt);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, "closed");
  EXPECT_TRUE(closed->closedAt->ends_with("+00:00")) << *closed->closedAt;
  // Closing a register that has no open shift returns nothing and does not throw, even with an
  // amount far from the last one.
  EXPECT_EQ(cash::shift_close(db(), "reg-1", 1, std::nullopt), std::nullopt);
}

// The notes written when a drawer is counted, handed over or closed are kept
// for good beside its figures: bounded as every other text of the drawer.
TEST_P(CashSessionsTest, TheNotesOfADrawersCloseAreBounded) {
  // The two lengths sit on either side of the limit: 500 is accepted, 501 refused. With a plain
  // ASCII letter, bytes and characters come to the same number.
  const std::string too_long(501, 'n'), longest(500, 'n');
  const std::string refused(kNameTooLong);
  open_day();
  auto a = start(ana_, "Ana");
  // The refused note must not leave half an end behind: the session is still active, so the same
  // cashier can end it again with a valid call.
  EXPECT_EQ(error_of([&] { end(a, 100.0, too_long); }), refused);
  EXPECT_EQ(cash::load_work_session(db(), a.id)->status, "active");
  end(a, 100.0, std::nullopt, true);
  auto h = *cash::handover_pending_get(db(), "reg-1");
  EXPECT_EQ(error_of([&] {
              cash::handover_respond_tx(db(), {h.id, "reg-1", bob_, "Bob", "refuse", std::nullopt, too_long,
                                               new_id("sess"), now_timestamp_text()});
            }),
            refused);
  EXPECT_EQ(cash::handover_pending_get(db(), "reg-1")->status, "pending");
  auto b = *cash::handover_respond_tx(db(), {h.id, "reg-1", bob_, "Bob", "accept", std::nullopt, std::nullopt,
                                             new_id("sess"), now_timestamp_text()})
                .session;
  end(b, 90.0, longest);  // counted short: in counting
  EXPECT_EQ(error_of([&] { cash::session_manager_count_tx(db(), b.id, 90, too_long, "m", "t"); }), refused);
  EXPECT_FALSE(cash::load_work_session(db(), b.id)->note == too_long);
  cash::session_manager_count_tx(db(), b.id, 90, "vu", "m", "t");
  // The overlong note is refused with the shift still open, and the same amount then closes it
  // with a note of exactly 500 characters.
  EXPECT_EQ(error_of([&] { cash::shift_close(db(), "reg-1", 80, too_long); }), refused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE status = 'open'"), 1);
  EXPECT_TRUE(cash::shift_close(db(), "reg-1", 80, longest));
}

// A session opens on the cash the drawer holds, not on a figure from its cashier: 100 from the
// float for Ana, then 130 for Bob once her cash sale of 30 is in. Her card sale of 12 plays no
// part.
TEST_P(CashSessionsTest, StartingTakesTheCustodyCashAndRespectsTheMode) {
  open_day();
  auto a = start(ana_, "Ana");
  EXPECT_EQ(a.openingCash, 100);
  // Starting again as the same cashier on the same register and day gives back the running
  // session, so a repeated request does no harm.
  EXPECT_EQ(start(ana_, "Ana").id, a.id);
  EXPECT_EQ(error_of([&] { start(bob_, "Bob"); }),
            "Cette caisse est déjà utilisée par Ana. Son tiroir doit être compté avant d'ouvrir une autre session.");
  sell(a, 30);
  sell(a, 12, "card");
  // In light mode the same start that was refused above takes the register over: it ends Ana's
  // session, records Bob as the one who closed it, and opens his.
  set_mode("\"light\"");
  auto b = start(bob_, "Bob");
  EXPECT_EQ(b.openingCash, 130);
  auto old = *cash::load_work_session(db(), a.id);
  EXPECT_EQ(old.status, "completed");
  EXPECT_EQ(old.closedByUserId, bob_);
  EXPECT_EQ(old.expectedCash, 130);
}

TEST_P(CashSessionsTest, AnOpenHandoverRollsTheTakeOverBack) {
  open_day();
  open_day("reg-2");
  auto a = start(ana_, "Ana", "reg-2");
  // A handover of reg-2 left open by an earlier session.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO pending_handovers (id, from_session_id, register_id, business_date, created_at, created_by, "
              "from_user_name, offered_amount, status) VALUES ('h-old', 'sess-old', 'reg-2', '2025-03-01', 'x', 'u', "
              "'U', 5, 'pending')");
  });
  set_mode("off");
  // The take-over and the refusal belong to one transaction. If the end of Ana's session were kept
  // when the start fails, the register would be left with no active session, so hers must still be
  // active afterwards.
  EXPECT_EQ(error_of([&] { start(bob_, "Bob", "reg-2"); }),
            "Une passation de caisse doit être traitée avant d'ouvrir une session");
  EXPECT_EQ(cash::load_work_session(db(), a.id)->status, "active");
}

TEST_P(CashSessionsTest, EndingCountsLocksAndHandsOver) {
  open_day();
  auto s = start(ana_, "Ana");
  EXPECT_EQ(error_of([&] { end(s, -0.01); }), "Le comptage doit être un montant positif valide");
  // The expected cash is 100 and no note explains the extra cent, so the session keeps the count
  // and stays active. This is the counting state, in which sales are refused.
  auto counting = end(s, 100.01);
  EXPECT_EQ(counting.status, "active");
  EXPECT_EQ(counting.actualCash, 100.01);
  EXPECT_EQ(error_of([&] { sell(s, 1); }), "kr:session.counting");
  // 100.015 is half a cent from the stored 100.01, which makes it a different count, and the
  // cashier may not replace the first one.
  EXPECT_EQ(error_of([&] { end(s, 100.015); }),
            "Le comptage est deja verrouille; seul un responsable peut le corriger");
  // An end without a count finishes on the stored one: the note was all that was missing, and
  // 100.01 stays as counted.
  auto done = end(s, std::nullopt, std::string("un centime"));
  EXPECT_EQ(done.status, "completed");
  EXPECT_EQ(done.actualCash, 100.01);
  EXPECT_EQ(end(s, 100.01).status, "completed");  // repeated: unchanged

  // Ana's session is completed, so the register is free and Bob can start without any take-over.
  auto b = start(bob_, "Bob");
  auto first = end(b, 50.0 + 0.0, std::nullopt, false);
  (void)first;
}

// An end that reaches a session someone else already ended (its cashier on
// another till, a manager's count, a take-over) answers it only when it is
// that end sent again: a count the session does not hold is refused in words
// and nothing changes, where it used to be answered as done and dropped.
TEST_P(CashSessionsTest, AnEndAfterAnotherEndKeepsNoCountUnsaid) {
  // The ended function runs one setup and returns the session as its cashier still knows it, so
  // each case sends its end with out-of-date knowledge, as a second till would.
  struct Case {
    const char* what;
    std::function<WorkSession(const std::string& reg)> ended;  // the session, ended by someone else
    std::optional<double> sent;
    const char* refusal;  // empty: answered with the stored session
  };
  // The session expects 100 + 50 = 150 and the manager records 140, so a cashier who then sends
  // 150 has the expected figure and is still refused.
  const auto counted_by_manager = [&](const std::string& reg) {
    open_day(reg);
    auto s = start(ana_, "Ana", reg);
    sell(s, 50);
    cash::session_manager_count_tx(db(), s.id, 140, "compté au bureau", "mgr", now_timestamp_text());
    return s;
  };
  // Bob's start in light mode ends Ana's session without a count. The mode is then set back to
  // full, so that her late end does not run under the light one.
  const auto taken_over = [&](const std::string& reg) {
    set_mode("\"light\"");
    open_day(reg);
    auto s = start(ana_, "Ana", reg);
    sell(s, 50);
    start(bob_, "Bob", reg);
    set_mode("\"full\"");
    return s;
  };
  const std::vector<Case> cases = {
      {"a manager's count, then the cashier's other count", counted_by_manager, 150.0,
       "Le comptage est deja verrouille; seul un responsable peut le corriger"},
      {"a manager's count, then the same count", counted_by_manager, 140.004, ""},
      {"a manager's count, then an end without a count", counted_by_manager, std::nullopt, ""},
      {"a take-over, then the cashier's count", taken_over, 150.0,
       "Cette session est déjà terminée sans comptage : seul un responsable peut encore compter ce tiroir"},
      {"a take-over, then an end without a count", taken_over, std::nullopt, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new register, since the shifts and sessions of the earlier ones remain on
    // theirs.
    const std::string reg = "reg-again-" + std::to_string(++n);
    const WorkSession s = c.ended(reg);
    const WorkSession before = *cash::load_work_session(db(), s.id);
    // The first character decides: an empty refusal has only the terminator, which is false, so
    // that case expects an answer.
    if (*c.refusal) {
      // A note and a handover are sent along on purpose. The comparison below then shows that
      // neither of them reaches a session that was already ended, nor opens a handover on its
      // register.
      EXPECT_EQ(error_of([&] { end(s, c.sent, std::string("mon comptage"), true); }), c.refusal);
    } else {
      const WorkSession answered = end(s, c.sent, std::string("mon comptage"), true);
      EXPECT_EQ(answered.actualCash, before.actualCash);
      EXPECT_EQ(answered.status, "completed");
    }
    const WorkSession after = *cash::load_work_session(db(), s.id);
    EXPECT_EQ(after.actualCash, before.actualCash);
    EXPECT_EQ(after.note, before.note);
    EXPECT_EQ(after.closedByUserId, before.closedByUserId);
    EXPECT_FALSE(cash::handover_pending_get(db(), reg));
  }
}

TEST_P(CashSessionsTest, CountLockAtTheHalfCentThreshold) {
  open_day("reg-1", 50.0);
  auto s = start(ana_, "Ana");
  // Writing the count directly gives a session that is active with a locked count, the state an
  // earlier unexplained count leaves behind.
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE work_sessions SET actual_cash = 49 WHERE id = {p1}"), {s.id});
  });
  // The recorded 49 stays; 49.004 is the same count.
  auto kept = end(s, 49.004, std::string("manque"));
  EXPECT_EQ(kept.actualCash, 49);
  EXPECT_EQ(kept.status, "completed");
  open_day("reg-2", 50.0);
  auto t = start(bob_, "Bob", "reg-2");
  db().run([&](db::Connection& c) { c.execute(c.render("UPDATE work_sessions SET actual_cash = 50 WHERE id = {p1}"), {t.id}); });
  // Together with 49.004 above, this fixes the limit: 0.004 away is the same count, 0.005 away is
  // a different one.
  EXPECT_EQ(error_of([&] { end(t, 50.005); }), "Le comptage est deja verrouille; seul un responsable peut le corriger");
}

TEST_P(CashSessionsTest, HandoverAcceptedRecountedOrSentToTheManager) {
  open_day();
  auto a = start(ana_, "Ana");
  auto ended = end(a, 100.0, std::nullopt, true);
  EXPECT_EQ(ended.handoverAmount, 100);
  // The start inside the lambda is what throws, so the end around it is never reached. While the
  // handover is open, Bob can get the drawer only by answering it.
  EXPECT_EQ(error_of([&] { end(start(bob_, "Bob"), 1.0); }),
            "Une passation de caisse doit être traitée avant d'ouvrir une session");
  auto h = *cash::handover_pending_get(db(), "reg-1");
  EXPECT_EQ(h.offeredAmount, 100);
  EXPECT_EQ(cash::handover_pending_list(db(), kDay).size(), 1u);

  // The lambda holds h by reference, so assigning the second handover to h further down makes the
  // same helper answer that one.
  auto answer = [&](const std::string& user, const std::string& name, const std::string& decision,
                    std::optional<double> amount = {}, std::optional<std::string> note = {}) {
    return cash::handover_respond_tx(db(), {h.id, "reg-1", user, name, decision, amount, note, new_id("sess"),
                                            now_timestamp_text()});
  };
  // Decisions are matched by exact case, a refusal needs a note that is not blank, and an amount
  // is checked even where accepting does not need one. The cashier who hands over cannot be the
  // one who accepts.
  struct Refusal {
    std::string user, decision;
    std::optional<double> amount;
    std::optional<std::string> note;
    const char* text;
  } refusals[] = {
      {bob_, "Accept", {}, {}, "Décision de passation invalide"},
      {bob_, "refuse", {}, std::string("  "), "Expliquez le refus pour le responsable"},
      {bob_, "recount", {}, {}, "Saisissez le montant recompté"},
      {bob_, "accept", -1.0, {}, "Le recomptage doit être un montant positif valide"},
      {ana_, "accept", {}, {}, "La passation doit être acceptée par un autre caissier"},
  };
  // None of these answers may change the handover, because the recount that follows needs it still
  // pending.
  for (const auto& r : refusals) EXPECT_EQ(error_of([&] { answer(r.user, "X", r.decision, r.amount, r.note); }), r.text);

  // 100.004 agrees with the offered 100 and is accepted, and Bob's session opens on the offered
  // amount, not on the recounted one.
  auto ok = answer(bob_, "Bob", "recount", 100.004);
  EXPECT_EQ(ok.handover.status, "accepted");
  EXPECT_FALSE(ok.requires_manager);
  ASSERT_TRUE(ok.session);
  EXPECT_EQ(ok.session->openingCash, 100);
  // The two sessions point at each other, so the drawer can be followed from either side. Both
  // links come from the one accepted answer.
  EXPECT_EQ(ok.session->handedOverFromSessionId, a.id);
  EXPECT_EQ(cash::load_work_session(db(), a.id)->handedOverToSessionId, ok.session->id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'handover' AND amount = 100 AND "
                  "note = 'kr:note.handover {\"from\":\"Ana\"}'"),
            1);
  // The repeated answer brings a newly made session id, yet returns the first session and adds no
  // second movement. A retry after a lost reply is therefore harmless.
  auto again = answer(bob_, "Bob", "accept");
  EXPECT_EQ(again.session->id, ok.session->id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'handover'"), 1);

  // The next drawer: a recount half a cent away goes to a manager.
  auto b = *ok.session;
  end(b, 100.0, std::nullopt, true);
  auto h2 = *cash::handover_pending_get(db(), "reg-1");
  h = h2;
  auto disputed = answer(ana_, "Ana", "recount", 100.005);
  EXPECT_EQ(disputed.handover.status, "awaiting_manager");
  EXPECT_TRUE(disputed.requires_manager);
  // Once a manager is needed, the same cashier can no longer settle it by accepting: the answer
  // only repeats the waiting state.
  EXPECT_EQ(answer(ana_, "Ana", "accept").handover.status, "awaiting_manager");
  // The changed id belongs to neither cashier, so this is a third person stepping into a dispute
  // already held by Ana.
  EXPECT_EQ(error_of([&] { answer(bob_ + "x", "Zed", "accept"); }),
            "Cette passation est déjà contestée par un autre caissier");
}

TEST_P(CashSessionsTest, ManagerCount) {
  open_day();
  auto s = start(ana_, "Ana");
  EXPECT_EQ(error_of([&] { cash::session_manager_count_tx(db(), s.id, -0.5, "x", "m", "t"); }),
            "Le comptage doit etre un montant positif valide");
  EXPECT_EQ(error_of([&] { cash::session_manager_count_tx(db(), s.id, 100, " ", "m", "t"); }),
            "Expliquez le comptage effectue par le responsable");
  end(s, 50.0);  // in counting with 50
  // 50.004 agrees with the cashier's 50, which stays as stored, and the note is kept without its
  // surrounding blanks.
  auto done = cash::session_manager_count_tx(db(), s.id, 50.004, " vu ", "m", "t");
  EXPECT_EQ(done.actualCash, 50);
  EXPECT_EQ(done.note, "vu");
  EXPECT_EQ(done.status, "completed");
  // The limit for a manager is the same half cent: with 50 recorded, 50.005 is another count and
  // is refused, even though the session is already completed.
  EXPECT_EQ(error_of([&] { cash::session_manager_count_tx(db(), s.id, 50.005, "x", "m", "t2"); }),
            "Le comptage original est verrouille");
  EXPECT_EQ(error_of([&] { cash::session_manager_count_tx(db(), "none", 1, "x", "m", "t"); }), "Session introuvable");
}

// A manager confirming the count of a drawer its cashier handed over short
// leaves the handover as it was, before the next cashier takes the drawer
// and after: the shortage stays the first cashier's.
TEST_P(CashSessionsTest, AManagerCountKeepsTheHandover) {
  // Each pass has its own register, as the shift of the first one is still open when the second
  // begins.
  for (const bool after_accept : {false, true}) {
    SCOPED_TRACE(after_accept ? "recounted after the next cashier took the drawer" : "recounted before");
    const std::string reg = after_accept ? "reg-2" : "reg-1";
    open_day(reg, 100.0);
    auto a = start(ana_, "Ana", reg);
    end(a, 90.0, std::string("manque"), true);
    const auto h = *cash::handover_pending_get(db(), reg);
    const auto accept = [&] {
      return cash::handover_respond_tx(db(), {h.id, reg, bob_, "Bob", "accept", std::nullopt, std::nullopt,
                                              new_id("sess"), now_timestamp_text()});
    };
    // The outcome is kept outside the branches because the accept happens either before or after
    // the manager's count, and the checks at the end are shared.
    std::optional<cash::HandoverOutcome> taken;
    if (after_accept) taken = accept();
    // The custody figure is taken just before the manager's count and compared just after it, so
    // the count is the only thing that could have moved it.
    const double custody = cash::cash_report_dispatch(db(), cash::register_day_scope(reg, kDay)).custodyExpected;

    const auto counted = cash::session_manager_count_tx(db(), a.id, 90, "vu", "m", "t");
    EXPECT_EQ(counted.handoverAmount, 90);
    EXPECT_EQ(counted.actualCash, 90);
    EXPECT_EQ(counted.status, "completed");
    EXPECT_NEAR(cash::cash_report_dispatch(db(), cash::register_day_scope(reg, kDay)).custodyExpected, custody, 1e-9);
    if (!after_accept) taken = accept();
    ASSERT_TRUE(taken && taken->session);
    // Bob takes over the 90 that was handed to him, not the 100 Ana should have had, so her
    // shortage of 10 does not reach his opening.
    EXPECT_EQ(taken->session->openingCash, 90);
  }
}

TEST_P(CashSessionsTest, ReportFigures) {
  auto shift = open_day("reg-1", 150.0);
  // A register with no data gives a report of zeros without a count, and no error.
  auto empty = cash::cash_report_dispatch(db(), cash::register_day_scope("nowhere", kDay));
  EXPECT_EQ(empty.theoreticalExpected, 0);
  EXPECT_FALSE(empty.counted);
  auto s = start(ana_, "Ana");
  db().run([&](db::Connection& c) {
    // These movements are written without touching the session's totals, unlike a sale through
    // sell. That allows types and shift ids which a normal sale would not produce.
    auto mv = [&](const std::string& type, double amount, std::optional<std::string> shift_id) {
      cash::CashMovement m{new_id("cash"), type, amount, "t", "", ana_, "Ana", std::string("reg-1"), std::string(kDay),
                           s.id, shift_id, std::nullopt};
      cash::cash_movement_upsert(c, m);
    };
    mv("sale", 30, shift.id);
    mv("add", 20, std::nullopt);
    mv("remove", 5, shift.id);
    mv("return", 3, shift.id);
    mv("mystery", 7, shift.id);
    mv("add", 9, std::string("shift-other"));  // another shift: out of the shift scope
    // Brings the session in line with the movements inserted above, as the teardown check
    // requires: 30 + 20 - 5 - 3 + 9 adds 51 to the opening of 150. The unknown type adds nothing.
    c.execute("UPDATE work_sessions SET expected_cash = expected_cash + 30 + 20 - 5 - 3 + 9");
  });
  auto r = cash::cash_report_dispatch(db(), cash::shift_report_scope(shift));
  // 150 + 30 + 20 - 5 - 3 = 192. The deposit without a shift id is still counted for this shift,
  // the 9 of another shift is not, and the unknown type is listed without changing the cash.
  EXPECT_EQ(r.theoreticalExpected, 192);
  EXPECT_EQ(r.movementCount, 6);  // the float, four kinds and the unknown type
  // The session scope takes its movements whatever their shift, so the 9 is included: 30 + 20 - 5
  // - 3 + 9 = 51. The float belongs to the shift and shows as 0 here.
  auto w = cash::cash_report_dispatch(db(), cash::session_scope(s));
  EXPECT_EQ(w.openingFloat, 0);
  EXPECT_EQ(w.theoreticalExpected, 51);
  EXPECT_FALSE(w.counted);
  auto sum = cash::shift_cash_summary(db(), "reg-1", std::string(kDay));
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->expectedBalance, 192);
  EXPECT_EQ(cash::shift_cash_summary(db(), "reg-9", std::nullopt), std::nullopt);
}

TEST_P(CashSessionsTest, RefundOnAClosedDayChangesNothing) {
  open_day();
  auto s = start(ana_, "Ana");
  sell(s, 40);
  sales::Sale sale;
  sale.sessionId = s.id;
  sale.paymentMethod = "cash";
  // The row for the day may or may not exist by now, so it is inserted only if absent and then set
  // to closed in either case.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO business_days (business_date, state, opened_at) VALUES ('2025-03-01', 'open', 'x') "
              "ON CONFLICT (business_date) DO NOTHING");
    c.execute("UPDATE business_days SET state = 'closed' WHERE business_date = '2025-03-01'");
  });
  // With the day open, 10 would come off the expected 140. On a closed day the call returns
  // normally and the figure stays as it is.
  db().transact([&](db::Connection& c) { cash::session_totals_sub(c, sale, 10); });
  EXPECT_EQ(cash::load_work_session(db(), s.id)->expectedCash, 140);
  db().run([](db::Connection& c) { c.execute("UPDATE business_days SET state = 'open'"); });
}

// Every refusal of starting and ending a session, each on a register of its
// own: its text, and the sessions, handovers, shifts and drawer movements
// left as they were.
TEST_P(CashSessionsTest, StartAndEndRefusalsLeaveTheDrawersAsTheyWere) {
  const auto handover_waiting = [&](const std::string& reg) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO pending_handovers (id, from_session_id, register_id, business_date, created_at, "
                         "created_by, from_user_name, offered_amount, status) VALUES ({p1}, {p2}, {p3}, {p4}, "
                         "'x', 'u', 'U', 5, 'pending')"),
                {"h-" + reg, "sess-old-" + reg, reg, std::string(kDay)});
    });
  };
  const auto counted = [&](const WorkSession& s, double amount) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("UPDATE work_sessions SET actual_cash = {p1} WHERE id = {p2}"), {amount, s.id});
    });
  };
  // Takes the register apart from the session, so that a case can send an end from the wrong till.
  const auto end_on = [&](const WorkSession& s, const std::string& reg, std::optional<double> count, bool hands_over) {
    cash::session_end_tx(db(), {s.id, reg, count, std::nullopt, s.userId, hands_over, now_timestamp_text(),
                                new_id("handover")});
  };
  // A case works in two stages: arrange builds the valid state at once and hands back the call to
  // be refused. The tables can then be read between the two, and only the refused call is
  // measured.
  struct Case {
    const char* what;
    // Prepares its register and answers the refused call.
    std::function<std::function<void()>(const std::string& reg)> arrange;
    std::string refusal;
  };
  const std::string in_use =
      "Cette caisse est déjà utilisée par Ana. Son tiroir doit être compté avant d'ouvrir une autre session.";
  const std::vector<Case> cases = {
      {"starting on a register another cashier holds", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         start(ana_, "Ana", reg);
         // The register is copied into the returned call, because that call runs after arrange has
         // returned and its parameter may no longer be referred to. The session copies in the
         // cases below have the same reason.
         return [&, reg] { start(bob_, "Bob", reg); };
       }, in_use},
      {"starting over the own session of another day", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg, 100.0, "2025-02-28");
         start(ana_, "Ana", reg, "2025-02-28");
         return [&, reg] { start(ana_, "Ana", reg); };
       }, in_use},
      {"starting while a handover waits", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         handover_waiting(reg);
         return [&, reg] { start(bob_, "Bob", reg); };
       }, "Une passation de caisse doit être traitée avant d'ouvrir une session"},
      {"ending from another register", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         return [&, s] { end_on(s, "reg-elsewhere", 100.0, false); };
       }, "Cette session appartient à une autre caisse"},
      {"ending a session that does not exist", [&](const std::string& reg) -> std::function<void()> {
         WorkSession ghost;
         ghost.id = "sess-none";
         ghost.userId = ana_;
         return [&, ghost, reg] { end_on(ghost, reg, 100.0, false); };
       }, "Session not found"},
      {"handing over while a handover waits", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         handover_waiting(reg);
         return [&, s, reg] { end_on(s, reg, 100.0, true); };
       }, "Une passation est déjà en attente pour cette caisse"},
      {"handing over an uncounted drawer", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         return [&, s, reg] { end_on(s, reg, std::nullopt, true); };
       }, "Comptez le tiroir avant de le passer au caissier suivant"},
      {"a count below zero", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         return [&, s, reg] { end_on(s, reg, -1.0, false); };
       }, "Le comptage doit être un montant positif valide"},
      {"a count that is no number", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         return [&, s, reg] { end_on(s, reg, std::nan(""), false); };
       }, "Le comptage doit être un montant positif valide"},
      {"a second count apart from the first", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         counted(s, 50);
         return [&, s, reg] { end_on(s, reg, 60.0, false); };
       }, "Le comptage est deja verrouille; seul un responsable peut le corriger"},
      {"a session whose opening is unknown", [&](const std::string& reg) -> std::function<void()> {
         open_day(reg);
         const auto s = start(ana_, "Ana", reg);
         db().run([&](db::Connection& c) {
           c.execute(c.render("UPDATE work_sessions SET opening_cash = NULL WHERE id = {p1}"), {s.id});
         });
         return [&, s, reg] { end_on(s, reg, 10.0, false); };
       }, "L'ouverture de cette session historique n'est pas reconstructible; un responsable doit compter le tiroir"},
  };
  // Writes the four tables out as text for a plain comparison. Whole tables are read, so a change
  // on another case's register would show as well, and the order by id keeps two readings
  // comparable.
  const auto state = [&] {
    return db().run([](db::Connection& c) {
      std::string out;
      const auto rows = [&](const std::string& sql) {
        c.each(sql, {}, [&](const db::Row& r) {
          // The loop reads six columns, so each query below must select exactly six. NULL becomes
          // a dash, which keeps a missing end time or count apart from an empty text.
          for (int i = 0; i < 6; ++i) out += r.opt_text(i).value_or("-") + "|";
          out += "\n";
        });
      };
      rows("SELECT id, status, CAST(actual_cash AS TEXT), CAST(expected_cash AS TEXT), end_time, "
           "CAST(handover_amount AS TEXT) FROM work_sessions ORDER BY id");
      rows("SELECT id, status, register_id, CAST(offered_amount AS TEXT), from_session_id, business_date "
           "FROM pending_handovers ORDER BY id");
      rows("SELECT id, status, register_id, business_date, CAST(opening_float AS TEXT), closed_at FROM shifts ORDER BY id");
      rows("SELECT id, type, CAST(amount AS TEXT), register_id, session_id, business_date FROM cash_movements ORDER BY id");
      return out;
    });
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reg = "reg-case-" + std::to_string(++n);
    const auto refused = c.arrange(reg);
    // Read after the setup and right before the refused call; reading it earlier would count the
    // setup itself as a change.
    const std::string before = state();
    EXPECT_EQ(error_of(refused), c.refusal);
    EXPECT_EQ(state(), before);
  }
}

KR_BOTH_DIALECTS(CashSessionsTest);

// Two tills on one PostgreSQL database.
class CashRaceTest : public CashSessionsTest {};

TEST_P(CashRaceTest, TwoOpeningsOfOneRegisterMakeOneShift) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  // A DbState of its own with a separate connection stands for the second till. Two threads on one
  // connection would not be a race between database transactions.
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  // Both elements exist before the threads start and each thread writes only its own, so no lock
  // is needed and the joins make the values readable.
  std::vector<std::string> ids(2);
  std::thread t1([&] { ids[0] = cash::shift_ensure_active_db(db(), {"reg-1", ana_, 10.0, kDay}).id; });
  std::thread t2([&] { ids[1] = cash::shift_ensure_active_db(*other, {"reg-1", bob_, 10.0, kDay}).id; });
  t1.join();
  t2.join();
  // Different cashiers ask for the same opening, and the later one must receive the shift of the
  // first. A second float row would make a drawer of 10 count as 20.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'opening_float'"), 1);
}

TEST_P(CashRaceTest, TwoHandingOverEndsLeaveOneOpenHandover) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  open_day();
  auto a = start(ana_, "Ana");
  // A second active session of the register cannot exist; race two ends of
  // the same session instead, each asking for a handover.
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  std::string e1, e2;
  auto run = [&](db::DbState& d, std::string& err) {
    // An exception that leaves a thread's function ends the whole process, so the refusal is kept
    // as text and checked after the joins.
    try {
      cash::session_end_tx(d, {a.id, "reg-1", 100.0, std::nullopt, ana_, true, now_timestamp_text(), new_id("handover")});
    } catch (const Error& e) {
      err = e.what();
    }
  };
  std::thread t1([&] { run(db(), e1); });
  std::thread t2([&] { run(*other, e2); });
  t1.join();
  t2.join();
  // Neither end may fail: the one that comes second finds the session already ended with the same
  // count of 100 and is answered as a repeat. Its own handover id is never stored.
  EXPECT_EQ(e1 + e2, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_handovers"), 1);
}

// A customer paying their debt at the till while another till takes the
// register over: the payment waits for the take-over and goes into the
// drawer's new session. It used to wait only on the old session's row, find
// it ended and book the cash into no session, which the new cashier's count
// then showed as a surplus.
TEST_P(CashRaceTest, ACreditPaymentDuringATakeOverGoesIntoTheNewSession) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  open_day();
  auto a = start(ana_, "Ana");
  sell(a, 30);
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
  });
  // The other till's take-over, as session_start_tx writes it, not yet committed.
  auto other = db::PgConnection::connect(pg_url());
  // A third connection is needed to look on: the first is used by the paying thread and the second
  // is inside its open transaction.
  auto watcher = db::PgConnection::connect(pg_url());
  other->batch("BEGIN");
  // The register's lock is taken first and the session's row second. The payment has to queue on
  // the register, because waiting on the row alone would leave it holding the ended session.
  other->exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {std::string("reg-1")});
  other->exists("SELECT 1 FROM work_sessions WHERE id = $1 FOR UPDATE", {a.id});
  other->execute("UPDATE work_sessions SET status = 'completed', end_time = $1, closed_by_user_id = $2 WHERE id = $3",
                 {now_timestamp_text(), bob_, a.id});
  // Bob's row must satisfy the teardown check as well: an opening and expected cash of 130, which
  // is the float of 100 plus Ana's sale of 30, with no movements yet.
  other->execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                 "sales_total, expected_cash, opening_cash, status) VALUES ('sess-bob', $1, 'Bob', 'reg-1', $2, $3, "
                 "0, 130, 130, 'active')",
                 {bob_, std::string(kDay), now_timestamp_text()});
  std::atomic<bool> done{false};
  std::string refused;
  std::thread till([&] {
    try {
      contacts::CustomerCreditRequest r;
      r.contact_id = "c1";
      r.user_id = ana_;
      r.user_name = "Ana";
      r.register_id = "reg-1";
      r.business_date = kDay;
      r.amount = 40;
      r.movement_id = "cash-credit-lina";
      contacts::customer_credit_transaction(db(), r);
    } catch (const Error& e) {
      refused = e.what();
    }
    // Set after a refusal as well as after a success, so the polling loop ends early when the
    // payment did not wait at all.
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waiting = false;
  // Looks every 5 milliseconds until some other backend waits for a lock. If the payment finishes
  // first or the deadline passes, waiting stays false and the check below fails instead of
  // hanging.
  while (!done && !(waiting = watcher->exists("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                              "AND pid <> pg_backend_pid()")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting);
  // The commit has to come before the join, since the payment is waiting for the locks this
  // transaction holds and the join would otherwise never return.
  other->batch("COMMIT");
  till.join();
  ASSERT_EQ(refused, "");
  const auto booked = db().run([](db::Connection& c) {
    return c.one("SELECT session_id FROM cash_movements WHERE id = 'cash-credit-lina'", {},
                 [](const db::Row& r) { return r.opt_text(0); });
  });
  // The session id is read as optional, so cash booked into no session shows as an empty value and
  // not as an empty text.
  EXPECT_EQ(booked, std::optional<std::string>("sess-bob"));
  // 130 taken over plus the payment of 40: the new session's expected cash must move together with
  // the movement.
  EXPECT_EQ(cash::load_work_session(db(), "sess-bob")->expectedCash, 170);
}

TEST_P(CashRaceTest, StartAgainstAnswerOfTheSameRegister) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  open_day();
  auto a = start(ana_, "Ana");
  end(a, 100.0, std::nullopt, true);
  auto h = *cash::handover_pending_get(db(), "reg-1");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  std::string start_err, answer_err;
  // Bob starts a session on one connection while he accepts the handover on the other. Both calls
  // could give him an active session on reg-1, and only one may do so.
  std::thread t1([&] {
    try {
      WorkSession s{new_id("sess"), bob_, "Bob", "reg-1", kDay, now_timestamp_text()};
      s.status = "active";
      cash::session_start_tx(*other, s);
    } catch (const Error& e) {
      start_err = e.what();
    }
  });
  std::thread t2([&] {
    try {
      cash::handover_respond_tx(db(), {h.id, "reg-1", bob_, "Bob", "accept", std::nullopt, std::nullopt, new_id("sess"),
                                       now_timestamp_text()});
    } catch (const Error& e) {
      answer_err = e.what();
    }
  });
  t1.join();
  t2.join();
  // The answer has to succeed in either order, because a start that is refused leaves the handover
  // pending and untouched.
  EXPECT_EQ(answer_err, "");
  // Either the start came first and was refused for the open handover, or it
  // came second and found Bob's own session.
  EXPECT_TRUE(start_err.empty() || start_err == "Une passation de caisse doit être traitée avant d'ouvrir une session")
      << start_err;
  // When the start comes second, it returns the session the answer created, so there is still a
  // single active one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE status = 'active'"), 1);
}

// The derived suite needs its own instantiation, as googletest does not carry over that of the
// base fixture. It inherits the teardown check, so the invariants are also verified after each
// race.
KR_BOTH_DIALECTS(CashRaceTest);

}  // namespace
}  // namespace kr::test
