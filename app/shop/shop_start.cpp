/*
 * Opens the shop database for a linked PC and adapts the shop functions to app::ShopServices. A
 * member pins the certificate and connects; a host checks its cluster, writes certificate and
 * configuration, starts its server and connects. The host then looks for kShopMovedMark: without
 * it the local SQLite data goes through shop_move_run, with it the proof left by hosting decides
 * whether the data must be moved once more. Errors caught while opening leave as HostedStartError,
 * whose move_failed tells a failed move from another failed start.
 */
#include "app/shop/shop_start.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "app/shop/link_file.h"
#include "app/shop/link_state.h"
#include "app/shop/local_postgres.h"
#include "app/shop/shop_find.h"
#include "app/shop/shop_host.h"
#include "app/shop/shop_urls.h"
#include "app/shop/tailscale.h"
#include "app/startup/stay_ready.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/migrations/migration_registry.h"
#include "db/move/shop_move.h"
#include "db/move/shop_move_proof.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"

namespace kr::shop {

namespace fs = std::filesystem;

namespace {

// Being noreturn, it can end the catch blocks of functions that return a value. move_failed is set
// for steps that move data or open the database right after a move.
[[noreturn]] void start_failed(const std::string& text, bool move_failed = false) {
  throw app::HostedStartError{text, move_failed};
}

app::HostedConnection start_member(const app::ShopLink& link) {
  std::string url;
  try {
    // The pin must come before the connection that uses it. It is left in place, unlike in
    // shop_join_run, which removes its pin after the test.
    read_shop_certificate(link.certificate);
    url = member_database_url(link.host, link.port, link.password);
  } catch (const Error& e) {
    start_failed(e.what());
  }
  try {
    return {db::open_database(db::PostgresTarget{url}), url};
  } catch (const Error& e) {
    start_failed(e.what());
  }
}

// Whether this PC's file still holds what the shop database was copied
// from; a file that cannot be read proves nothing.
bool file_unchanged(const fs::path& db_path, const std::string& proof) {
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec)) return false;
  try {
    auto sqlite = db::SqliteConnection::open(db_path, /*wal=*/false);
    // The snapshot keeps the digest to one state of the file, even if something writes to it while
    // the tables are read.
    db::move::SqliteReadSnapshot snapshot(*sqlite);
    return db::move::sqlite_content_digest(*sqlite) == proof;
  } catch (const Error&) {
    return false;
  }
}

// A shop database that hosting copied keeps its proof until the first start
// finds the file unchanged; a file written to since is moved again, through
// a new trial, so that nothing sold meanwhile is left behind.
app::HostedConnection kept_or_moved_again(std::unique_ptr<db::Connection> conn, const std::string& url,
                                          const LocalPostgres& server, const std::string& password,
                                          const fs::path& db_path) {
  // Three cases: no proof leaves the database as it is, a proof that matches the file is only
  // cleared, and one that differs moves the file again first.
  std::optional<std::string> proof;
  try {
    proof = db::move::shop_move_proof_read(*conn);
  } catch (const Error& e) {
    start_failed(e.what());
  }
  if (proof && !file_unchanged(db_path, *proof)) {
    // Closed before the trial and opened again by URL after it, so conn does not stay attached to
    // the shop database during the second move.
    conn.reset();
    try {
      shop_move_through_trial(server, password, db_path);
    } catch (const Error& e) {
      start_failed(e.what(), true);
    }
    try {
      conn = db::open_database(db::PostgresTarget{url});
    } catch (const Error& e) {
      start_failed(e.what(), true);
    }
  }
  if (proof) {
    try {
      // Once the proof is cleared, later starts skip the comparison with the local file. A failed
      // move throws before this line, so it clears nothing here.
      db::move::shop_move_proof_clear(*conn);
    } catch (const Error& e) {
      start_failed(e.what());
    }
  }
  return {std::move(conn), url};
}

app::HostedConnection start_host(const app::ShopLink& link, const std::optional<fs::path>& program_folder,
                                 const fs::path& db_path) {
  // A bare "pos.sqlite" has no parent, so its folder is the current one, ".".
  const fs::path folder = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
  const auto server = local_postgres_layout(program_folder, folder / kClusterFolder, link.port);
  if (!server) start_failed("PostgreSQL's programs are missing from this installation of Kavrelo");
  std::error_code ec;
  // PostgreSQL writes PG_VERSION into each data folder it initialises. Without it there is no
  // cluster to start, so the start fails here instead of going on without the shop's data.
  if (!fs::is_regular_file(server->data / "PG_VERSION", ec)) {
    start_failed("The shop's database folder is missing: " + server->data.string());
  }
  const std::string url = local_database_url(link.port, link.password, kShopDatabaseName);
  std::unique_ptr<db::Connection> conn;
  try {
    // The certificate is the link's, written again at every start; the key
    // stays the one hosting made.
    const CertificatePair files{folder / kShopCertificateFile, folder / kShopKeyFile};
    // Order matters: certificate and configuration must be on disk before the server starts, and
    // the server must run before the connection is opened.
    db::write_file_atomically(files.certificate, link.certificate, 0600);
    hand_to_server(files.certificate);
    write_postgres_config(*server, files);
    run_local_postgres(*server);
    conn = db::open_database(db::PostgresTarget{url});
  } catch (const Error& e) {
    start_failed(e.what());
  }

  // Every start after the first finds the mark and moves nothing, whatever
  // became of the local file meanwhile.
  bool moved_before = false;
  try {
    moved_before = db::migration_recorded(*conn, db::move::kShopMovedMark);
  } catch (const Error& e) {
    start_failed(e.what());
  }
  if (moved_before) return kept_or_moved_again(std::move(conn), url, *server, link.password, db_path);

  // The target takes over conn; from here the connection is reached through it.
  auto target = shop_move_target(std::move(conn), url, folder);
  db::move::MoveOutcome outcome;
  try {
    outcome = db::move::shop_move_run(*target, db_path);
  } catch (const Error& e) {
    start_failed(e.what(), true);
  }
  // Nothing was moved, so the connection is taken back and used, and a failure here is not
  // reported as a failed move.
  if (!outcome.moved) {
    try {
      return {target->take_connection(), url};
    } catch (const Error& e) {
      start_failed(e.what());
    }
  }
  // Lets go of the target before the database is opened anew.
  target.reset();
  try {
    // The schema step runs again over the moved data.
    return {db::open_database(db::PostgresTarget{url}), url};
  } catch (const Error& e) {
    start_failed(e.what(), true);
  }
}

