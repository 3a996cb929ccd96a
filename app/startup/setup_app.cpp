/*
 * Runs the start steps strictly in sequence, each building on earlier results: the folder gives
 * the database path, the path the configuration, and both the database that later steps borrow by
 * reference. How bad a failure is gets decided here, step by step: fatal_stop ends the start,
 * while journal, user profile and phone discovery errors are only logged. A caller takes the
 * defaults of missing_steps and replaces those it has modules for.
 */
#include "app/startup/setup_app.h"

#include <cstdio>

#include "app/phone/phone_mode.h"
#include "app/startup/exit.h"

namespace kr::app {

namespace {

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The closure keeps only the pointer, so `what` must outlive the step; the string literals passed
// below do.
std::function<void(db::DbState&)> not_built(const char* what) {
  return [what](db::DbState&) { log_line(std::string("[startup] ") + what + ": not part of this build"); };
}

}  // namespace

SetupSteps missing_steps() {
  // Steps not assigned below, such as app_path_resolver and init_database, stay empty, and calling
  // an empty std::function throws std::bad_function_call: the caller must fill them before
  // setup_app.
  SetupSteps s;
  s.migrate_legacy_data_dir = [] {};  // nothing of an earlier product to move on this platform
  s.sync_triggers_install = [](db::Connection&) { log_line("[startup] change journal: not part of this build"); };
  s.start_live_listener = [](const std::string&) { log_line("[startup] live changes: not part of this build"); };
  s.shop_link_state = [] { return std::optional<ShopLink>(); };
  s.legacy_json_bootstrap = [](db::DbState&, const std::string&, bool) -> std::optional<std::string> {
    log_line("[startup] legacy import and register binding: not part of this build");
    return std::nullopt;
  };
  s.ensure_cash_control_mode = not_built("user profiles and cash control");
  s.spawn_lan_server_thread = not_built("LAN server");
  s.phone_discovery_start = not_built("phone discovery");
  s.spawn_backup_scheduler = not_built("backup scheduler");
  s.show_main_window = [] {};
  s.tills_restore_at_start = not_built("till windows");
  return s;
}

SetupResult setup_app(SetupSteps& steps) {
  SetupResult out;

  try {
    steps.migrate_legacy_data_dir();
  } catch (const Error& e) {
    fatal_stop("failed to migrate the legacy Kavrelo data directory", e.what());
  }

  try {
    out.data_folder = steps.app_path_resolver();
  } catch (const Error& e) {
    fatal_stop("failed to resolve db path", e.what());
  }
  out.db_path = out.data_folder / "pos.sqlite";

  db::ResolvedDbConfig config;
  try {
    config = steps.resolve_database_config(out.db_path);
  } catch (const Error& e) {
    fatal_stop("failed to resolve db config", e.what());
  }

  // Outside any try block, so an exception from here goes straight to the caller. The result is
  // dereferenced next and must not be null.
  out.db = steps.init_database(out.db_path, config);

  // The change journal; a poisoned lock skips the step without a word.
  if (!out.db->poisoned()) {
    try {
      out.db->run([&](db::Connection& c) { steps.sync_triggers_install(c); });
    } catch (const Error& e) {
      if (!out.db->poisoned()) log_line(std::string("The journal of changes for linked phones could not be set up: ") + e.what());
    }
  }

  if (const auto* pg = std::get_if<db::PostgresTarget>(&out.db->config().target)) {
    try {
      steps.start_live_listener(pg->url);
    } catch (const std::system_error& e) {
      fatal_stop("failed to spawn thread", e.what());
    }
  }

  const auto link = steps.shop_link_state();
  // A member's local data is never imported: with data present and role "member" this gives true
  // && (false || false), so false. Without a link the same data gives true.
  out.import_allowed = steps.local_data_present(out.data_folder) && (!link || link->role == "host");

  try {
    out.machine_id = steps.machine_identity(out.db_path);
  } catch (const Error& e) {
    fatal_stop("failed to resolve this machine's identity", e.what());
  }

  if (auto warning = steps.legacy_json_bootstrap(*out.db, out.machine_id, out.import_allowed)) {
    log_line("Register binding warning: " + *warning);
  }

  try {
    steps.ensure_cash_control_mode(*out.db);
  } catch (const Error& e) {
    log_line(std::string("Failed to migrate user profiles into the users table: ") + e.what());
  }

  // A phone serves no other device and backs up nothing of its own: the
  // shop's data is the PC's.
  if (!phone::phone_mode_enabled()) {
    steps.spawn_lan_server_thread(*out.db);
    try {
      steps.phone_discovery_start(*out.db);
    } catch (const Error& e) {
      log_line(std::string("[phone-link] discovery could not start: ") + e.what());
    }
    steps.spawn_backup_scheduler(*out.db);
  }

  try {
    steps.show_main_window();
  } catch (...) {
    // showing the main window is best effort
  }
  steps.tills_restore_at_start(*out.db);
  // The steps received plain references to the database, so the caller must keep `db` alive while
  // anything they started uses it.
  return out;
}

}  // namespace kr::app
