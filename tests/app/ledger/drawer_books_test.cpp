// The drawer's cash and the books, day after day, through the dispatcher on
// both databases: whatever the float typed at the opening, the cash put in
// by hand, the count's shortage or surplus at the closure, the drawer and
// the safe together hold what the cash account says at every day's end.
#include <gtest/gtest.h>

#include <map>

#include "db/periods/period_position.h"
#include "db/registers/binding_state.h"
#include "tests/app/tills/tills_fixture.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

using nlohmann::json;

class DrawerBooks : public TillsFixture, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == db::Dialect::Postgres) KR_REQUIRE_PG();
    set_up(GetParam());
    exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('A', 'Article A', 100, 40, 100)");
  }
  // The morning of `day`: the manager signed in and the day opened on
  // `float` (none: what the drawer was left with), the manager's session.
  std::string open_day(const std::string& day, std::optional<double> float_typed) {
    clock_on(day);
    token_ = manager();
    json args = {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "Admin"}, {"businessDate", day},
                 {"authToken", token_}};
    if (float_typed) args["openingFloat"] = *float_typed;
    ok("shift_ensure_active", args);
    return ok("session_start", {{"registerId", "x"}, {"businessDate", day}, {"authToken", token_}})["id"];
  }
  void sell(const std::string& id, const std::string& session, const std::string& day, int quantity) {
    const json items = json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", quantity}, {"price", 100}}});
    const json sale = {{"id", id},          {"items", items},         {"subtotal", 100 * quantity},
                       {"discount", 0},     {"total", 100 * quantity}, {"paymentMethod", "cash"},
                       {"clientNumber", 1}, {"cashierName", "Admin"}, {"cashierId", "manager-1"},
                       {"businessDate", day}, {"sessionId", session}};
    const json till = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                       {"clientCarts", json::object()}, {"updatedAt", "t"}};
    ok("sales_finalize_register_checkout", {{"payload", {{"sale", sale}, {"session", till}, {"authToken", token_}}}});
  }
  // The drawer counted at `counted`, the day closed leaving `carried` in it.
  void close_day(const std::string& day, const std::string& session, double counted, double carried) {
    ok("session_end", {{"sessionId", session}, {"actualCash", counted}, {"note", "compté"}, {"authToken", token_}});
    const json draft = ok("closure_draft_get", {{"businessDate", day}, {"authToken", token_}});
    ASSERT_EQ(draft["canFinalize"], true) << draft.dump();
    ok("closure_finalize", {{"closureId", "c-" + day}, {"businessDate", day}, {"note", "écart compté"},
                            {"registers", json::array({{{"registerId", draft["registers"][0]["registerId"]},
                                                        {"carried", carried}}})},
                            {"authToken", token_}});
  }
  // A day of the main register that left 91 in its drawer, then the
  // register released and another PC bound in its place.
  void leave_91_and_release() {
    const std::string session = open_day("2025-03-01", 0);
    sell("s-1", session, "2025-03-01", 1);
    close_day("2025-03-01", session, 100, 91);
    ok("register_binding_revoke", {{"machineId", kMachine}, {"authToken", token_}});
    app_.try_state<registers::RegisterBindingState>()->replace(
        registers::establish_register_binding(*db_, "machine-2-0099", false, nullptr));
  }
  // The drawers and the safe, as the treasury shows them.
  double drawers_and_safe() {
    double total = 0;
    for (const json& l : ok("cash_locations_list", {{"authToken", token_}}))
      if (l["kind"] != "bank") total += l["balance"].get<double>();
    return total;
  }
  // The cash account's balance at the end of `day`.
  double cash_account(const std::string& day) {
    const json report = ok("gl_report_get", {{"startDate", "0001-01-01"}, {"endDate", day}, {"authToken", token_}});
    for (const json& row : report["trialBalance"])
      if (row["accountCode"] == "101000") return row["balance"].get<double>();
    return 0;
  }

  std::string token_;
};

