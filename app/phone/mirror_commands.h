#pragma once
// The phone's mirror commands: its state, the snapshot's pieces, install,
// rebuild, leave and the applying of change records. Phones only.
#include "app/command/command_table.h"

namespace kr::app {

void add_mirror_commands(CommandTable& t);

}  // namespace kr::app
