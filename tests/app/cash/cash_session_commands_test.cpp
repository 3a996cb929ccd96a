// The cash session commands through the dispatcher, on a till bound to its
// register: replies, the caller's view and the refusals of bad input.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// The main test walks one day in order: shift, session, count, handover, the manager's count, then
// the close. Every step works on the state left by the one before, so moving a call changes what
// later calls find. Refused calls sit just before the accepted one, which also shows that a
// refusal leaves the session, handover or shift usable.
class CashSessionCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-03-01");
    mt_ = manager();
    ct_ = cashier();
    auto users = call("users_list", {{"authToken", mt_}}).json();
    // The commands below take user ids, which are found here by role; a user with any other role
    // than manager is taken as the cashier.
    for (const auto& u : users) {
      if (u["role"] == "manager") manager_id_ = u["id"];
      else cashier_id_ = u["id"];
    }
  }
  std::string mt_, ct_, manager_id_, cashier_id_;
};

TEST_F(CashSessionCommands, ADayAtTheTill) {
  // The request names another register, and the reply must carry the till's own. The id is
  // therefore read from the reply and used from here on.
  auto shift = ok("shift_ensure_active", {{"registerId", "elsewhere"}, {"userId", manager_id_}, {"userName", "ignored"},
                                          {"openingFloat", 100}, {"businessDate", "2025-03-01"}, {"authToken", ct_}});
  const std::string reg = shift["registerId"];
  EXPECT_NE(reg, "elsewhere");
  EXPECT_EQ(ok("shift_get_active", {{"registerId", nullptr}})["id"], shift["id"]);
  // The expected balance is for whoever may see the drawer's figures: a
  // cashier's blind count stays blind.
  EXPECT_EQ(err("shift_get_cash_summary", {{"registerId", reg}}),
            "invalid args `authToken` for command `shift_get_cash_summary`: command shift_get_cash_summary missing required key authToken");
  EXPECT_EQ(err("shift_get_cash_summary", {{"registerId", reg}, {"authToken", ct_}}), "Consultation de la caisse refusée");
  auto summary = ok("shift_get_cash_summary", {{"registerId", reg}, {"authToken", mt_}});
  EXPECT_EQ(summary["openingFloat"], 100);
  // Nothing has been sold or moved yet, so the expected balance is just the float of 100.
  EXPECT_EQ(summary["expectedBalance"], 100);
  // Another register's drawer is the day's treasury, not one's own.
  EXPECT_TRUE(call("shift_get_cash_summary", {{"registerId", "reg-other"}, {"authToken", mt_}}).ok);
  ASSERT_TRUE(call("users_update", {{"id", cashier_id_}, {"patch", {{"permissions", {{"canViewOwnExpectedCash", true}}}}},
                                    {"authToken", mt_}})
                  .ok);
  // A new sign-in follows the permission change, and its token is the one used to test the new
  // right.
  const std::string own = cashier();
  EXPECT_EQ(ok("shift_get_cash_summary", {{"registerId", reg}, {"authToken", own}})["expectedBalance"], 100);
  // The permission opens the cashier's own drawer only; the manager was allowed to read this same
  // register above.
  EXPECT_EQ(err("shift_get_cash_summary", {{"registerId", "reg-other"}, {"authToken", own}}),
            "Une caisse ne peut consulter que son propre tiroir");
  // The right is withdrawn again because the session checks below expect the variance to be
  // hidden.
  ASSERT_TRUE(call("users_update", {{"id", cashier_id_}, {"patch", {{"permissions", {{"canViewOwnExpectedCash", false}}}}},
                                    {"authToken", mt_}})
                  .ok);
  ct_ = cashier();

  // The cashier sees the count of the own session, not the variance.
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", ct_}});
  // The request gives no opening amount: the session takes over the shift's float of 100.
  EXPECT_EQ(s["openingCash"], 100);
  EXPECT_EQ(ok("session_get_active", {{"registerId", "x"}, {"authToken", ct_}})["id"], s["id"]);
  // One cent below zero is enough to be refused, and the session stays open for the real count
  // that follows.
  EXPECT_EQ(err("session_end", {{"sessionId", s["id"]}, {"actualCash", -0.01}, {"authToken", ct_}}),
            "Le comptage doit être un montant positif valide");
  // handsOver offers the counted 100 to the next person, which creates the pending handover read
  // below.
  auto ended = ok("session_end", {{"sessionId", s["id"]}, {"actualCash", 100}, {"handsOver", true}, {"authToken", ct_}});
  EXPECT_EQ(ended["status"], "completed");
  EXPECT_EQ(ended["actualCash"], 100);
  // Counted and expected are both 100, so the variance would be 0. Null, not 0, shows that it is
  // masked.
  EXPECT_TRUE(ended["variance"].is_null());
  EXPECT_EQ(err("session_list_by_date", {{"businessDate", "2025-03-01"}, {"authToken", ct_}}),
            "Accès à la trésorerie du jour refusé");
  EXPECT_EQ(ok("session_list_by_date", {{"businessDate", "2025-03-01"}, {"authToken", mt_}}).size(), 1u);

  auto pending = ok("handover_get_pending", {{"authToken", ct_}});
  EXPECT_EQ(pending["offeredAmount"], 100);
  EXPECT_EQ(ok("handover_list_pending", {{"businessDate", "2025-03-01"}, {"authToken", mt_}}).size(), 1u);
  const std::string hid = pending["id"];
  // The person who offered the drawer cannot also accept it. The handover stays pending, so the
  // manager can accept it next.
  EXPECT_EQ(err("handover_respond", {{"handoverId", hid}, {"decision", "accept"}, {"authToken", ct_}}),
            "La passation doit être acceptée par un autre caissier");
  auto reply = ok("handover_respond", {{"handoverId", hid}, {"decision", "accept"}, {"authToken", mt_}});
  EXPECT_EQ(reply["handover"]["status"], "accepted");
  EXPECT_EQ(reply["requiresManager"], false);
  // Accepting opens a new session whose opening cash is the amount offered.
  EXPECT_EQ(reply["session"]["openingCash"], 100);
  const std::string next = reply["session"]["id"];

  EXPECT_EQ(err("session_manager_count", {{"sessionId", next}, {"actualCash", 1}, {"note", "x"}, {"authToken", ct_}}),
            "Seul un responsable peut compter le tiroir d'un autre caissier");
  // The comparison is exact: this command writes "etre" without the accent, unlike the similar
  // text from session_end.
  EXPECT_EQ(err("session_manager_count", {{"sessionId", next}, {"actualCash", -0.5}, {"note", "x"}, {"authToken", mt_}}),
            "Le comptage doit etre un montant positif valide");
  auto counted = ok("session_manager_count", {{"sessionId", next}, {"actualCash", 100}, {"note", "ok"}, {"authToken", mt_}});
  EXPECT_EQ(counted["status"], "completed");

  EXPECT_EQ(err("shift_close_active", {{"registerId", "x"}, {"closingBalance", 100}, {"authToken", ct_}}),
            "La clôture de caisse (Z) n'est pas autorisée");
  // The manager passes the permission check, so this refusal comes from the amount alone and the
  // shift stays open.
  EXPECT_EQ(err("shift_close_active", {{"registerId", "x"}, {"closingBalance", -0.01}, {"authToken", mt_}}),
            "Closing balance must be a non-negative number");
  auto closed = ok("shift_close_active", {{"registerId", "x"}, {"closingBalance", 100}, {"authToken", mt_}});
  EXPECT_EQ(closed["status"], "closed");
  // Closing again when no shift is active succeeds with null instead of failing, and the summary
  // then has nothing to report either.
  EXPECT_TRUE(ok("shift_close_active", {{"registerId", "x"}, {"closingBalance", 100}, {"authToken", mt_}}).is_null());
  EXPECT_TRUE(ok("shift_get_cash_summary", {{"registerId", reg}, {"authToken", mt_}}).is_null());
}

// The manager owns the session here, so the cashier's session_end is refused over ownership. An
// unknown session or handover gets its own "introuvable" message instead.
TEST_F(CashSessionCommands, AnotherCashiersSessionIsMasked) {
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id_}, {"userName", "M"}, {"businessDate", "2025-03-01"},
                             {"authToken", mt_}});
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  EXPECT_EQ(err("session_end", {{"sessionId", s["id"]}, {"authToken", ct_}}),
            "Un caissier ne peut compter que son propre tiroir");
  EXPECT_EQ(err("session_end", {{"sessionId", "none"}, {"authToken", ct_}}), "Session introuvable");
  EXPECT_EQ(err("handover_respond", {{"handoverId", "none"}, {"decision", "accept"}, {"authToken", ct_}}),
            "Passation introuvable");
}

}  // namespace
}  // namespace kr::test
