// Fault rows of sign-in, accounts, settings, options and the store profile.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "users",
    {},
    {
     "auth_get_mode",
     "auth_is_new_installation",
     "pos_options_get",
     "profile_get_active",
     "profile_get_release",
     "settings_get",
     "users_list",
    },
    {
     "auth_login",
     "auth_open_session",
     "auth_restore_session",
     "auth_set_mode",
     "pos_options_save",
     "profile_save_active",
     "settings_save",
     "users_create",
     "users_delete",
     "users_update",
    },
});

}  // namespace
}  // namespace kr::test