TEST_P(DrawerBooks, TheDrawerAndTheSafeHoldWhatTheCashAccountSays) {
  // A first day on 150 counted into an empty drawer, 20 of change brought
  // in, a cash expense of 30, a sale of 100: 240 expected, 239 counted.
  std::string session = open_day("2025-03-01", 150);
  sell("s-1", session, "2025-03-01", 1);
  ok("cash_create", {{"movement",
                      {{"id", "pay-in-1"}, {"type", "add"}, {"amount", 20}, {"timestamp", "x"}, {"note", "monnaie"},
                       {"userId", "manager-1"}, {"userName", "Admin"}}},
                     {"authToken", token_}});
  ok("expense_create", {{"draft", {{"category", "Encre"}, {"amount", 30}, {"paymentMethod", "cash"}, {"note", ""},
                                   {"businessDate", "2025-03-01"}}},
                        {"authToken", token_}});
  close_day("2025-03-01", session, 239, 91);
  EXPECT_NEAR(drawers_and_safe(), 239, 1e-9);
  EXPECT_NEAR(cash_account("2025-03-01"), 239, 1e-9);

  // 91 carried, 200 typed: 109 came in with the counting. 400 expected,
  // 402 counted.
  session = open_day("2025-03-02", 200);
  sell("s-2", session, "2025-03-02", 2);
  close_day("2025-03-02", session, 402, 100);
  EXPECT_NEAR(drawers_and_safe(), 239 + 109 + 200 + 2, 1e-9);
  EXPECT_NEAR(cash_account("2025-03-02"), drawers_and_safe(), 1e-9);

  // Opened without a float: on the 100 it was left with.
  session = open_day("2025-03-03", std::nullopt);
  EXPECT_EQ(ok("shift_get_active", {{"registerId", "x"}})["openingFloat"], 100);
  sell("s-3", session, "2025-03-03", 1);
  close_day("2025-03-03", session, 200, 100);
  EXPECT_NEAR(cash_account("2025-03-03"), drawers_and_safe(), 1e-9);
  EXPECT_NEAR(drawers_and_safe(), 650, 1e-9);

  // Each difference is its own journal, against the balancing account.
  const json book = ok("gl_report_get", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-03"}, {"authToken", token_}});
  std::map<std::string, double> cash_by_kind;
  for (const json& j : book["journals"])
    for (const json& l : j["lines"])
      if (l["accountCode"] == "101000")
        cash_by_kind[j["sourceKind"]] += l["debit"].get<double>() - l["credit"].get<double>();
  EXPECT_NEAR(cash_by_kind["float_difference"], 150 + 109, 1e-9);
  EXPECT_NEAR(cash_by_kind["cash_movement"], 20, 1e-9);
  EXPECT_NEAR(cash_by_kind["cash_variance"], -1 + 2, 1e-9);
}

// The till's day dialog is told what the drawer was left with, and a day
// opened on it books no difference.
TEST_P(DrawerBooks, TheDayOpensOnWhatTheDrawerWasLeftWith) {
  std::string session = open_day("2025-03-01", 0);
  sell("s-1", session, "2025-03-01", 1);
  close_day("2025-03-01", session, 100, 91);
  clock_on("2025-03-02");
  token_ = manager();
  const json status = ok("business_day_status", {{"authToken", token_}});
  EXPECT_EQ(status["carried"], 91);
  session = open_day("2025-03-02", status["carried"].get<double>());
  EXPECT_TRUE(ok("business_day_status", {{"authToken", token_}})["carried"].is_null());
  const json book = ok("gl_report_get", {{"startDate", "2025-03-02"}, {"endDate", "2025-03-02"}, {"authToken", token_}});
  EXPECT_TRUE(book["journals"].empty()) << book.dump();
}

// A PC released after its day's closure left cash in its drawer, and a
// register bound in its place (here another PC's) opening on those notes
// and more: the notes are counted once, in the drawer that holds them now.
TEST_P(DrawerBooks, ARegisterBoundInPlaceOfAReleasedOneOpensOnItsDrawersCash) {
  leave_91_and_release();
  const std::string bound = ok("register_binding_get")["registerId"];
  ASSERT_NE(bound, "register-main");

  // 91 taken from the released drawer, 29 brought in with the counting.
  std::string session = open_day("2025-03-02", 120);
  EXPECT_NEAR(cash_account("2025-03-02"), 100 + 29, 1e-9);
  EXPECT_NEAR(drawers_and_safe(), 100 + 29, 1e-9);
  std::map<std::string, double> held;
  for (const json& l : ok("cash_locations_list", {{"authToken", token_}})) held[l["id"]] = l["balance"];
  EXPECT_NEAR(held["register-main"], 0, 1e-9);
  EXPECT_NEAR(held[bound], 120, 1e-9);
  // The closure's record of what the drawer kept stands as it was.
  EXPECT_EQ(rows("SELECT register_id FROM closure_registers WHERE carried = 91"), "register-main|\n");
  const json book = ok("gl_report_get", {{"startDate", "2025-03-02"}, {"endDate", "2025-03-02"}, {"authToken", token_}});
  ASSERT_EQ(book["journals"].size(), 1u) << book.dump();
  EXPECT_EQ(book["journals"][0]["sourceKind"], "float_difference");

  sell("s-2", session, "2025-03-02", 1);
  close_day("2025-03-02", session, 220, 100);
  EXPECT_NEAR(cash_account("2025-03-02"), drawers_and_safe(), 1e-9);
  EXPECT_NEAR(drawers_and_safe(), 229, 1e-9);
  // A period's cash places at each day's end, as it records them.
  const auto places_at = [&](const std::string& day) {
    return db_->run([&](db::Connection& c) {
      std::map<std::string, double> out;
      for (const auto& l : periods::read_position_at(c, day).cash) out[l.id] = l.balance;
      return out;
    });
  };
  EXPECT_NEAR(places_at("2025-03-01")["register-main"], 91, 1e-9);
  EXPECT_NEAR(places_at("2025-03-02")["register-main"], 0, 1e-9);
  EXPECT_NEAR(places_at("2025-03-02")[bound], 100, 1e-9);
}

// A PC released once its shift was closed, before the day's closure, and a
// register bound in its place opening that day: the released drawer's notes
// are that closure's to settle (here all taken to the safe), so the new
// float takes none of them, and the safe and the drawers hold what the books
// say.
TEST_P(DrawerBooks, AReleasedDrawerWhoseDayIsStillOpenIsLeftToItsClosure) {
  const std::string session = open_day("2025-03-01", 0);
  sell("s-1", session, "2025-03-01", 1);
  ok("session_end", {{"sessionId", session}, {"actualCash", 100}, {"note", "compté"}, {"authToken", token_}});
  ok("shift_close_active", {{"registerId", "x"}, {"closingBalance", 100}, {"authToken", token_}});
  ok("register_binding_revoke", {{"machineId", kMachine}, {"authToken", token_}});
  app_.try_state<registers::RegisterBindingState>()->replace(
      registers::establish_register_binding(*db_, "machine-2-0099", false, nullptr));
  const std::string bound = ok("register_binding_get")["registerId"];
  const std::string other = open_day("2025-03-01", 100);
  EXPECT_EQ(rows("SELECT id FROM cash_transfers"), "");
  ok("session_end", {{"sessionId", other}, {"actualCash", 100}, {"note", "compté"}, {"authToken", token_}});
  const json draft = ok("closure_draft_get", {{"businessDate", "2025-03-01"}, {"authToken", token_}});
  ASSERT_EQ(draft["canFinalize"], true) << draft.dump();
  ok("closure_finalize", {{"closureId", "c-1"}, {"businessDate", "2025-03-01"}, {"note", "compté"},
                          {"registers", json::array({{{"registerId", "register-main"}, {"carried", 0}},
                                                     {{"registerId", bound}, {"carried", 100}}})},
                          {"authToken", token_}});
  EXPECT_NEAR(drawers_and_safe(), 200, 1e-9);
  EXPECT_NEAR(cash_account("2025-03-01"), drawers_and_safe(), 1e-9);
}

// A phone's register holds no machine id when another PC had bound the
// phone's meanwhile: its drawer is the phone's, never a released one.
TEST_P(DrawerBooks, AFirstDayTakesNothingFromAPhonesDrawer) {
  exec("INSERT INTO registers (id, name, machine_id) VALUES ('register-phone-p1', 'Téléphone', NULL)");
  exec("INSERT INTO cash_locations (id, kind, name) VALUES ('register-phone-p1', 'register', 'Téléphone')");
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "closed_at, status, opening_float, closing_balance) VALUES ('sh-phone', 'register-phone-p1', '2025-02-28', "
       "'manager-1', 'Admin', '2025-03-01T20:00:00.000Z', '2025-03-01T21:00:00.000Z', 'closed', 0, 60)");
  leave_91_and_release();
  open_day("2025-03-02", 150);
  EXPECT_EQ(rows("SELECT from_location, CAST(CAST(amount AS INTEGER) AS TEXT) FROM cash_transfers "
                 "WHERE id LIKE '%:fond-repris:%'"),
            "register-main|91|\n");
}

