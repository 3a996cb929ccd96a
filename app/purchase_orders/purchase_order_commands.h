#pragma once
// The command rows of purchase orders, purchase drafts, the supplier
// catalogue and the reorder suggestions.
namespace kr::app {
class CommandTable;
void add_purchase_order_commands(CommandTable& table);
}  // namespace kr::app
