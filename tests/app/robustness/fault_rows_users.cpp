// Fault rows of sign-in, accounts, settings, options and the store profile.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Supplies the arguments with which the walk fails account, sign-in and settings writes at one
// statement after another. Each attempt gets a new till and builds its arguments before the seam
// is armed, so a call made inside a builder is not the one that fails. The same new_user arguments
// serve the users_create row and the second-cashier fixture without clashing, because the row
// starts from the plain till.
json new_user(FaultTill& t) {
  return {{"user", {{"name", "Zoé"}, {"role", "cashier"}, {"passkey", "1212"}}}, {"authToken", t.manager_token}};
}

// A second cashier without a sale or a session.
[[maybe_unused]] const bool second_cashier = register_fault_fixture("second-cashier", "till", [](FaultTill& t) {
  // The update and delete rows take their target from this entry, so a row that reads it must name
  // this fixture.
  t.made["user"] = t.ok("users_create", new_user(t))["id"];
});

[[maybe_unused]] const bool registered = register_fault_area({
    "users",
    {
        {"users_create", "till", new_user},
        {"users_update", "second-cashier",
         [](FaultTill& t) -> json {
           return {{"id", t.made["user"]}, {"patch", {{"name", "Zoé B."}, {"passkey", "3434"}}},
                   {"authToken", t.manager_token}};
         }},
        {"users_delete", "second-cashier",
         [](FaultTill& t) -> json { return {{"id", t.made["user"]}, {"authToken", t.manager_token}}; }},
        {"auth_set_mode", "till",
         [](FaultTill& t) -> json { return {{"mode", "open"}, {"authToken", t.manager_token}}; }},
        {"settings_save", "till",
         [](FaultTill& t) -> json {
           return {{"key", "kr-settings"}, {"value", {{"theme", "dark"}}}, {"authToken", t.cashier_token}};
         }},
        {"pos_options_save", "till",
         [](FaultTill& t) -> json {
           // Saves the options just as they were read, so the row needs no list of their fields.
           json options = t.ok("pos_options_get", {{"authToken", t.manager_token}});
           return {{"options", options}, {"authToken", t.manager_token}};
         }},
        {"profile_save_active", "till",
         [](FaultTill& t) -> json {
           json profile = t.ok("profile_get_active", json::object());
           // Assigning by key throws on an array or a string, so anything but an object becomes an
           // empty one before the name is set.
           if (!profile.is_object()) profile = json::object();
           profile["storeName"] = "Épicerie du coin";
           return {{"profile", profile}, {"authToken", t.manager_token}};
         }},
        {"auth_login", "till", [](FaultTill&) -> json { return {{"passkey", "6829"}}; }},
        {"document_scan_settings_save", "till",
         [](FaultTill& t) -> json {
           return {{"apiKey", "sk-or-v1-abc"}, {"model", "auto"}, {"authToken", t.manager_token}};
         }},
    },
    {
     "auth_get_mode",
     "auth_is_new_installation",
     "auth_open_session",  // signs a token with the secret stored already
     "auth_restore_session",
     "document_scan_settings_get",
     "pos_options_get",
     "profile_get_active",
     "profile_get_release",
     "settings_get",
     "users_list",
    },
    {},
});

}  // namespace
}  // namespace kr::test
