#pragma once
// The eighteen commands that reach a phone's own functions. Each reads its
// arguments, does the core's share of the work (session and code checks, the
// file to share, the database copy) and hands a payload to the native side;
// on a PC that last step answers "phone:unavailable".
#include "app/command/command_table.h"

namespace kr::app {

void add_phone_native_commands(CommandTable& table);

}  // namespace kr::app
