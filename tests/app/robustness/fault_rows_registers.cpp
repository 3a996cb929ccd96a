// Fault rows of registers, held carts, removed lines and the tills of this PC.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "registers",
    {},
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
     "register_save_session",
     "register_transfer_held_session",
     "removed_lines_create",
     "till_add",
     "till_open",
     "till_remove",
    },
});

}  // namespace
}  // namespace kr::test
