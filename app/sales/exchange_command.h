#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// sales_exchange: the signed-in caller (canProcessRefund; canOverrideCreditLimit
// when asking to pass the customer's limit) on a window bound to a register
// takes back lines of a sale and sells replacements; replies {"sourceSale",
// "exchange"}. A replayed attempt id answers the recorded exchange.
void add_exchange_command(CommandTable& table);
}  // namespace kr::app
