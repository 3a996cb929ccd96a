#pragma once
// The shell's own commands: app_get_info, app_get_paths, save_export_file,
// save_export_bytes.
namespace kr::app {
class CommandTable;
void add_shell_commands(CommandTable& table);
}  // namespace kr::app
