#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// sales_put_on_account: the signed-in caller (canProcessRefund, and
// canOverrideCreditLimit for an override) moves a cash sale onto a
// customer's account. Needs no bound register.
void add_sale_on_account_command(CommandTable& table);
}  // namespace kr::app
