#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// The contact list and its archive, payments and payouts on a customer's
// account at the till, the customer statement, and repair tickets.
// Reads of the list and the statement take no session; every write that
// names a person or moves money takes the caller's session and records the
// caller, never a user named in the payload.
void add_contact_commands(CommandTable& table);
}  // namespace kr::app
