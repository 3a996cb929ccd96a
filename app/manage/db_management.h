#pragma once
// The bodies of the database management commands. All but db_status act for
// a signed-in manager: the token is checked first, and a refused token or
// another role ends the command before anything is opened, read or changed.
#include <string>

#include "app/command/app_handle.h"
#include "app/manage/db_management_records.h"
#include "db/config/types.h"
#include "db/frame/db_state.h"

namespace kr::app {

inline constexpr const char* kRefuseGetManagement = "Seul un responsable peut consulter la configuration de production";
inline constexpr const char* kRefuseTestConfiguration = "Seul un responsable peut tester les identifiants de base de données";
inline constexpr const char* kRefuseSaveConfiguration =
    "Seul un responsable peut remplacer les identifiants de base de données";
inline constexpr const char* kRefuseWipe = "Seul un responsable peut réinitialiser la base de données";

// Which database is in use and whether it answers; never fails because of
// the database (an unreachable one shows connected false).
DbStatus db_status(db::DbState& db);

// The active database, where its configuration came from and the saved
// configuration ("database-config.json" in the plain form is rewritten
// sealed as it is read).
DatabaseManagement db_get_management(App& app, const std::string& token);

// Opens the configuration's target on a connection of its own (PostgreSQL:
// giving up after 10 s of connecting) and closes it; saves nothing.
DbStatus db_test_configuration(App& app, const db::ManagedDatabaseConfig& config, const std::string& token);

// The same test, then "database-config.json" written sealed for the next
// start. A configuration that does not open leaves the file untouched.
DatabaseConfigSaved db_save_configuration(App& app, const db::ManagedDatabaseConfig& config, const std::string& token);

// Empties the business data of the active database, then removes the earlier
// JSON storage's files from the data folder (only once the wipe committed).
void db_wipe(App& app, const std::string& token);

}  // namespace kr::app
