#pragma once
// The commands of the till's cash cycle: the register's shift, the cashier's
// work session, the drawer handed over to the next cashier.
#include "app/command/command_table.h"

namespace kr::app {

void add_cash_session_commands(CommandTable& table);

}  // namespace kr::app
