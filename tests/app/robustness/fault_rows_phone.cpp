// Fault rows of the phone link.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

// "phone": the manager's paired phone "ph1" with its register.
[[maybe_unused]] const bool phone_fixture = register_fault_fixture("phone", "till", [](FaultTill& t) {
  t.exec("INSERT INTO registers (id, name) VALUES ('register-ph1', 'Téléphone de caisse')");
  t.exec("INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, register_id) VALUES "
         "('ph1', 'Téléphone de caisse', 'digest-1', '" + t.manager_id + "', 'Gérant', "
         "'2025-03-01T08:00:00.000Z', 'register-ph1')");
});

[[maybe_unused]] const bool registered = register_fault_area({
    "phone",
    {
        {"phone_device_remove", "phone",
         [](FaultTill& t) -> nlohmann::json { return {{"authToken", t.manager_token}, {"id", "ph1"}}; }},
    },
    {
     "phone_find_pcs",  // the network, not the database
     "phone_firewall_allow",  // the system firewall, not the database
     "phone_lan_check",  // reads the firewall's state
     "phone_link_check_proof",  // computes, reads nothing
     "phone_link_status",  // reads; the shop id it may make is one setting written in one statement
     "phone_linked_forget_code",  // the linked people's file of a phone, not the database
     "phone_linked_offline",  // reads that file and the accounts
     "phone_linked_remember",  // writes that file only
     "phone_linked_session",  // reads the accounts to sign a session
     "phone_pairing_close",  // the pairing window lives in memory, not in the database
     "phone_pairing_open",  // the pairing window lives in memory, not in the database
     // The phone's own functions: a file in the share folder at most (the
     // backup share only reads the database to copy it).
     "phone_backup_share", "phone_bluetooth_devices", "phone_bluetooth_settings", "phone_cache_clear",
     "phone_cache_size", "phone_fingerprint_disable", "phone_fingerprint_enable", "phone_fingerprint_status",
     "phone_fingerprint_unlock", "phone_notice_allow", "phone_notice_cancel", "phone_notice_schedule",
     "phone_notice_status", "phone_print_html", "phone_scanner_start", "phone_scanner_stop", "phone_scanner_torch",
     "phone_share_file",
    },
    {},
});

}  // namespace
}  // namespace kr::test
