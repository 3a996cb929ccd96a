#include "app/startup/program_setup.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/auth/auth_context.h"
#include "app/backup/backup_commands.h"
#include "app/backup/backup_scheduler.h"
#include "app/identity/machine_identity.h"
#include "app/live/live_change_listener.h"
#include "app/legacy/legacy_bootstrap.h"
#include "app/legacy/legacy_data_dir.h"
#include "app/live/live_change_poller.h"
#include "app/startup/data_folder.h"
#include "app/startup/exit.h"
#include "app/startup/init_database.h"
#include "app/startup/local_data.h"
#include "app/shop/link_state.h"
#include "app/phone/discovery.h"
#include "app/phone/phone_mode.h"
#include "app/phone/phone_mode.h"
#include "app/phone_native/linux_native_side.h"
#include "app/phone_native/share_folder.h"
#include "app/server/lan_server.h"
#include "app/startup/setup_app.h"
#include "app/tills/placement_saver.h"
#include "app/tills/till_windows.h"
#include "app/tills/tills_state.h"
#include "app/tills/window_shell_gtk.h"
#include "db/registers/binding_state.h"
#include "db/auth/signing_secret.h"
#include "db/document_scan/scan_settings.h"
#include "db/config/resolve.h"
#include "db/users/accounts_start_step.h"
#include "db/util/codes.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"

namespace kr::app {

namespace {

class Services final : public ProgramServices {
 public:
  void set_open_views(int n) override {
    std::lock_guard lock(mutex_);
    open_views_ = n;
    if (poller_) poller_->set_open_window_count(n);
  }
  void start_poller(db::DbState& db, EventSink& sink) {
    std::lock_guard lock(mutex_);
    poller_ = std::make_unique<LiveChangePoller>(db, sink);
    poller_->set_open_window_count(open_views_);
  }
  void start_saver(std::shared_ptr<tills::TillsState> tills, std::shared_ptr<tills::WindowShell> shell) {
    std::lock_guard lock(mutex_);
    saver_ = std::make_unique<tills::PlacementSaver>(std::move(tills), std::move(shell));
  }
  void start_listener(const std::string& url, EventSink& sink) {
    std::lock_guard lock(mutex_);
    listener_ = std::make_unique<LiveChangeListener>(url, sink);
  }

 private:
  std::mutex mutex_;
  int open_views_ = 0;
  std::unique_ptr<LiveChangePoller> poller_;
  std::unique_ptr<LiveChangeListener> listener_;
  std::unique_ptr<tills::PlacementSaver> saver_;
};

}  // namespace

void run_program_setup(App& app, StartupDialogs& dialogs, ShopServices& shop) {
  auto services = std::make_shared<Services>();
  app.manage<ProgramServices>(services);

  InitDatabaseDeps deps{shop, dialogs,
                        [](const db::DatabaseTarget& t) { return db::open_database(t); },
                        [](db::DbState& db) { return hex_text(auth::instance_secret(db, secrets::machine_sealer())); },
                        std::nullopt};
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) deps.program_folder = exe.parent_path();

