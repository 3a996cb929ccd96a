// Manual cash and the movement list through the dispatcher, on a till bound to
// its register: who may do what, what the caller sees.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Each test signs requests with the token of a manager or a cashier and compares the reply, or the
// exact refusal text, with what that role may see or do. A test opens the day's shift first and
// then a cashier session, because a movement needs a session of the caller's own. GoogleTest
// builds a fresh fixture object for each test, so tokens and ids are set again every time.
class CashOperationCommands : public TillsFixture {
 protected:
  // The clock is set to the day the tests pass as businessDate, before either sign-in.
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-03-01");
    mt_ = manager();
    ct_ = cashier();
    // The ids are looked up by role, to compare with the user ids in replies. Any user who is not
    // a manager goes into cashier_id_, so with several of them the last one listed would win.
    for (const auto& u : call("users_list", {{"authToken", mt_}}).json()) {
      if (u["role"] == "manager") manager_id_ = u["id"];
      else cashier_id_ = u["id"];
    }
  }
  // The timestamp and both user fields are deliberately false, so a reply that echoed them would
  // show. The id is the same on every call: two movements built with equal type and amount count
  // as one request sent twice.
  json movement(const std::string& type, double amount) {
    return {{"id", "x"},          {"type", type},        {"amount", amount}, {"timestamp", "x"},
            {"note", "monnaie"},   {"userId", "forged"},  {"userName", "forged"}};
  }
  std::string mt_, ct_, manager_id_, cashier_id_;
};

TEST_F(CashOperationCommands, ManualCashAndWhoSeesIt) {
  // The opening float of 100 is itself booked as a movement and is counted in the manager's list
  // at the end.
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id_}, {"userName", "x"},
                             {"openingFloat", 100}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  // A manager without a session of their own cannot move the drawer.
  EXPECT_EQ(err("cash_create", {{"movement", movement("add", 20)}, {"authToken", mt_}}), "kr:session.required");
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", ct_}});

  // The payload says "forged", yet the stored user must be the one behind the token, and the
  // session the one just started.
  auto added = ok("cash_create", {{"movement", movement("add", 20)}, {"authToken", ct_}});
  EXPECT_EQ(added["userId"], cashier_id_);
  EXPECT_NE(added["userName"], "forged");
  EXPECT_EQ(added["sessionId"], s["id"]);
  EXPECT_EQ(added["businessDate"], "2025-03-01");
  // The caller's id is kept: sent again after a lost reply, the movement is
  // answered as stored and booked once; a blank id gets one of the core's.
  EXPECT_EQ(added["id"], "x");
  EXPECT_EQ(added["note"], "monnaie");
  // The whole reply is compared, so a replay must return the stored values, timestamp included,
  // rather than newly made ones.
  EXPECT_EQ(ok("cash_create", {{"movement", movement("add", 20)}, {"authToken", ct_}}), added);
  // The same id with 21 instead of 20 is a conflict, not a replay, and is refused rather than
  // overwriting the first movement.
  EXPECT_EQ(err("cash_create", {{"movement", movement("add", 21)}, {"authToken", ct_}}),
            "Cet identifiant de mouvement est déjà utilisé");
  // Only the id differs from the first movement, so equal content under a new id must be booked
  // separately.
  json fresh = movement("add", 20);
  fresh["id"] = " ";
  auto other = ok("cash_create", {{"movement", fresh}, {"authToken", ct_}});
  // Searching backwards from position 0 can match only at the start, which makes this a "begins
  // with" test.
  EXPECT_EQ(other["id"].get<std::string>().rfind("cash-", 0), 0u);
  // Three calls with an amount of 20 were accepted: the first, its replay and the blank id. The
  // replay adds no row, which leaves 2.
  EXPECT_EQ(db_->run([](db::Connection& c) {
              return c.one("SELECT COUNT(*) FROM cash_movements WHERE type = 'add' AND amount = 20", {},
                           [](const db::Row& r) { return r.i64(0); });
            }),
            2);

  // token_of chooses the signer: "cashier" gives ct_, any other text the manager's token. The
  // error must match to the letter.
  struct Case {
    json movement;
    const char* token_of;
    const char* error;
  } cases[] = {
      {movement("sale", 5), "cashier", "Type de mouvement manuel interdit"},
      {movement("remove", 5), "cashier", "Opération de caisse refusée"},  // no canPerformCashOut
      {movement("add", 0), "cashier", "Cash movement amount must be positive"},
  };
  // These movements all reuse the id "x", which is already stored. Getting the type, permission or
  // amount error instead of the duplicate-id one shows that those checks answer first.
  for (const auto& c : cases) {
    EXPECT_EQ(err("cash_create", {{"movement", c.movement}, {"authToken", std::string(c.token_of) == "cashier" ? ct_ : mt_}}),
              c.error);
  }
  EXPECT_FALSE(call("cash_create", {{"movement", movement("add", 1)}, {"authToken", "nope"}}).ok);

  // The cashier sees only their own movements at this register, the amounts
  // of sales hidden without canViewOwnSessionSales.
  const std::string reg = added["registerId"];
  // The three sales differ only in their register: this one, another one and none. They are
  // written straight to the table because cash_create refuses the type "sale".
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id) VALUES "
       "('s1', 'sale', 12, '2025-03-01T10:00:00', '', '" + cashier_id_ + "', 'C', '" + reg + "'), "
       "('s2', 'sale', 12, '2025-03-01T10:00:00', '', '" + cashier_id_ + "', 'C', 'other-register'), "
       "('s3', 'sale', 12, '2025-03-01T10:00:00', '', '" + cashier_id_ + "', 'C', NULL)");
  // The three rows are the two additions of 20 and s1; s2 and s3 belong to the same cashier but
  // not to this register.
  auto own = ok("cash_list", {{"authToken", ct_}});
  ASSERT_EQ(own.size(), 3u);
  for (const auto& m : own) {
    // The sale was stored as 12. Its row stays in the list and only the amount is replaced by 0.
    if (m["id"] == "s1") EXPECT_EQ(m["amount"], 0);
    else EXPECT_EQ(m["amount"], 20);
  }
  // The manager sees every movement, the opening float too.
  EXPECT_EQ(ok("cash_list", {{"authToken", mt_}}).size(), 6u);
}

