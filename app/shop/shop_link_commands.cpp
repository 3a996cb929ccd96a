/*
 * Runs the settings' shop-link commands, each behind shop_manager_check. Hosting and joining find
 * the data folder, refuse a PC that is linked or set up by hand, then hand the work to
 * shop_host_setup or shop_join_run and answer with JSON. Two views of the link meet here:
 * shop_link_state is what the running process uses, the link file is what the next start will use,
 * and shop_link_status compares them to say whether a restart is needed. shop_restart starts the
 * program again so that the file takes effect.
 */
#include "app/shop/shop_link_commands.h"

#include <system_error>

#include "app/auth/auth_context.h"
#include "app/entry/restart.h"
#include "app/server/lan_config.h"
#include "app/shop/join_address.h"
#include "app/shop/link_file.h"
#include "app/shop/link_state.h"
#include "app/shop/local_postgres.h"
#include "app/shop/shop_commands.h"
#include "app/shop/shop_host.h"
#include "app/shop/shop_join.h"
#include "app/shop/shop_moving.h"
#include "app/shop/shop_pairing.h"
#include "app/startup/data_folder.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/open/sqlite_file_check.h"
#include "db/util/codes.h"

namespace kr::shop {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> running_program_folder() {
  std::error_code ec;
  // /proc/self/exe is Linux's link to the running binary: /opt/shop/bin/app gives /opt/shop/bin.
  // On an error the folder is unknown and the layout search goes without it.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

ShopInstallation installation_of(app::App& app) {
  if (auto i = app.try_state<ShopInstallation>()) return *i;
  ShopInstallation i;
  // restart stays empty here, which is how shop_restart knows to use restart_in_place.
  i.program_folder = running_program_folder();
  return i;
}

namespace {

std::optional<LocalPostgres> layout_of(const ShopInstallation& i, const fs::path& folder) {
  return local_postgres_layout(i.program_folder, folder / kClusterFolder, new_host_port(), i.system_programs);
}

std::string role_text(const std::optional<app::ShopLink>& link) { return link ? link->role : "alone"; }

// Ends this process with a fresh start of the program, holding the database
// writer's lock so that no write is cut in half; a SQLite file is noted as
// stopped cleanly.
[[noreturn]] void restart_in_place(app::App& app) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (auto db = app.try_state<db::DbState>()) {
    try {
      db->run([&](db::Connection&) {
        if (const auto* file = std::get_if<db::SqliteTarget>(&db->config().target); file && !file->path.empty())
          db::note_clean_stop(file->path);
        app::entry::restart_program(exe);
      });
    } catch (const Error&) {
      // A poisoned handle: start again all the same.
    }
  }
  // Reached when no database state is registered or when run threw an Error.
  app::entry::restart_program(exe);
}

}  // namespace

ShopFolders shop_data_folder(app::App& app) {
  fs::path folder;
  if (auto sources = app.try_state<app::AuthSources>(); sources && !sources->data_dir.empty()) {
    folder = sources->data_dir;
  } else {
    folder = app::app_path_resolver();
  }
  const fs::path db_path = folder / "pos.sqlite";
  // An empty folder leaves only "pos.sqlite", which has no parent; "/data" gives
  // "/data/pos.sqlite" and passes.
  if (!db_path.has_parent_path()) fail("No data folder");
  return {db_path.parent_path(), db_path};
}

void shop_link_precheck(app::App& app, const fs::path& folder) {
  if (shop_link_state()) fail("shop:already-linked");
  // Both places count because they can differ until a restart: a fresh join is only in the file,
  // and after shop_leave the link is still in use.
  if (shop_link_file_read(folder)) fail("shop:already-linked");
  if (auto db = app.try_state<db::DbState>()) {
    const auto& config = db->config();
    if (config.source != db::DatabaseConfigSource::DefaultSqlite ||
        std::holds_alternative<db::PostgresTarget>(config.target))
      fail("shop:set-up-by-hand");
  }
}

nlohmann::ordered_json shop_host(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  const ShopFolders f = shop_data_folder(app);
  shop_link_precheck(app, f.folder);
  const ShopInstallation installation = installation_of(app);
  const auto server = layout_of(installation, f.folder);
  if (!server) fail("shop:no-programs");
  std::string secret_hex;
  {
    // The AuthCall ends with this block, before the move begins, which needs the secret only as
    // hex text.
    app::AuthCall call(app);
    secret_hex = hex_text(auth::auth_signing_secret(call.state()));
  }
  HostedShop hosted;
  {
    // The move reads every table of the shop: phones asking for a copy
    // meanwhile are told to come back.
    const ShopMoving moving;
    hosted = shop_host_setup(*server, f.folder, f.db_path, secret_hex);
  }
  nlohmann::ordered_json j;
  j["tables"] = hosted.tables;
  j["rows"] = hosted.rows;
  return j;
}

nlohmann::ordered_json shop_join(app::App& app, std::string_view token, std::string_view address,
                                 std::string_view code, const std::optional<JoinEnvelope>& envelope) {
  shop_manager_check(app, token);
  const ShopFolders f = shop_data_folder(app);
  shop_link_precheck(app, f.folder);
  std::optional<JoinEnvelope> sealed = envelope;
  // An envelope handed in skips this block; shop_join_run still reads the address and opens the
  // envelope with the code.
  if (!sealed) {
    // Nothing goes to the host for a code or an address that cannot serve.
    join_host_from_address(address);
    if (normalize_join_code(code).size() != 16) fail("shop:bad-code");
    sealed = fetch_join_envelope(address);
  }
  const JoinedShop joined = shop_join_run(f.folder, address, code, *sealed);
  nlohmann::ordered_json j;
  j["storeName"] = joined.store_name;
  return j;
}

nlohmann::ordered_json shop_link_status(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  const ShopFolders f = shop_data_folder(app);
  const auto in_use = shop_link_state();
  const auto next = shop_link_file_read(f.folder);

  nlohmann::ordered_json j;
  j["role"] = role_text(in_use);
  // True for a link on one side only, or for two different roles: "member" in use and no file
  // gives true, "host" on both sides gives false. The other fields are not compared, and the
  // precheck refuses a new link while one is in use.
  j["restartNeeded"] = in_use.has_value() != next.has_value() || (in_use && next && in_use->role != next->role);
  j["nextRole"] = role_text(next);
  j["canHost"] = layout_of(installation_of(app), f.folder).has_value();
  j["blocked"] = nullptr;
  if (!in_use) {
    if (auto db = app.try_state<db::DbState>()) {
      const auto& config = db->config();
      // The environment is tested first, so PostgreSQL set there reads "environment", and
      // "postgres" is left for another source.
      if (config.source == db::DatabaseConfigSource::Environment) j["blocked"] = "environment";
      else if (std::holds_alternative<db::PostgresTarget>(config.target)) j["blocked"] = "postgres";
    }
  }
  if (in_use && in_use->role == "member") {
    j["address"] = in_use->host;
  } else {
    const std::string ip = app::server::lan_ip_text();
    // Loopback means nothing to another PC, so it is shown as an empty address.
    j["address"] = ip == "127.0.0.1" ? std::string() : ip;
  }
  j["lanPort"] = app::server::lan_server_port();
  j["databasePort"] = in_use ? in_use->port : new_host_port();
  if (const auto pairing = shop_pairing_current()) {
    j["pairing"] = {{"code", pairing->code}, {"expiresAt", pairing->expires_at}};
  } else {
    j["pairing"] = nullptr;
  }
  return j;
}

void shop_leave(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  const ShopFolders f = shop_data_folder(app);
  const auto link = shop_link_file_read(f.folder);
  // Works on the file alone, so a join can be undone before the restart; with no link this is a
  // quiet success.
  if (!link) return;
  if (link->role == "host") fail("shop:host-cannot-leave");
  shop_link_file_remove(f.folder);
}

void shop_restart(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  const ShopInstallation installation = installation_of(app);
  if (installation.restart) {
    installation.restart();
    return;
  }
  restart_in_place(app);
}

}  // namespace kr::shop
