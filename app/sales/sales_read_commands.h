#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// The tokenless sale reads (lists, receipt search, cursor, figures), the
// sale cost and the sale on account.
void add_sales_read_commands(CommandTable& table);
}  // namespace kr::app
