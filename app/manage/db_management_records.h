#pragma once
// The replies of the database management commands and the reader of their
// `config` argument. No reply ever carries a connection URL in clear: targets
// are masked and the records' URLs are always empty.
#include <string>

#include <nlohmann/json.hpp>

#include "db/config/types.h"

namespace kr::app {

// db_status, db_test_configuration.
struct DbStatus {
  std::string driver;  // "sqlite" or "postgres"
  bool configured = true;
  bool connected = false;
  std::string database_path;  // the target, password masked
};

// db_get_management.
struct DatabaseManagement {
  std::string active_driver;
  std::string active_target;  // masked
  bool connected = false;
  std::string source;  // defaultSqlite, savedFile or environment
  std::string config_file_path;
  std::string sqlite_path;
  bool environment_override = false;
  bool secret_protected = false;
  std::string active_config_driver;
  std::string draft_config_driver;
};

// db_save_configuration.
struct DatabaseConfigSaved {
  std::string config_file_path;
};

std::string write_db_status(const DbStatus& s);
std::string write_database_management(const DatabaseManagement& m);
std::string write_database_config_saved(const DatabaseConfigSaved& s);

// The `config` argument: an object with a text `driver` (required) and a
// text `postgresUrl` (empty when absent); other members are ignored. Throws
// kr::Error with the reader message ("missing field `driver`",
// "invalid type: …, expected struct ManagedDatabaseConfig"). A text found
// where it does not belong is never quoted back: it may be a URL.
db::ManagedDatabaseConfig read_managed_database_config(const nlohmann::json& v);

}  // namespace kr::app
