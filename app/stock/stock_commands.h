#pragma once
// The command rows of stock: adjustments, the movement journal, the batches
// and their expiry, serial-numbered units, stocktakes and assembly.
namespace kr::app {
class CommandTable;
void add_stock_commands(CommandTable& table);
}  // namespace kr::app
