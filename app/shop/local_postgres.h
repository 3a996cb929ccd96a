#pragma once
// The PostgreSQL server of the PC that hosts the shop: found among the
// installed programs, created with initdb in the data folder, configured by
// files written here, started, probed and stopped with pg_ctl. No service is
// installed: the server runs under this user's account, or, when the program
// runs as root (which the server refuses), under KR_POSTGRES_RUN_AS
// ("postgres" by default), which then owns the cluster, its log and its key.
//
// Every operation blocks (a start waits up to 90 s) and throws kr::Error with
// the text its callers show; none runs on the window's thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/process/run_program.h"
#include "db/frame/pg_connection.h"

namespace kr::shop {

// The port of a new host's server; KR_SHOP_DB_PORT moves it (tests).
inline constexpr std::uint16_t kShopDatabasePort = 54329;
std::uint16_t new_host_port();

inline constexpr std::string_view kShopDatabaseName = "kr_shop";
inline constexpr std::string_view kShopUser = "kr";
// The cluster's superuser: made by initdb with a password drawn for one
// hosting run and kept nowhere. It only makes the role "kr".
inline constexpr std::string_view kClusterAdmin = "kr_admin";

struct LocalPostgres {
  std::filesystem::path programs;  // the folder holding initdb, pg_ctl, postgres
  std::filesystem::path data;      // the cluster folder
  std::uint16_t port = kShopDatabasePort;
};

// The first folder holding initdb, pg_ctl and postgres (regular files):
// $KR_POSTGRES_DIR/bin, <program folder>/postgres/bin and, with
// `system_folders`, the newest /usr/lib/postgresql/N/bin.
std::optional<std::filesystem::path> find_postgres_programs(const std::optional<std::filesystem::path>& program_folder,
                                                            bool system_folders);

// The server of this PC for a cluster folder, or none without the programs
// (callers answer "shop:no-programs"). Searches the system folders too.
std::optional<LocalPostgres> local_postgres_layout(const std::optional<std::filesystem::path>& program_folder,
                                                   const std::filesystem::path& data, std::uint16_t port,
                                                   bool system_folders = true);

// The account the server runs as: none when this process is not root, else
// KR_POSTGRES_RUN_AS or "postgres". kr::Error when that account is missing.
std::optional<process::Account> postgres_run_as();

// The server log: the cluster folder's path with its extension "log".
std::filesystem::path local_postgres_log(const LocalPostgres& s);

// Whether the cluster exists and pg_ctl reports its server running.
bool local_postgres_running(const LocalPostgres& s);

// Creates the cluster (nothing when PG_VERSION is there) with the
// superuser kr_admin and `admin_password` passed through a file of this run
// that is removed afterwards. "PostgreSQL could not be prepared: " + why.
void local_postgres_initdb(const LocalPostgres& s, std::string_view admin_password);

struct CertificatePair {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
// kr.conf (port, listening, TLS, no local socket), pg_hba.conf and the
// include line at the end of postgresql.conf, which is added once.
void write_postgres_config(const LocalPostgres& s, const std::optional<CertificatePair>& tls);

// Starts the server when it is not running: pg_ctl in a session of its own,
// without any descriptor of this process, waited for at most 90 s.
// "PostgreSQL did not start; its log is " + the log's path.
void run_local_postgres(const LocalPostgres& s);
// "PostgreSQL did not stop: " + pg_ctl's message when it still runs after.
void local_postgres_stop(const LocalPostgres& s);
// pg_ctl --pgdata <cluster> <args>; "PostgreSQL's control program did not
// run: " + why when it cannot be started.
process::ProgramResult run_pg_ctl(const LocalPostgres& s, const std::vector<std::string>& args);

// A plain connection over 127.0.0.1 to a database of this server.
// "KR could not reach its own PostgreSQL: " + the connection's text.
std::unique_ptr<db::PgConnection> local_postgres_connect(const LocalPostgres& s, std::string_view user,
                                                         std::string_view password,
                                                         std::string_view database = "postgres");
// The maintenance connection of the shop's own role "kr".
std::unique_ptr<db::PgConnection> local_postgres_admin_connect(const LocalPostgres& s, std::string_view password);

// Makes the role "kr" (LOGIN CREATEDB, never superuser) with a SCRAM
// verifier of `password` made here, so the password itself never reaches the
// server's statements or log, and lets it turn triggers off for a data move.
void create_shop_role(const LocalPostgres& s, std::string_view admin_password, std::string_view password);

// Creates the database (owned by "kr") unless it exists.
void local_postgres_ensure_database(const LocalPostgres& s, std::string_view password, std::string_view name);
// Drops it, closing its sessions; "kr_shop" is refused.
void local_postgres_drop_database(const LocalPostgres& s, std::string_view password, std::string_view name);
// Makes the database `name` the shop's database "kr_shop", in one step: the
// one that held the name is dropped afterwards. Sessions still on either are
// closed first.
void local_postgres_take_as_shop(const LocalPostgres& s, std::string_view password, std::string_view name);

// 1 to 40 characters, a lower-case ASCII letter first, then lower-case
// letters, digits and underscores: "Not a database name of KR's own: " + name.
void check_database_name(std::string_view name);

// A path for a quoted configuration value: forward slashes, quotes doubled.
std::string config_path_text(const std::filesystem::path& path);

// When the server runs as another account: gives that account a file (its
// key, its certificate) or lets its group pass through a folder to reach its
// own. Nothing otherwise.
void hand_to_server(const std::filesystem::path& file);
void let_server_pass(const std::filesystem::path& folder);

}  // namespace kr::shop
