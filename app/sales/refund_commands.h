#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// sales_refund and sales_refund_items: the signed-in caller
// (canProcessRefund) on a window bound to a register takes back a whole
// sale or chosen lines; replies {"sale", "document"}.
void add_refund_commands(CommandTable& table);
}  // namespace kr::app
