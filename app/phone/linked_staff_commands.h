#pragma once
// Signing in on a phone with the people linked to it: remember a code the
// PC accepted, forget one it refused, look one up while the PC is out of
// reach, and open the local session of the person found.
#include "app/command/command_table.h"

namespace kr::app {

void add_linked_staff_commands(CommandTable& t);

}  // namespace kr::app