void log_line(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// Forwards start-up's calls to the free functions of this namespace. The shop:: prefix is needed
// where a member has the same name: it hides the free function, so a bare call would find the
// member itself.
class LinkedShopServices final : public app::ShopServices {
 public:
  std::optional<fs::path> find_postgres_programs(const std::optional<fs::path>& program_folder) override {
    return shop::find_postgres_programs(program_folder, true);
  }
  std::optional<app::ShopLink> shop_link_file_read(const fs::path& data_folder) override {
    return shop::shop_link_file_read(data_folder);
  }
  app::HostedConnection shop_db_start_hosted(const app::ShopLink& link, const std::optional<fs::path>& program_folder,
                                             const fs::path& db_path) override {
    return shop::shop_db_start_hosted(link, program_folder, db_path);
  }
  void shop_db_abandon(const app::ShopLink& link, const std::optional<fs::path>& program_folder,
                       const fs::path& data_folder) override {
    shop::shop_db_abandon(link, program_folder, data_folder);
  }
  std::optional<std::string> shop_host_lookup(const app::ShopLink& link) override {
    return shop::shop_host_lookup(system_shop_finder(), link);
  }
  void shop_link_file_write(const fs::path& data_folder, const app::ShopLink& link) override {
    shop::shop_link_file_write(data_folder, link);
  }
  void wait_tailscale_ready(int seconds) override {
    shop::wait_tailscale_ready(system_tailscale(), seconds, [](std::chrono::seconds d) { std::this_thread::sleep_for(d); });
  }
  std::string tailscale_state() override { return detect_vpn_networks(system_tailscale()).state; }
  void open_tailscale_app() override {
    try {
      shop::open_tailscale_app(system_tailscale());
    } catch (const Error& e) {
      log_line(std::string("[shop] Tailscale could not be opened: ") + e.what());
    }
  }
  // A new installation hosts by itself only with programs of its own
  // installation (KR_POSTGRES_DIR or beside the program), not the system's.
  bool local_postgres_layout(const std::optional<fs::path>& program_folder, const fs::path&, int) override {
    return shop::find_postgres_programs(program_folder, false).has_value();
  }
  app::ShopLink shop_host_setup(const std::optional<fs::path>& program_folder, const fs::path& cluster_folder, int port,
                                const fs::path& data_folder, const fs::path& db_path,
                                const std::string& secret_hex) override {
    // port must fit 16 bits, since the cast wraps: 65537 would become 1.
    const auto server = shop::local_postgres_layout(program_folder, cluster_folder, static_cast<std::uint16_t>(port));
    if (!server) fail("shop:no-programs");
    return shop::shop_host_setup(*server, data_folder, db_path, secret_hex).link;
  }
  void apply_startup_setting_at_launch(const fs::path& data_folder) override {
    app::apply_stay_ready_at_launch(data_folder, app::keep_awake(), app::autostart_entry_path(),
                                    app::current_exe_text());
  }
};

}  // namespace

app::HostedConnection shop_db_start_hosted(const app::ShopLink& link, const std::optional<fs::path>& program_folder,
                                           const fs::path& db_path) {
  // Any role other than "member" starts as the host.
  if (link.role == "member") return start_member(link);
  return start_host(link, program_folder, db_path);
}

void shop_db_abandon(const app::ShopLink& link, const std::optional<fs::path>& program_folder,
                     const fs::path& data_folder) {
  // Without a layout, stopping and setting aside are skipped and the link is still removed. A
  // failed stop is logged and does not keep the cluster from being set aside.
  if (const auto server = local_postgres_layout(program_folder, data_folder / kClusterFolder, link.port)) {
    try {
      local_postgres_stop(*server);
    } catch (const Error& e) {
      log_line(std::string("[shop] the shop's server did not stop: ") + e.what());
    }
    shop_db_set_aside(server->data);
  }
  shop_link_file_remove(data_folder);
}

std::unique_ptr<app::ShopServices> linked_shop_services() { return std::make_unique<LinkedShopServices>(); }

}  // namespace kr::shop
