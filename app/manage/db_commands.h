#pragma once
// The command rows of database management: db_status, db_get_management,
// db_test_configuration, db_save_configuration, db_wipe.
namespace kr::app {
class CommandTable;
void add_database_commands(CommandTable& table);
}  // namespace kr::app
