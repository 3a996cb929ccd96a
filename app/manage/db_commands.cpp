/*
 * Registers the database management commands in the command table. A row joins the command's name
 * and mode with a reply writer, a lambda that forwards to the command's body, and the argument
 * kinds. Those kinds must stand in the order of the lambda's parameters.
 */
#include "app/manage/db_commands.h"

#include "app/command/command_table.h"
#include "app/manage/db_management.h"

namespace kr::app {

namespace {

// Ties a reply record to the function that writes it as JSON; test and status share this one.
inline constexpr Reply<DbStatus> reply_db_status{"reply_db_status", &write_db_status};
inline constexpr Reply<DatabaseManagement> reply_database_management{"reply_database_management",
                                                                     &write_database_management};
inline constexpr Reply<DatabaseConfigSaved> reply_database_config_saved{"reply_database_config_saved",
                                                                        &write_database_config_saved};

}  // namespace

void add_database_commands(CommandTable& t) {
  // The one row without a token: db_status answers without a signed-in manager.
  t.add("db_status", "database", Mode::Sync, reply_db_status, [](db::DbState& db) { return db_status(db); }, arg::db);
  t.add("db_get_management", "database", Mode::Sync, reply_database_management,
        [](App& app, const std::string& token) { return db_get_management(app, token); }, arg::app,
        arg::Text{"authToken"});
  // Testing and saving read their config with the same reader, so both accept the same shape.
  t.add("db_test_configuration", "database", Mode::Sync, reply_db_status,
        [](App& app, const db::ManagedDatabaseConfig& config, const std::string& token) {
          return db_test_configuration(app, config, token);
        },
        arg::app, arg::Record{"config", &read_managed_database_config}, arg::Text{"authToken"});
  t.add("db_save_configuration", "database", Mode::Sync, reply_database_config_saved,
        [](App& app, const db::ManagedDatabaseConfig& config, const std::string& token) {
          return db_save_configuration(app, config, token);
        },
        arg::app, arg::Record{"config", &read_managed_database_config}, arg::Text{"authToken"});
  // The body returns nothing, so success is the unit reply and a refusal leaves as an exception.
  t.add("db_wipe", "database", Mode::Sync, reply_unit,
        [](App& app, const std::string& token) { db_wipe(app, token); }, arg::app, arg::Text{"authToken"});
}

}  // namespace kr::app