// Pay is the manager's: to a reader of the whole drawer who is no manager, a
// salary or an advance paid from it is a pay-out among the others, its amount
// kept, without the person, the pay label or the note (as GET /cash shows it).
TEST_F(CashOperationCommands, DrawerPayShowsAsAPayOutToTheDaysTreasuryReader) {
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id_}, {"userName", "x"},
                             {"openingFloat", 100}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", ct_}});
  const std::string reg = s["registerId"];
  // The row is booked under the manager's id, so the cashier cannot see it as a movement of their
  // own, only through the day treasury permission granted next.
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
       "business_date, session_id, source_id) VALUES ('cash-expense-staffpay-1', 'remove', 12.34, "
       "'2025-03-01T10:00:00', 'Dépense · Salaires — Avance · Mona-Employee · NOTE-AVANCE', '" + manager_id_ +
       "', 'Admin', '" + reg + "', '2025-03-01', '" + s["id"].get<std::string>() + "', 'expense-staffpay-1')");
  // This replaces the whole permission set of the cashier role, and runs before the cashier signs
  // in again below.
  exec("UPDATE users SET permissions = '{\"canViewDayTreasury\":true}' WHERE role = 'cashier'");
  // Returns the pay-out's note with the raw reply, so callers can check the one field and also
  // search everything that was sent.
  const auto note_of = [&](const std::string& token) {
    const CallResult r = call("cash_list", {{"authToken", token}});
    EXPECT_TRUE(r.ok) << r.body;
    for (const auto& m : json::parse(r.body))
      if (m["id"] == "cash-expense-staffpay-1") {
        EXPECT_EQ(m["amount"], 12.34);
        return std::make_pair(m["note"].get<std::string>(), r.body);
      }
    // If the row is missing, "none" makes the note comparisons fail. The explicit std::string
    // keeps both returns the same type, which the lambda's deduced return type requires.
    return std::make_pair(std::string("none"), r.body);
  };
  const auto [hidden, body] = note_of(cashier());
  EXPECT_EQ(hidden, "Dépense");
  // The search covers the full body, so a name or label leaking through any other field or row
  // fails too.
  for (const char* mark : {"Mona-Employee", "NOTE-AVANCE", "Salaires", "Avance"})
    EXPECT_EQ(body.find(mark), std::string::npos) << mark;
  EXPECT_EQ(note_of(mt_).first, "Dépense · Salaires — Avance · Mona-Employee · NOTE-AVANCE");
}

