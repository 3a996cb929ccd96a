#pragma once
// The day closure's commands: the draft, the finalize and the stored closure.
#include "app/command/command_table.h"

namespace kr::app {

void add_closure_commands(CommandTable& table);

}  // namespace kr::app
