#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// The sales area's rows: checkout, quick sale, sale on account, sale reads,
// sale cost and figures.
void add_sales_commands(CommandTable& table);
}  // namespace kr::app