// A first day opened on less than the released drawer holds takes only its
// float; the rest stays in the released drawer, which opens on it when the
// main register is claimed again.
TEST_P(DrawerBooks, AReleasedDrawerKeepsWhatTheNewFloatDidNotTake) {
  std::string session = open_day("2025-03-01", 0);
  sell("s-1", session, "2025-03-01", 1);
  close_day("2025-03-01", session, 100, 91);
  ok("register_binding_revoke", {{"machineId", kMachine}, {"authToken", token_}});
  auto& binding = *app_.try_state<registers::RegisterBindingState>();
  binding.replace(registers::establish_register_binding(*db_, "machine-2-0099", false, nullptr));
  open_day("2025-03-02", 50);
  const auto held = [&] {
    std::map<std::string, double> out;
    for (const json& l : ok("cash_locations_list", {{"authToken", token_}})) out[l["id"]] = l["balance"];
    return out;
  };
  EXPECT_NEAR(held()["register-main"], 41, 1e-9);

  binding.replace(registers::establish_register_binding(*db_, "machine-3-0003", true, nullptr));
  ASSERT_EQ(ok("register_binding_get")["registerId"], "register-main");
  EXPECT_EQ(ok("business_day_status", {{"authToken", token_}})["carried"], 41);
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "Admin"},
                             {"businessDate", "2025-03-02"}, {"authToken", token_}});
  EXPECT_EQ(ok("shift_get_active", {{"registerId", "x"}})["openingFloat"], 41);
  EXPECT_NEAR(held()["register-main"], 41, 1e-9);
  EXPECT_NEAR(cash_account("2025-03-02"), 100, 1e-9);
  EXPECT_NEAR(drawers_and_safe(), 100, 1e-9);
  const json book = ok("gl_report_get", {{"startDate", "2025-03-02"}, {"endDate", "2025-03-02"}, {"authToken", token_}});
  EXPECT_TRUE(book["journals"].empty()) << book.dump();
}

KR_BOTH_DIALECTS(DrawerBooks);

}  // namespace
}  // namespace kr::test
