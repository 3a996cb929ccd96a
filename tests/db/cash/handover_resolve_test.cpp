// A manager's decision on a contested handover, on both dialects.
#include <gtest/gtest.h>

#include "db/cash/handover_resolve.h"
#include "db/cash/handovers.h"
#include "db/cash/work_session_store.h"
#include "db/util/bounds.h"
#include "tests/db/cash/cash_fixture.h"

namespace kr::test {
namespace {

// Takes a contested handover to a manager's decision and checks both the returned outcome and the
// rows left in the tables. contested() walks the steps in the order they need: open the day, start
// Ana's session, end it with a handover, then let Bob refuse it. decide() passes the manager's
// action to the resolve call. A refused decision must leave the handover pending and open no
// session, while an accepted amount opens Bob's session on that sum once, however often it is
// asked.
class HandoverResolveTest : public CashFixture {
 protected:
  // Ana hands over a drawer of 500 that Bob contests.
  cash::PendingHandover contested(bool contest = true) {
    open_day("reg-1", 500.0);
    auto a = start(ana_, "Ana");
    cash::session_end_tx(db(), {a.id, "reg-1", 500.0, std::nullopt, ana_, true, now_timestamp_text(),
                                new_id("handover")});
    auto h = *cash::handover_pending_get(db(), "reg-1");
    // Without the contest the handover is returned as Ana left it, a state that can be cancelled
    // but not resolved.
    if (!contest) return h;
    // Bob's refusal carries a note, so a test can tell a note the manager cleared from one that
    // was never written.
    return cash::handover_respond_tx(db(), {h.id, "reg-1", bob_, "Bob", "refuse", std::nullopt,
                                            std::string("il manque un billet"), new_id("sess"), now_timestamp_text()})
        .handover;
  }
  cash::HandoverOutcome decide(const std::string& id, const std::string& action, std::optional<double> amount,
                               std::optional<std::string> note = std::nullopt) {
    // Each call brings a fresh session id, so a repeated decision that answers with the first
    // session's id must have read it from the stored handover.
    return cash::handover_resolve_tx(db(), {id, "mgr", action, amount, note, new_id("sess"), now_timestamp_text()});
  }
};

TEST_P(HandoverResolveTest, BadDecisionsChangeNothing) {
  auto h = contested();
  // The first row pairs an unknown id with a capitalised action and expects the action's error:
  // actions are case-sensitive and checked before the handover is looked up. A cancel needs no
  // amount, so its row gets as far as the lookup.
  struct Case {
    std::string id, action;
    std::optional<double> amount;
    const char* error;
  } cases[] = {
      {"nowhere", "Resolve", 1.0, "Décision du responsable invalide"},
      {h.id, "resolve", std::nullopt, "Saisissez le montant retenu"},
      {h.id, "resolve", -0.01, "Le montant retenu doit être valide"},
      {h.id, "resolve", std::numeric_limits<double>::infinity(), "Le montant retenu doit être valide"},
      {"nowhere", "resolve", 1.0, "Passation introuvable"},
      {"nowhere", "cancel", std::nullopt, "Passation introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { decide(c.id, c.action, c.amount); }), c.error) << c.action;
  // The manager's note is kept with the handover for good: bounded.
  EXPECT_EQ(error_of([&] { decide(h.id, "resolve", 500.0, std::string(501, 'n')); }), kNameTooLong);
  // None of the refusals above may move the handover out of the manager's queue.
  EXPECT_EQ(cash::handover_pending_get(db(), "reg-1")->status, "awaiting_manager");

  // No incoming cashier to open the drawer for, then no open day for it:
  // refused, and no session is opened.
  db().run([](db::Connection& c) { c.execute("UPDATE pending_handovers SET claimed_by_user_id = NULL"); });
  EXPECT_EQ(error_of([&] { decide(h.id, "resolve", 500.0); }), "Aucun caissier entrant n'est associé à cette passation");
  // Bob is put back as the incoming cashier, which leaves the closed shift as the sole reason to
  // refuse.
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE pending_handovers SET claimed_by_user_id = {p1}"), {bob_});
    c.execute("UPDATE shifts SET status = 'closed'");
  });
  EXPECT_EQ(error_of([&] { decide(h.id, "resolve", 500.0); }), "La journée de cette passation n'est plus ouverte");
  // Ana's session has ended and Bob's must not have begun, so an active row here would come from a
  // refused decision.
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE status = 'active'"), 0);
  db().run([](db::Connection& c) { c.execute("UPDATE shifts SET status = 'open'"); });
}

TEST_P(HandoverResolveTest, ResolvingBelowTheOfferOpensTheSessionLower) {
  auto h = contested();
  // The manager keeps 490 of the 500 offered, so Bob must open on 490 and not on Ana's count.
  auto out = decide(h.id, "resolve", 490.0, "   ");
  EXPECT_FALSE(out.requires_manager);
  EXPECT_EQ(out.handover.status, "resolved");
  EXPECT_EQ(out.handover.managerResolutionAmount, 490);
  EXPECT_FALSE(out.handover.resolutionNote);  // blanks replace Bob's note with none
  ASSERT_TRUE(out.session);
  EXPECT_EQ(out.session->userId, bob_);
  EXPECT_EQ(out.session->openingCash, 490);
  EXPECT_EQ(out.session->expectedCash, 490);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_handovers WHERE resolution_note IS NULL"), 1);

  // Asked again: the same outcome, nothing more written.
  auto again = decide(h.id, "resolve", 300.0);
  EXPECT_EQ(again.session->id, out.session->id);
  // The repeat asked for 300. One row at 490 and one handover row in total show that the second
  // amount was neither posted nor put in place of the first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'handover' AND amount = 490"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'handover'"), 1);
  // A cancel of a final handover answers it unchanged.
  auto cancelled = decide(h.id, "cancel", std::nullopt);
  EXPECT_EQ(cancelled.handover.status, "resolved");
  // The cancel gives back no session, even though the earlier resolution opened one.
  EXPECT_FALSE(cancelled.session);
}

TEST_P(HandoverResolveTest, CancelAndTheStatesThatRefuseAResolution) {
  auto h = contested(false);
  // Bob has not answered yet, so there is no dispute to settle; the refusal leaves the handover in
  // place for the cancel that follows.
  EXPECT_EQ(error_of([&] { decide(h.id, "resolve", 500.0); }), "Cette passation n'attend pas de décision du responsable");
  auto out = decide(h.id, "cancel", std::nullopt, "erreur");
  EXPECT_EQ(out.handover.status, "cancelled");
  EXPECT_EQ(out.handover.resolutionNote, "erreur");
  // Neither Ana's session nor a new one may hold a handover amount after a cancel.
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE handover_amount IS NOT NULL"), 0);
  EXPECT_FALSE(cash::handover_pending_get(db(), "reg-1"));
}

TEST_P(HandoverResolveTest, AClosedShiftRefusesTheResolution) {
  auto h = contested();
  // Only the shift changes here: the handover still waits for the manager and still names Bob.
  db().run([](db::Connection& c) { c.execute("UPDATE shifts SET status = 'closed' WHERE register_id = 'reg-1'"); });
  EXPECT_EQ(error_of([&] { decide(h.id, "resolve", 500.0); }), "La journée de cette passation n'est plus ouverte");
  EXPECT_EQ(cash::handover_pending_get(db(), "reg-1")->status, "awaiting_manager");
  // Ana's session must not point to a successor, so no half of the handover stays written when the
  // shift check refuses it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE handed_over_to_session_id IS NOT NULL"), 0);
}

KR_BOTH_DIALECTS(HandoverResolveTest);

}  // namespace
}  // namespace kr::test
