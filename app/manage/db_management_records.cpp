/*
 * Writes the database management replies as JSON and reads the config argument from it. The
 * writers fill an ordered_json, which keeps members in the order they are set, so the order of the
 * assignments is the order in the reply. The reader stops at the first member that does not fit.
 */
#include "app/manage/db_management_records.h"

#include "app/command/reply.h"
#include "db/auth/json_kind.h"
#include "db/error.h"

namespace kr::app {

namespace {

// Names a text by its kind only: a config given as "abc" yields "invalid type: string, expected
// struct ManagedDatabaseConfig".
std::string unexpected(const nlohmann::json& v) { return v.is_string() ? "string" : auth::json_unexpected(v); }

std::string member_text(const nlohmann::json& v) {
  if (!v.is_string()) fail("invalid type: " + unexpected(v) + ", expected a string");
  return v.get<std::string>();
}

// The empty URL member stays present so that the object keeps the shape the config reader accepts.
nlohmann::ordered_json config_json(const std::string& driver) {
  nlohmann::ordered_json j;
  j["driver"] = driver;
  j["postgresUrl"] = "";
  return j;
}

}  // namespace

std::string write_db_status(const DbStatus& s) {
  nlohmann::ordered_json j;
  j["driver"] = s.driver;
  j["configured"] = s.configured;
  j["connected"] = s.connected;
  j["database_path"] = s.database_path;
  return write_json(j);
}

std::string write_database_management(const DatabaseManagement& m) {
  nlohmann::ordered_json j;
  j["activeDriver"] = m.active_driver;
  j["activeTarget"] = m.active_target;
  j["connected"] = m.connected;
  j["source"] = m.source;
  j["configFilePath"] = m.config_file_path;
  j["sqlitePath"] = m.sqlite_path;
  j["environmentOverride"] = m.environment_override;
  j["secretProtected"] = m.secret_protected;
  j["activeConfig"] = config_json(m.active_config_driver);
  j["draftConfig"] = config_json(m.draft_config_driver);
  return write_json(j);
}

std::string write_database_config_saved(const DatabaseConfigSaved& s) {
  nlohmann::ordered_json j;
  j["ok"] = true;
  j["requiresRestart"] = true;
  j["configFilePath"] = s.config_file_path;
  return write_json(j);
}

db::ManagedDatabaseConfig read_managed_database_config(const nlohmann::json& v) {
  if (!v.is_object()) fail("invalid type: " + unexpected(v) + ", expected struct ManagedDatabaseConfig");
  db::ManagedDatabaseConfig config;
  // Uses find because operator[] on a const object is undefined for a missing key.
  auto driver = v.find("driver");
  if (driver == v.end()) fail("missing field `driver`");
  config.driver = member_text(*driver);
  // Absent and null differ: an absent URL keeps the default, a null one is refused as not a
  // string.
  if (auto url = v.find("postgresUrl"); url != v.end()) config.postgres_url = member_text(*url);
  return config;
}

}  // namespace kr::app
