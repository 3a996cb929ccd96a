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
        {"removed_lines_create", "till",
         [](FaultTill&) -> nlohmann::json { return {{"line", {{"quantity", 1}, {"unitPrice", 1}}}}; }},
    },
    {
     "register_binding_get",
     "register_binding_status",
     "register_bindings_list",
     "register_list_held_sessions",
     "removed_lines_list",
     "tills_on_this_pc",
    },
    {
     "register_binding_retry",
     "register_binding_revoke",
     "till_add",
     "till_open",
     "till_remove",
    },
});

}  // namespace
}  // namespace kr::test
