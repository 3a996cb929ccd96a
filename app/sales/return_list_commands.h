#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// customer_returns_list and customer_exchanges_list: every customer return
// (or exchange) document, newest first, for a caller holding
// canViewSalesHistory. Need no bound register.
void add_return_list_commands(CommandTable& table);
}  // namespace kr::app
