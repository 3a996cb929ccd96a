#pragma once
// The command rows of stock: adjustments, the movement journal, the batch
// list and serial-numbered units.
namespace kr::app {
class CommandTable;
void add_stock_commands(CommandTable& table);
}  // namespace kr::app
