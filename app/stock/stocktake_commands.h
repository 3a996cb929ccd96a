#pragma once
// The command rows of stocktakes: open, read, list, count, submit, and the
// manager's post and cancel.
namespace kr::app {
class CommandTable;
void add_stocktake_commands(CommandTable& table);
}  // namespace kr::app
