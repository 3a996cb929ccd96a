#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// repairs_list, repairs_save, repairs_set_status, repairs_take_deposit: the
// caller's session and "canManageRepairs" first; a deposit also needs this
// window's register.
void add_repair_commands(CommandTable& table);
}  // namespace kr::app
