#pragma once
// The set-up that turns an empty process into a working till, in a fixed
// order: data folder, configuration, database, change journal, live changes,
// machine identity, legacy data and register binding, user profiles, the
// background services, then the windows. Each step that belongs to another
// module is a seam; a step whose module is not part of this build says so in
// one tagged line on the error output and does nothing.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/startup/shop_services.h"
#include "db/config/types.h"
#include "db/frame/db_state.h"

namespace kr::app {

struct SetupSteps {
  std::function<void()> migrate_legacy_data_dir;
  std::function<std::filesystem::path()> app_path_resolver;
  std::function<db::ResolvedDbConfig(const std::filesystem::path& db_path)> resolve_database_config;
  std::function<std::unique_ptr<db::DbState>(const std::filesystem::path& db_path, const db::ResolvedDbConfig&)> init_database;
  // Installs the change journal on the open connection (under the lock).
  std::function<void(db::Connection&)> sync_triggers_install;
  // Starts the PostgreSQL change listener on its own thread.
  std::function<void(const std::string& url)> start_live_listener;
  std::function<std::optional<ShopLink>()> shop_link_state;
  std::function<bool(const std::filesystem::path& data_folder)> local_data_present;
  std::function<std::string(const std::filesystem::path& db_path)> machine_identity;
  // Imports the previous product's data once and binds this PC to its
  // register; returns the warning text of the binding record, if any.
  std::function<std::optional<std::string>(db::DbState&, const std::string& machine_id, bool import_allowed)>
      legacy_json_bootstrap;
  std::function<void(db::DbState&)> ensure_cash_control_mode;
  std::function<void(db::DbState&)> spawn_lan_server_thread;
  std::function<void(db::DbState&)> phone_discovery_start;
  std::function<void(db::DbState&)> spawn_backup_scheduler;
  std::function<void()> show_main_window;
  std::function<void(db::DbState&)> tills_restore_at_start;
};

struct SetupResult {
  std::filesystem::path data_folder;
  std::filesystem::path db_path;
  std::shared_ptr<db::DbState> db;
  std::string machine_id;
  bool import_allowed = false;
};

// Steps of modules this build does not have: each writes its tagged line.
SetupSteps missing_steps();

// Runs the set-up; a fatal step throws ExitProcess (see exit.h).
SetupResult setup_app(SetupSteps& steps);

}  // namespace kr::app