TEST_F(CashOperationCommands, TransfersAndLocationsAreTheManagers) {
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id_}, {"userName", "x"},
                             {"openingFloat", 100}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", ct_}});
  const std::string reg = s["registerId"];
  // Actor and time are false on purpose; the posted transfer must carry the manager's id and
  // another time.
  auto transfer = [&](const std::string& id, const std::string& from, const std::string& to, double amount) {
    return json{{"id", id},           {"fromLocation", from}, {"toLocation", to},   {"amount", amount},
                {"actorId", "forged"}, {"actorName", "forged"}, {"occurredAt", "x"}, {"note", ""}};
  };
  EXPECT_EQ(err("cash_transfer_create", {{"transfer", transfer("t1", reg, "safe-main", 30)}, {"authToken", ct_}}),
            "Seul un responsable peut transférer la trésorerie");
  EXPECT_EQ(err("cash_transfer_create", {{"transfer", transfer("t1", reg, reg, 30)}, {"authToken", mt_}}),
            "Le départ et la destination doivent être différents");
  // The id "t1" was used in both refused attempts and is still free here: a refusal does not
  // reserve it.
  auto posted = ok("cash_transfer_create", {{"transfer", transfer("t1", reg, "safe-main", 30)}, {"authToken", mt_}});
  EXPECT_EQ(posted["actorId"], manager_id_);
  EXPECT_NE(posted["occurredAt"], "x");
  EXPECT_TRUE(posted["closureId"].is_null());

  EXPECT_EQ(err("cash_transfers_list", {{"authToken", ct_}}), "Accès aux transferts de trésorerie refusé");
  EXPECT_EQ(err("cash_locations_list", {{"authToken", ct_}}), "Accès aux lieux de trésorerie refusé");
  EXPECT_EQ(ok("cash_transfers_list", {{"authToken", mt_}}).size(), 1u);
  auto locations = ok("cash_locations_list", {{"authToken", mt_}});
  // The drawer opened with 100 and gave 30 to the safe, which leaves 70 and 30.
  for (const auto& l : locations) {
    if (l["id"] == reg) EXPECT_EQ(l["balance"], 70);
    if (l["id"] == "safe-main") EXPECT_EQ(l["balance"], 30);
  }
  EXPECT_EQ(locations.back()["name"], "Banque");
}

TEST_F(CashOperationCommands, TreasuryReadsAndTheCashiersOwnDrawer) {
  EXPECT_EQ(ok("treasury_days_list", {{"authToken", mt_}}), json::array());
  EXPECT_EQ(err("treasury_days_list", {{"authToken", ct_}}), "Accès à la trésorerie du jour refusé");
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id_}, {"userName", "x"},
                             {"openingFloat", 100}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  // Opening the shift is enough for the day to be listed; no session has started yet.
  EXPECT_EQ(ok("treasury_days_list", {{"authToken", mt_}}), json::array({"2025-03-01"}));

  // A manager may ask for everything, every field shown.
  auto all = ok("treasury_summary_get", {{"scope", json::object()}, {"authToken", mt_}});
  EXPECT_EQ(all["custodyExpected"], 100);
  EXPECT_TRUE(all.contains("counted"));

  // An empty scope means everything, so a cashier must name a register.
  EXPECT_EQ(err("treasury_summary_get", {{"scope", json::object()}, {"authToken", ct_}}),
            "Une caisse ne peut consulter que son propre tiroir");
  auto mine = ok("shift_get_active", {{"registerId", nullptr}});
  const json scope{{"registerId", mine["registerId"]}, {"businessDate", "2025-03-01"}};
  // The register is the right one, but without a running session the cashier is still refused. The
  // same scope is accepted once session_start has run.
  EXPECT_EQ(err("treasury_summary_get", {{"scope", scope}, {"authToken", ct_}}), "Aucune session active pour ce tiroir");
  ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", ct_}});
  auto own = ok("treasury_summary_get", {{"scope", scope}, {"authToken", ct_}});
  EXPECT_EQ(own["openingFloat"], 100);
  // A figure the cashier may not see comes back as null while the opening float stays readable.
  EXPECT_TRUE(own["custodyExpected"].is_null());  // the cashier lacks canViewOwnExpectedCash
  EXPECT_TRUE(own["salesRevenue"].is_null());
  EXPECT_EQ(err("treasury_summary_get", {{"scope", {{"registerId", mine["registerId"]}, {"sessionId", "nope"}}},
                                         {"authToken", ct_}}),
            "Session introuvable");
}

}  // namespace
}  // namespace kr::test
