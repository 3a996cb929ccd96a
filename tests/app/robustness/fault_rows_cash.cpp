// Fault rows of the cash area: drawer movements, transfers, sessions, shifts,
// handovers and the day's closure.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Moves 60 from the drawer into safe-main. The actor and time fields hold junk, so the token
// carries the real identity in these arguments. The safe-funded fixture sends the same body, so a
// changed amount alters both the row and that fixture.
json transfer(FaultTill& t) {
  return {{"transfer",
           {{"id", "t1"}, {"fromLocation", t.register_id}, {"toLocation", "safe-main"}, {"amount", 60},
            {"actorId", "forged"}, {"actorName", "forged"}, {"occurredAt", "x"}, {"note", ""}}},
          {"authToken", t.manager_token}};
}

// Cash the safe holds, carried to the bank: a transfer with no drawer in it.
[[maybe_unused]] const bool safe_funded = register_fault_fixture("safe-funded", "sale", [](FaultTill& t) {
  // Puts 60 in the safe, from which banking then takes 40; a transfer smaller than that would
  // leave banking asking for more than was put in.
  t.ok("cash_transfer_create", transfer(t));
});

// The id differs from t1, which the safe-funded fixture has already used on the same till.
json banking(FaultTill& t) {
  return {{"transfer",
           {{"id", "t2"}, {"fromLocation", "safe-main"}, {"toLocation", "bank-main"}, {"amount", 40},
            {"actorId", "forged"}, {"actorName", "forged"}, {"occurredAt", "x"}, {"note", "versement"}}},
          {"authToken", t.manager_token}};
}

json pay_in(FaultTill& t) {
  return {{"movement",
           {{"id", "pay-1"}, {"type", "add"}, {"amount", 20}, {"timestamp", "x"}, {"note", "monnaie"},
            {"userId", "forged"}, {"userName", "forged"}}},
          {"authToken", t.cashier_token}};
}

// The cashier's session ended handing the drawer over; the manager takes it.
[[maybe_unused]] const bool handover = register_fault_fixture("handover", "sale", [](FaultTill& t) {
  t.ok("session_end", {{"sessionId", t.session_id}, {"actualCash", 124}, {"handsOver", true},
                       {"authToken", t.cashier_token}});
  // Read back without a WHERE, which relies on the till holding a single handover. The id is kept
  // in t.made for respond and for the handover_manager_resolve row.
  t.made["handover"] = t.text("SELECT id FROM pending_handovers");
});

// One body serves both decisions: the cashier counted 124 and the recount gives 120, hence the 4
// missing in the note. The recounted amount is sent with "accept" too.
json respond(FaultTill& t, const std::string& decision) {
  return {{"handoverId", t.made["handover"]}, {"decision", decision}, {"recountedAmount", 120},
          {"note", "il manque 4"}, {"authToken", t.manager_token}};
}

// The manager's recount disagrees: the handover waits for a manager's decision.
[[maybe_unused]] const bool disputed = register_fault_fixture("handover-disputed", "handover", [](FaultTill& t) {
  t.ok("handover_respond", respond(t, "recount"));
});

// The day's drawer counted and its shift closed.
[[maybe_unused]] const bool shift_closed = register_fault_fixture("shift-closed", "ended", [](FaultTill& t) {
  t.ok("shift_close_active",
       {{"registerId", "x"}, {"closingBalance", 124}, {"notes", "fin"}, {"authToken", t.manager_token}});
});

// The next morning, on the core's clock.
[[maybe_unused]] const bool next_day = register_fault_fixture("next-day", "shift-closed", [](FaultTill& t) {
  // The clock moves before the login, so the new token is issued on 2025-03-02, the business date
  // that the shift_ensure_active row sends.
  t.clock_on("2025-03-02");
  t.manager_token = t.ok("auth_login", {{"passkey", "6829"}})["token"];  // yesterday's session has run out
});

// Closes 2025-03-01 with 20 carried over in the drawer. json::array fixes the single register as a
// list, whatever the braces alone would be taken for.
json closure(FaultTill& t) {
  return {{"closureId", "c1"}, {"businessDate", "2025-03-01"}, {"note", ""},
          {"registers", json::array({{{"registerId", t.register_id}, {"carried", 20}}})},
          {"authToken", t.manager_token}};
}

// A row gives a command, the fixture it starts from and a function that builds the arguments; a
// label tells apart rows of the same command. Fixtures are named by text, so renaming one means
// changing its rows and the fixtures built on it.
[[maybe_unused]] const bool registered = register_fault_area({
    "cash",
    {
        {"cash_create", "till", pay_in},
        {"cash_transfer_create", "sale", transfer},
        {"cash_transfer_create", "safe-funded", banking, "safe-bank"},
        {"session_end", "sale",
         [](FaultTill& t) -> json {
           // No handsOver here, unlike the handover fixture, which ends the same session with the
           // same count.
           return {{"sessionId", t.session_id}, {"actualCash", 124}, {"authToken", t.cashier_token}};
         }},
        {"session_manager_count", "sale",
         [](FaultTill& t) -> json {
           return {{"sessionId", t.session_id}, {"actualCash", 124}, {"note", "compté par le responsable"},
                   {"authToken", t.manager_token}};
         }},
        {"session_start", "till",
         [](FaultTill& t) -> json {
           return {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", t.manager_token}};
         }},
        {"closure_finalize", "ended", closure},
        {"shift_ensure_active", "next-day",
         [](FaultTill& t) -> json {
           // The new shift opens with the 124 on which the shift-closed fixture closed the
           // previous one.
           return {{"registerId", "x"}, {"userId", t.manager_id}, {"userName", "x"}, {"openingFloat", 124},
                   {"businessDate", "2025-03-02"}, {"authToken", t.manager_token}};
         }},
        {"shift_close_active", "ended",
         [](FaultTill& t) -> json {
           // The same arguments as in the shift-closed fixture, but started from "ended", the
           // state before that call is made.
           return {{"registerId", "x"}, {"closingBalance", 124}, {"notes", "fin"}, {"authToken", t.manager_token}};
         }},
        {"handover_respond", "handover", [](FaultTill& t) { return respond(t, "accept"); }, "accept"},
        {"handover_respond", "handover", [](FaultTill& t) { return respond(t, "recount"); }, "recount"},
        {"handover_manager_resolve", "handover-disputed",
         [](FaultTill& t) -> json {
           // 122 lies between the 124 first counted and the 120 recounted, so the settled amount
           // can be told from both.
           return {{"handoverId", t.made["handover"]}, {"action", "resolve"}, {"resolutionAmount", 122},
                   {"note", "compté ensemble"}, {"authToken", t.manager_token}};
         }},
    },
    {"cash_list", "cash_locations_list", "cash_transfers_list", "closure_draft_get", "closure_get",
     "business_day_status", "handover_get_pending", "handover_list_pending", "session_get_active", "session_list_by_date",
     "shift_get_active", "shift_get_cash_summary", "treasury_days_list",
     "treasury_summary_get"},
    {},
});

}  // namespace
}  // namespace kr::test
