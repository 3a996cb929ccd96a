// Fault rows of the phone link.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "phone",
    {},
    {
     "phone_find_pcs",  // the network, not the database
     "phone_firewall_allow",  // the system firewall, not the database
     "phone_lan_check",  // reads the firewall's state
     "phone_link_check_proof",  // computes, reads nothing
     "phone_link_status",  // reads; the shop id it may make is one setting written in one statement
     "phone_pairing_close",  // the pairing window lives in memory, not in the database
     "phone_pairing_open",  // the pairing window lives in memory, not in the database
    },
    {
     "phone_device_remove",  // one UPDATE of one row
    },
});

}  // namespace
}  // namespace kr::test
