#pragma once
// The command rows of purchases: posting a supplier invoice.
namespace kr::app {
class CommandTable;
void add_purchase_commands(CommandTable& table);
}  // namespace kr::app
