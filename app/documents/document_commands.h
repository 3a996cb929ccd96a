#pragma once
#include "app/command/command_table.h"

namespace kr::app {
// Invoices, credit notes, delivery notes (the session and
// "canViewSalesHistory" first; voids, credit notes and cancels by a manager
// only) and quotes and customer orders.
void add_document_commands(CommandTable& table);
}  // namespace kr::app
