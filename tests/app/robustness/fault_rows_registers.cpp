// Fault rows of registers, held carts, removed lines and the tills of this PC.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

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
     "register_load_session",
     "register_rename",
     "register_transfer_held_session",
     "till_add",
     "till_open",
     "till_remove",
    },
});

}  // namespace
}  // namespace kr::test
