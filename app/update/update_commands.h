#pragma once
#include "app/command/command_table.h"

namespace kr::app {

// app_update_check, app_update_install.
void add_update_commands(CommandTable& table);

}  // namespace kr::app
