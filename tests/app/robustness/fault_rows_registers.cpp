// Fault rows of registers, held carts, removed lines and the tills of this PC.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

// Another till holds a cart of p1 for its client 1.
[[maybe_unused]] const bool held = register_fault_fixture("held-elsewhere", "till", [](FaultTill& t) {
  t.exec("INSERT INTO register_sessions (register_id, active_client, client_carts_json, updated_at) VALUES "
         "('other', 1, '{\"1\":[{\"id\":\"p1\",\"name\":\"Article 1\",\"quantity\":1,\"price\":10}]}', "
         "'2025-03-01T09:00:00.000Z')");
});

// This till's cart was taken by another one, which left its lock.
[[maybe_unused]] const bool taken = register_fault_fixture("taken-over", "held-elsewhere", [](FaultTill& t) {
  t.exec("INSERT INTO register_session_transfer_locks (register_id, target_register_id, transferred_at) VALUES ('" +
         t.register_id + "', 'other', '2025-03-01T09:00:00.000Z')");
});

// A second till on this PC.
[[maybe_unused]] const bool two_tills = register_fault_fixture("two-tills", "till", [](FaultTill& t) {
  t.ok("till_add", {{"authToken", t.manager_token}});
});

// The day closed on this PC, then its binding revoked by a manager. The
// start imported the older application's stores once already (their marks
// are there): a retry's import then writes nothing, and a failing one leaves
// its marks for the next start, saying so in the binding's status.
[[maybe_unused]] const bool revoked = register_fault_fixture("revoked", "shift-closed", [](FaultTill& t) {
  t.exec("INSERT INTO schema_migrations (id, applied_at) VALUES ('legacy-json-bootstrap-v3', '2025-03-01T08:00:00Z'), "
         "('legacy-json-bootstrap-v4', '2025-03-01T08:00:00Z')");
  t.ok("register_binding_revoke", {{"machineId", FaultTill::kThisMachine}, {"authToken", t.manager_token}});
});

// The tills' file of this PC beside the tables; no file reads as no till.
std::string tills_file(FaultTill& t) {
  const std::string text = t.file_text();
  const auto state = text.empty() ? nlohmann::json{{"tills", nlohmann::json::array()}, {"places", nlohmann::json::object()}}
                                  : nlohmann::json::parse(text);
  return mask_text(state.dump()) + "\n";
}

nlohmann::json till_number(FaultTill& t, int number) { return {{"number", number}, {"authToken", t.manager_token}}; }

[[maybe_unused]] const bool registered = register_fault_area({
    "registers",
    {
        {"register_save_session", "till",
         [](FaultTill&) -> nlohmann::json {
           return {{"session",
                    {{"registerId", "r"}, {"activeClient", 2}, {"discount", 0}, {"updatedAt", "t"},
                     {"clientCarts",
                      {{"2", nlohmann::json::array({{{"id", "p1"}, {"name", "Article 1"}, {"quantity", 1},
                                                     {"price", 10}}})}}}}}};
         }},
        {"register_transfer_held_session", "held-elsewhere",
         [](FaultTill& t) -> nlohmann::json { return {{"sourceRegisterId", "other"}, {"authToken", t.manager_token}}; }},
        {"register_load_session", "taken-over", [](FaultTill&) { return nlohmann::json::object(); }},
        {"register_rename", "till",
         [](FaultTill& t) -> nlohmann::json { return {{"name", "Caisse entrée"}, {"authToken", t.manager_token}}; }},
        {"till_add", "till", [](FaultTill& t) -> nlohmann::json { return {{"authToken", t.manager_token}}; }, "",
         tills_file},
        {"till_open", "two-tills", [](FaultTill& t) { return till_number(t, 2); }, "", tills_file},
        {"till_remove", "two-tills", [](FaultTill& t) { return till_number(t, 2); }, "", tills_file},
        {"register_binding_revoke", "shift-closed",
         [](FaultTill& t) -> nlohmann::json {
           return {{"machineId", FaultTill::kThisMachine}, {"authToken", t.manager_token}};
         }},
        {"register_binding_retry", "revoked",
         [](FaultTill& t) -> nlohmann::json { return {{"authToken", t.manager_token}}; }},
        {"removed_lines_create", "till",
         [](FaultTill& t) -> nlohmann::json {
           return {{"line", {{"quantity", 1}, {"unitPrice", 1}, {"reason", "remove"}}}, {"authToken", t.manager_token}};
         }},
    },
    {
     "register_binding_get",
     "register_binding_status",
     "register_bindings_list",
     "register_list_held_sessions",
     "removed_lines_list",
     "tills_on_this_pc",
    },
    {},
});

}  // namespace
}  // namespace kr::test
