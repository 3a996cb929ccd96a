#pragma once
// The command rows of what a shop settles with its suppliers: returns of
// goods, payments and the credit held with them.
namespace kr::app {
class CommandTable;
void add_supplier_account_commands(CommandTable& table);
}  // namespace kr::app
