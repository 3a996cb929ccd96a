/*
 * Reports on the active database, tests or saves another configuration, and wipes the business
 * data. Except for db_status, a command opens an AuthCall and passes require_manager before its
 * own work. Testing and saving both rely on check_database_config to throw for a configuration
 * that does not open. Saving only writes the file, so the running connection stays as it is.
 */
#include "app/manage/db_management.h"

#include <filesystem>
#include <system_error>

#include "app/auth/auth_context.h"
#include "app/startup/data_folder.h"
#include "db/auth/session_check.h"
#include "db/config/config_file.h"
#include "db/config/managed_config.h"
#include "db/config/redact.h"
#include "db/manage/check_database_config.h"
#include "db/manage/legacy_files.h"
#include "db/manage/ping_database.h"
#include "db/manage/wipe_database.h"

namespace kr::app {

namespace {

constexpr const char* kSqliteFileName = "pos.sqlite";

// The manager check of every command here but db_status: the session's
// text for a refused token, the command's own refusal for another role.
void require_manager(AuthCall& call, const std::string& token, const char* refusal) {
  // A refused token throws here with the session's own text, so the refusal below is met only by a
  // signed-in user of another role.
  const auth::SessionUser user = auth::require_session_user(call.state(), token);
  if (!auth::is_manager(user)) fail(refusal);
}

db::DatabaseTarget tested_target(const db::ManagedDatabaseConfig& config) {
  return db::check_database_config(app_path_resolver(), config);
}

}  // namespace

DbStatus db_status(db::DbState& db) {
  const db::DatabaseTarget& target = db.config().target;
  // configured is fixed at true because a DbState already holds a resolved target; only connected
  // depends on the database answering.
  return DbStatus{db::target_driver(target), true, db::database_answers(db), db::redact_database_url(target)};
}

DatabaseManagement db_get_management(App& app, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token, kRefuseGetManagement);
  db::DbState& db = call.db();
  const std::filesystem::path sqlite_path = app_path_resolver() / kSqliteFileName;
  const db::ResolvedDbConfig& resolved = db.config();

  const auto saved = db::read_database_config_file(resolved.config_path);
  std::error_code ec;
  // Needs both a configuration that was read and a file present now; an error from exists lands in
  // ec and counts as absent.
  const bool file_still_there = saved && std::filesystem::exists(resolved.config_path, ec) && !ec;
  // With nothing saved, the draft mirrors the running target, so the reply still has a draft
  // driver.
  const db::ManagedDatabaseConfig draft = saved ? *saved : db::config_from_target(resolved.target);

  DatabaseManagement m;
  m.active_driver = db::target_driver(resolved.target);
  m.active_target = db::redact_database_url(resolved.target);
  m.connected = db::database_answers(db);
  m.source = db::source_name(resolved.source);
  m.config_file_path = resolved.config_path.string();
  m.sqlite_path = sqlite_path.string();
  m.environment_override = resolved.source == db::DatabaseConfigSource::Environment;
  m.secret_protected = file_still_there;
  m.active_config_driver = m.active_driver;
  m.draft_config_driver = draft.driver;
  return m;
}

DbStatus db_test_configuration(App& app, const db::ManagedDatabaseConfig& config, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token, kRefuseTestConfiguration);
  const db::DatabaseTarget target = tested_target(config);
  // Reaching this line means the check passed, which is why connected is simply true.
  return DbStatus{db::target_driver(target), true, true, db::redact_database_url(target)};
}

DatabaseConfigSaved db_save_configuration(App& app, const db::ManagedDatabaseConfig& config, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token, kRefuseSaveConfiguration);
  const std::filesystem::path folder = app_path_resolver();
  // Called for its exception alone: a throw here keeps the write below from running.
  db::check_database_config(folder, config);
  const std::filesystem::path path = db::database_config_path(folder / kSqliteFileName);
  db::write_database_config(path, config);
  return DatabaseConfigSaved{path.string()};
}

void db_wipe(App& app, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token, kRefuseWipe);
  // Must come first: if the wipe throws, the legacy files are still there.
  db::wipe_database(call.db());
  // The folder is not created here: without one there is nothing to remove.
  const auto folder = data_folder_location();
  std::error_code ec;
  // An error while looking at the folder gives false and ends the command like a missing folder,
  // without failing it.
  if (!folder || !std::filesystem::is_directory(*folder, ec)) return;
  db::remove_legacy_data_files(*folder);
}

}  // namespace kr::app
