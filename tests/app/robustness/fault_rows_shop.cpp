// Fault rows of the shop screen's commands: none writes this PC's database.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "shop",
    {},
    {
        "shop_find",            // the network, not the database
        "shop_firewall_allow",  // refused on this system before anything is changed
        "shop_host",            // a server, its files and the link file of its own; reads this PC's file
        "shop_join",            // the host's envelope and database, then the link file
        "shop_leave",           // removes the link file
        "shop_link_status",     // reads the link in memory and its file
        "shop_network",         // reads the networks, Tailscale and the firewall, not the database
        "shop_pairing_close",   // empties the pairing slot in memory
        "shop_pairing_open",    // seals the running link's credentials into the slot in memory
        "shop_restart",         // starts the program again in place of this process
        "shop_startup_get",     // reads the autostart entry
        "shop_startup_set",     // the autostart entry and the marker file, not the database
        "shop_tailscale_open",  // starts a program
    },
    {},
});

}  // namespace
}  // namespace kr::test
