#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// customer_returns_list: every customer return document, newest first, for a
// caller holding canViewSalesHistory. Needs no bound register.
void add_return_list_commands(CommandTable& table);
}  // namespace kr::app
