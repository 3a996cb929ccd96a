#pragma once
// The command rows of assembly: recipes saved, archived and listed, builds
// and breaks posted, documents listed.
namespace kr::app {
class CommandTable;
void add_assembly_commands(CommandTable& table);
}  // namespace kr::app
