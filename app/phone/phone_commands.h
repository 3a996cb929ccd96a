#pragma once
// The window's phone-link commands: the link status, the pairing window,
// removing a phone, checking a PC's proof, finding PCs and the LAN check.
#include "app/command/command_table.h"

namespace kr::app {

void add_phone_commands(CommandTable& t);

}  // namespace kr::app