  SetupSteps steps = missing_steps();
  steps.app_path_resolver = [] { return app_path_resolver(); };
  // A phone's folder holds the shop's data as its PC gives it, never an
  // older application's.
  steps.migrate_legacy_data_dir = [] {
    if (phone::phone_mode_enabled()) return;
    if (auto folder = data_folder_location()) legacy::migrate_legacy_data_dir(*folder);
  };
  steps.resolve_database_config = [](const std::filesystem::path& p) { return db::resolve_database_config(p); };
  steps.init_database = [&deps](const std::filesystem::path& p, const db::ResolvedDbConfig& c) {
    return init_database(deps, p, c);
  };
  steps.sync_triggers_install = [](db::Connection& c) {
    if (c.is_sqlite()) db::sync_triggers_install_sqlite(c);
    else db::sync_triggers_install_pg(c);
  };
  steps.start_live_listener = [&app, services](const std::string& url) { services->start_listener(url, app.events()); };
  steps.shop_link_state = [] { return shop::shop_link_state(); };
  steps.local_data_present = [](const std::filesystem::path& folder) { return local_data_present(folder); };
  steps.machine_identity = [](const std::filesystem::path& db_path) { return machine_identity(machine_id_path(db_path)); };
  // Made here, on the thread that will run the window loop. Without a
  // running window loop (--serve) its operations answer "no display".
  auto shell = tills::make_gtk_window_shell();
  app.manage<tills::WindowShell>(shell);
  auto data_folder = std::make_shared<std::filesystem::path>();
  steps.legacy_json_bootstrap = [&app, data_folder](db::DbState& db, const std::string& machine_id,
                                                   bool import_allowed) -> std::optional<std::string> {
    auto content = legacy::legacy_json_bootstrap(db, *data_folder, machine_id, import_allowed, shop::shop_link_state());
    auto warning = content.error;
    app.manage<registers::RegisterBindingState>(std::make_shared<registers::RegisterBindingState>(std::move(content)));
    return warning;
  };
  steps.tills_restore_at_start = [&app, services, shell, data_folder](db::DbState& db) {
    const auto path = *data_folder / "tills.json";
    auto tills_state = std::make_shared<tills::TillsState>(path, tills::load_tills_at_start(path));
    app.manage<tills::TillsState>(tills_state);
    // The windows themselves open once the window loop runs
    // (program_windows_started); the threads start now.
    try {
      services->start_saver(tills_state, shell);
      services->start_poller(db, app.events());
    } catch (const std::system_error& e) {
      fatal_stop("failed to spawn thread", e.what());
    }
  };

  auto auth_sources = std::make_shared<AuthSources>();
  // Every PC of a linked shop signs sessions with the shop's secret from its
  // link, so a session opened on one till is good on the others.
  auth_sources->shop_link_secret = []() -> std::optional<std::string> {
    auto link = shop::shop_link_state();
    if (!link || link->auth_secret.empty()) return std::nullopt;
    return link->auth_secret;
  };
  steps.ensure_cash_control_mode = [auth_sources](db::DbState& db) {
    auth::AuthState state{db, *auth_sources->sealer, auth_sources->shop_link_secret, auth_sources->auth_secret_env,
                          auth_sources->data_dir};
    users::accounts_start_step(state);
    // A reading key stored in clear by an earlier release is sealed now.
    scan::seal_clear_scan_key(state);
  };
  steps.app_path_resolver = [auth_sources, data_folder] {
    auto folder = app_path_resolver();
    auth_sources->data_dir = folder;
    *data_folder = folder;
    return folder;
  };

  steps.spawn_lan_server_thread = [&app, auth_sources](db::DbState& db) {
    // The server's requests reach the database and the sign-in sources
    // through the application from the first one on; the set-up owns the
    // database until it hands it over below.
    app.manage<AuthSources>(auth_sources);
    app.manage<db::DbState>(std::shared_ptr<db::DbState>(&db, [](db::DbState*) {}));
    try {
      server::spawn_lan_server_thread(app);
    } catch (const Error& e) {
      fatal_stop("failed to spawn thread", e.what());
    }
  };

  // Right after the LAN server, on its host and port.
  steps.phone_discovery_start = [&app](db::DbState&) { phone::phone_discovery_start(app); };

  steps.spawn_backup_scheduler = [](db::DbState& db) {
    try {
      spawn_backup_scheduler(db, backup_work_dir());
    } catch (const std::system_error& e) {
      fatal_stop("failed to spawn backup scheduler", e.what());
    }
  };

  SetupResult result = setup_app(steps);
  app.manage<AuthSources>(auth_sources);
  app.manage<db::DbState>(result.db);

  // The phone plugin: its share folder starts empty; only a phone has a
  // native side behind it.
  phone::phone_plugin_setup();
  if (phone::phone_mode_enabled()) {
    app.manage<phone::NativeSide>(
        std::make_shared<phone::LinuxNativeSide>(&phone::share_folder_location, &phone::share_destination));
  }
}

void program_windows_started(App& app) {
  auto shell = app.try_state<tills::WindowShell>();
  auto services = app.try_state<ProgramServices>();
  if (shell && services) {
    // The change poller counts the open till windows.
    shell->on_windows_changed([services](int n) { services->set_open_views(n); });
  }
  tills::till_windows_at_start(app);
}

void program_bring_forward(App& app) { tills::main_window_bring_forward(app); }

}  // namespace kr::app
