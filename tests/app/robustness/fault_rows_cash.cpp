// Fault rows of the cash area: drawer movements, transfers, sessions, shifts,
// handovers and the day's closure.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

json transfer(FaultTill& t) {
  return {{"transfer",
           {{"id", "t1"}, {"fromLocation", t.register_id}, {"toLocation", "safe-main"}, {"amount", 60},
            {"actorId", "forged"}, {"actorName", "forged"}, {"occurredAt", "x"}, {"note", ""}}},
          {"authToken", t.manager_token}};
}

json pay_in(FaultTill& t) {
  return {{"movement",
           {{"id", "pay-1"}, {"type", "add"}, {"amount", 20}, {"timestamp", "x"}, {"note", "monnaie"},
            {"userId", "forged"}, {"userName", "forged"}}},
          {"authToken", t.cashier_token}};
}

json closure(FaultTill& t) {
  return {{"closureId", "c1"}, {"businessDate", "2025-03-01"}, {"note", ""},
          {"registers", json::array({{{"registerId", t.register_id}, {"carried", 20}}})},
          {"authToken", t.manager_token}};
}

[[maybe_unused]] const bool registered = register_fault_area({
    "cash",
    {
        {"cash_create", "till", pay_in},
        {"cash_transfer_create", "sale", transfer},
        {"session_end", "sale",
         [](FaultTill& t) -> json {
           return {{"sessionId", t.session_id}, {"actualCash", 124}, {"authToken", t.cashier_token}};
         }},
        {"session_start", "till",
         [](FaultTill& t) -> json {
           return {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", t.manager_token}};
         }},
        {"closure_finalize", "ended", closure},
    },
    {"cash_list", "cash_locations_list", "cash_transfers_list", "closure_draft_get", "closure_get",
     "handover_get_pending", "handover_list_pending", "session_get_active", "session_list_by_date",
     "session_manager_count", "shift_get_active", "shift_get_cash_summary", "treasury_days_list",
     "treasury_summary_get"},
    {"handover_manager_resolve", "handover_respond", "shift_close_active", "shift_ensure_active"},
});

}  // namespace
}  // namespace kr::test
