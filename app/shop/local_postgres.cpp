/*
 * Runs a private PostgreSQL server: it finds the programs, creates the cluster, writes its
 * settings, starts and stops it, and manages the role and databases inside. The order for a new
 * cluster is initdb, then the configuration, then the start, then the shop role, and only then the
 * databases, because those are created through that role. When this process is root, the server
 * programs run as another account, so files the server needs are handed to that account. State
 * lives in the cluster folder and the server, not in this code.
 */
#include "app/shop/local_postgres.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/server/lan_config.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/move/carry_value.h"
#include "db/open/connect_postgres.h"
#include "db/util/utf8.h"

namespace kr::shop {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::minutes kInitdbLimit{5};
// Longer than the 60 seconds pg_ctl is told to wait, so that pg_ctl normally gives up first and
// reports the result itself. The same holds for the limit below when stopping.
constexpr std::chrono::seconds kStartLimit{90};
constexpr std::chrono::seconds kControlLimit{120};
constexpr const char* kWrittenBy = "# Written by Kavrelo. Changes made here are replaced.\n";
// Serves both as the line appended to postgresql.conf and as the mark that it is already there.
// With a changed text, existing clusters would get a second include.
constexpr const char* kIncludeLine = "include_if_exists = 'kr.conf'";

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string system_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string trimmed_output(const std::string& bytes) {
  return std::string(trim_unicode_white_space(db::move::lossy_utf8(bytes)));
}

// Answers the folder only when it holds the three programs, so a partial installation is passed
// over and the search goes on.
std::optional<fs::path> programs_in(const fs::path& bin) {
  for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
    if (!regular_file(bin / tool)) return std::nullopt;
  }
  return bin;
}

// The newest /usr/lib/postgresql/N/bin holding the three programs.
std::optional<fs::path> newest_system_programs() {
  std::error_code ec;
  std::optional<std::pair<long, fs::path>> best;
  // With the error code given, a missing folder yields an empty loop and not an exception.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    // At most six digits keep std::stol within range. Versions are compared as numbers, so 16
    // beats 9, which a text comparison would get wrong.
    if (name.empty() || name.size() > 6 || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const long version = std::stol(name);
    if (auto bin = programs_in(entry.path() / "bin"); bin && (!best || version > best->first)) best = {version, *bin};
  }
  if (!best) return std::nullopt;
  return best->second;
}

// The options point into the caller's optional and do not copy it, so the caller must keep the
// account in a named variable until the program call returns.
process::ProgramOptions options_for(const std::optional<process::Account>& as) {
  process::ProgramOptions o;
  o.as = as ? &*as : nullptr;
  return o;
}

// Quotes a value for a libpq connection string, where a backslash escapes a quote or another
// backslash: it's becomes 'it\'s'. Without this, a space or quote in a password would end the
// value early.
std::string quote_conninfo(std::string_view v) {
  std::string out = "'";
  for (char ch : v) {
    if (ch == '\\' || ch == '\'') out += '\\';
    out += ch;
  }
  return out + "'";
}

// Whether `uid` is one of this user namespace's (a root of a namespace made
// by an ordinary user maps only that user).
bool uid_mapped(uid_t uid) {
  std::ifstream map("/proc/self/uid_map");
  // Without a map to read, the uid is taken as valid and a real problem shows up later at the
  // chown.
  if (!map) return true;
  unsigned long inside = 0, outside = 0, count = 0;
  while (map >> inside >> outside >> count) {
    // Subtracting after the first comparison avoids overflow in inside + count. With the row "0
    // 1000 1" only uid 0 exists inside, so uid 26 is not mapped.
    if (uid >= inside && uid - inside < count) return true;
  }
  return false;
}

// Mode 0600 shuts out other accounts, so the file must be handed over after the write or a server
// under its own account could not read it.
void write_config_file(const fs::path& path, std::string_view text) {
  db::write_file_atomically(path, text, 0600);
  hand_to_server(path);
}

}  // namespace

std::uint16_t new_host_port() {
  if (const char* p = std::getenv("KR_SHOP_DB_PORT"); p && *p) {
    // Text that is no port, and port 0, are ignored in favour of the default.
    if (auto port = app::server::parse_port(p); port && *port != 0) return *port;
  }
  return kShopDatabasePort;
}

// Tries the KR_POSTGRES_DIR folder, then the copy beside the program, then the system's
// installations. A place without the three programs does not end the search.
std::optional<fs::path> find_postgres_programs(const std::optional<fs::path>& program_folder, bool system_folders) {
  if (const char* dir = std::getenv("KR_POSTGRES_DIR"); dir && *dir) {
    if (auto bin = programs_in(fs::path(dir) / "bin")) return bin;
  }
  if (program_folder) {
    if (auto bin = programs_in(*program_folder / "postgres" / "bin")) return bin;
  }
  if (system_folders) return newest_system_programs();
  return std::nullopt;
}

std::optional<LocalPostgres> local_postgres_layout(const std::optional<fs::path>& program_folder, const fs::path& data,
                                                   std::uint16_t port, bool system_folders) {
  auto programs = find_postgres_programs(program_folder, system_folders);
  if (!programs) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(data, ec);
  // Later steps take the parent of this path and pass it to other programs, so it is made absolute
  // and freed of ".." parts; if that fails, it is used as given.
  return LocalPostgres{*programs, ec ? data : absolute.lexically_normal(), port};
}

// Nothing means the server runs as the current user. PostgreSQL refuses to run as root, so a root
// process needs another account, and failing here gives a clearer message than initdb would.
std::optional<process::Account> postgres_run_as() {
  if (::geteuid() != 0) return std::nullopt;
  const char* named = std::getenv("KR_POSTGRES_RUN_AS");
  const std::string name = named && *named ? named : "postgres";
  auto account = process::account_named(name);
  if (!account) fail("PostgreSQL could not be prepared: no account " + name + " to run the server as (KR_POSTGRES_RUN_AS)");
  if (account->uid == 0) fail("PostgreSQL could not be prepared: the server cannot run as root (KR_POSTGRES_RUN_AS)");
  // Inside a user namespace a chown to an unmapped uid fails, so this is caught before files are
  // made for the account.
  if (!uid_mapped(account->uid)) {
    fail("PostgreSQL could not be prepared: the account " + name +
         " does not exist in this user namespace, and the server cannot run as root");
  }
  return account;
}

void hand_to_server(const fs::path& file) {
  const auto as = postgres_run_as();
  // Without root there is no second account, and the file already belongs to the user who runs the
  // server.
  if (!as) return;
  if (::chown(file.c_str(), as->uid, as->gid) != 0) fail(file.string() + ": " + system_text(errno));
}

// Lets the server's account walk through a folder to its own files without listing it or creating
// anything there. Ownership stays as it is; access comes through the group.
void let_server_pass(const fs::path& folder) {
  const auto as = postgres_run_as();
  if (!as) return;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) fail(folder.string() + ": " + system_text(errno));
  // A uid of -1 tells chown to leave the owner alone.
  if (st.st_gid != as->gid && ::chown(folder.c_str(), static_cast<uid_t>(-1), as->gid) != 0)
    fail(folder.string() + ": " + system_text(errno));
  // Keeps the owner's bits, gives the group passage only and drops the rest: 0755 becomes 0710.
  // The comparison below covers the special bits too, so a setgid bit is also cleared.
  const mode_t mode = (st.st_mode & 0700) | S_IXGRP;
  if ((st.st_mode & 07777) != mode && ::chmod(folder.c_str(), mode) != 0) fail(folder.string() + ": " + system_text(errno));
}

// The log sits beside the cluster folder, not in it: data/pg gives data/pg.log. An extension in
// the folder's name would be replaced, so pg.16 also gives pg.log.
fs::path local_postgres_log(const LocalPostgres& s) {
  fs::path log = s.data;
  log.replace_extension("log");
  return log;
}

// Throws only when the program could not be started. A failing exit code goes back to the caller,
// since for "status" it is an ordinary answer.
process::ProgramResult run_pg_ctl(const LocalPostgres& s, const std::vector<std::string>& args) {
  std::vector<std::string> argv{(s.programs / "pg_ctl").string(), "--pgdata", s.data.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto as = postgres_run_as();
  auto r = process::run_program(argv, {}, kControlLimit, options_for(as));
  if (r.start_error) fail("PostgreSQL's control program did not run: " + *r.start_error);
  return r;
}

// pg_ctl status exits with 0 only for a running server. Errors while asking count as not running,
// so callers can use this as a plain test.
bool local_postgres_running(const LocalPostgres& s) {
  // Without this file there is no cluster, and no program needs to be started to find that out.
  if (!regular_file(s.data / "PG_VERSION")) return false;
  try {
    return run_pg_ctl(s, {"status"}).exit_code == 0;
  } catch (const Error&) {
    return false;
  }
}

void local_postgres_initdb(const LocalPostgres& s, std::string_view admin_password) {
  // initdb writes this file into a cluster, so a second call changes nothing, the administrator's
  // password included.
  if (regular_file(s.data / "PG_VERSION")) return;
  // The root folder is its own parent, which the second comparison catches.
  if (!s.data.has_parent_path() || s.data.parent_path() == s.data) fail("The database folder has no parent");
  const fs::path parent = s.data.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) fail(ec.message());
  const auto as = postgres_run_as();
  if (as) {
    // The account creates nothing in the data folder: its cluster folder is
    // made here and given to it, and it may only pass through the folder.
    let_server_pass(parent);
    // A folder that already exists is accepted, for example after an attempt that stopped early;
    // initdb itself refuses one that is not empty.
    if (::mkdir(s.data.c_str(), 0700) != 0 && errno != EEXIST) fail(system_text(errno));
    hand_to_server(s.data);
  }

  // The password travels in a short-lived file because command arguments can be seen in the
  // process list.
  const fs::path pwfile = parent / fmt::format("shop-db-{}.pw", ::getpid());
  // O_EXCL refuses a name that already exists, symbolic links included, so the password goes into
  // a file created here with mode 0600.
  const int fd = ::open(pwfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(system_text(errno));
  bool written = true;
  std::size_t done = 0;
  while (done < admin_password.size()) {
    // A write may take only part of the bytes or be interrupted by a signal, so the loop carries
    // on from where it stopped.
    const ssize_t n = ::write(fd, admin_password.data() + done, admin_password.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Saved at once, because the later calls may overwrite errno. Further down, done tells which
  // step failed: fewer bytes than the password has means the write, otherwise the chown.
  const int write_error = errno;
  if (written && as && ::fchown(fd, as->uid, as->gid) != 0) written = false;
  const int chown_error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(pwfile.c_str());
    fail(system_text(done < admin_password.size() ? write_error : chown_error));
  }

  // Local and host logins both ask for a SCRAM password, so no account gets in on its system user
  // name alone. Locale C sorts by byte value and does not depend on the locales installed on the
  // PC.
  const std::vector<std::string> argv{(s.programs / "initdb").string(),
                                      "--pgdata", s.data.string(),
                                      "--username", std::string(kClusterAdmin),
                                      "--pwfile", pwfile.string(),
                                      "--encoding", "UTF8",
                                      "--locale", "C",
                                      "--auth-local", "scram-sha-256",
                                      "--auth-host", "scram-sha-256"};
  // The password file is deleted right after this returns and before the result is judged, so the
  // failures reported below do not leave it behind.
  const auto r = process::run_program(argv, {}, kInitdbLimit, options_for(as));
  ::unlink(pwfile.c_str());
  if (r.start_error) fail("PostgreSQL could not be prepared: " + *r.start_error);
  if (r.timed_out) fail("PostgreSQL could not be prepared: initdb did not finish");
  if (r.exit_code != 0) fail("PostgreSQL could not be prepared: " + trimmed_output(r.err));
}

// Fits a path into a single-quoted value of postgresql.conf, where a backslash starts an escape
// and a quote is written twice: /srv/o'neil becomes /srv/o''neil.
std::string config_path_text(const fs::path& path) {
  std::string out;
  for (char c : db::move::lossy_utf8(path.string())) {
    if (c == '\\') out += '/';
    else if (c == '\'') out += "''";
    else out += c;
  }
  return out;
}

// Without a certificate pair the server listens on this PC only; with one it listens on its
// network addresses and offers TLS. PostgreSQL reads the port and listen addresses only when it
// starts, so this belongs before run_local_postgres. It needs a cluster made by initdb, since
// postgresql.conf must exist.
void write_postgres_config(const LocalPostgres& s, const std::optional<CertificatePair>& tls) {
  std::string conf = kWrittenBy;
  conf += fmt::format("port = {}\n", s.port);
  if (!tls) {
    conf += "listen_addresses = 'localhost'\nssl = off\n";
  } else {
    conf += "listen_addresses = '*'\nssl = on\n";
    conf += "ssl_cert_file = '" + config_path_text(tls->certificate) + "'\n";
    conf += "ssl_key_file = '" + config_path_text(tls->key) + "'\n";
  }
  // Clients come over TCP only: no socket file in a shared folder.
  conf += "unix_socket_directories = ''\n";
  write_config_file(s.data / "kr.conf", conf);

  // PostgreSQL uses the first row that matches and refuses a connection that matches none. With
  // these rows the cluster's administrator can log in only from this PC.
  std::string hba = kWrittenBy;
  hba += "host    all all 127.0.0.1/32 scram-sha-256\n";
  hba += "host    all all ::1/128      scram-sha-256\n";
  if (tls) {
    // Other PCs reach the shop's database alone, as its own role, over TLS.
    hba += "hostssl kr_shop kr samenet      scram-sha-256\n";
    // The word samenet covers just the subnets this PC is directly attached to, so these two
    // ranges need rows of their own.
    hba += "hostssl kr_shop kr 100.64.0.0/10 scram-sha-256\n";
    hba += "hostssl kr_shop kr fd7a:115c:a1e0::/48 scram-sha-256\n";
  }
  write_config_file(s.data / "pg_hba.conf", hba);

  const fs::path main_conf = s.data / "postgresql.conf";
  std::ifstream in(main_conf, std::ios::binary);
  // A failed stream open may leave errno at 0, which would read as success; a missing file is
  // reported in that case.
  if (!in) fail(system_text(errno ? errno : ENOENT));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) fail(system_text(errno));
  in.close();
  std::string content = text.str();
  // For a repeated setting PostgreSQL takes the last value, so the include goes at the end, where
  // kr.conf overrides what stands above. Once the line is there, the main file is left untouched
  // and only kr.conf changes.
  if (content.find(kIncludeLine) == std::string::npos) {
    content += "\n# Kavrelo's own settings, read last.\n";
    content += std::string(kIncludeLine) + "\n";
    write_config_file(main_conf, content);
  }
}

void run_local_postgres(const LocalPostgres& s) {
  // A running server is left as it is, so new settings for port or addresses wait for a stop and
  // another start.
  if (local_postgres_running(s)) return;
  const fs::path log = local_postgres_log(s);
  const auto as = postgres_run_as();
  if (as) {
    // The control program opens the log as the server's account, which may
    // not create files in the data folder.
    let_server_pass(log.parent_path());
    // Appending keeps the output of earlier starts, and O_NOFOLLOW stops a symbolic link from
    // redirecting the log and the change of owner that follows.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(log.string() + ": " + system_text(errno));
    const bool given = ::fchown(fd, as->uid, as->gid) == 0;
    const int e = errno;
    ::close(fd);
    if (!given) fail(log.string() + ": " + system_text(e));
  }
  const fs::path pg_ctl = s.programs / "pg_ctl";
  const std::vector<std::string> argv{pg_ctl.string(), "--pgdata", s.data.string(), "start", "--wait",
                                      "--timeout", "60", "--silent", "--log", log.string()};
  const auto r = process::run_detached(argv, kStartLimit, options_for(as));
  if (r.start_error) fail(pg_ctl.string() + " did not run: " + *r.start_error);
  if (r.ended && r.exit_code == 0) return;
  // A failed or slow pg_ctl does not prove the server is down: another process may have started it
  // meanwhile, so the state is asked once more before giving up.
  if (local_postgres_running(s)) return;
  fail("PostgreSQL did not start; its log is " + log.string());
}

void local_postgres_stop(const LocalPostgres& s) {
  if (!local_postgres_running(s)) return;
  // Fast mode rolls back open transactions and disconnects clients, so the stop does not wait for
  // someone to close a program.
  const auto r = run_pg_ctl(s, {"stop", "--mode", "fast", "--wait", "--timeout", "60"});
  if (r.exit_code == 0) return;
  // The server may have ended by itself between the first check and the stop, which then fails
  // although the goal is reached.
  if (!local_postgres_running(s)) return;
  fail("PostgreSQL did not stop: " + trimmed_output(r.err));
}

std::unique_ptr<db::PgConnection> local_postgres_connect(const LocalPostgres& s, std::string_view user,
                                                         std::string_view password, std::string_view database) {
  const std::string conninfo = fmt::format("host=127.0.0.1 port={} user={} password={} dbname={} connect_timeout=10",
                                           s.port, quote_conninfo(user), quote_conninfo(password),
                                           quote_conninfo(database));
  try {
    return db::connect_postgres(conninfo);
  } catch (const Error& e) {
    fail(std::string("KR could not reach its own PostgreSQL: ") + e.what());
  }
}

std::unique_ptr<db::PgConnection> local_postgres_admin_connect(const LocalPostgres& s, std::string_view password) {
  // Logs in as the shop's own role, not as the cluster's administrator: it may create databases
  // and owns the ones it made, which is enough to rename or drop them.
  return local_postgres_connect(s, kShopUser, password);
}

// Creates the shop's role, or brings an existing one back to these attributes and this password,
// so it can be run again. It needs a running server and the administrator's password from initdb.
void create_shop_role(const LocalPostgres& s, std::string_view admin_password, std::string_view password) {
  auto admin = local_postgres_connect(s, kClusterAdmin, admin_password);
  const std::string clear(password);
  // The SCRAM verifier is computed on this side, so the clear password appears neither in the SQL
  // statement nor in a server log that records it.
  char* verifier = PQencryptPasswordConn(admin->handle(), clear.c_str(), std::string(kShopUser).c_str(), "scram-sha-256");
  if (!verifier) fail(std::string("The shop's database role could not be made: ") + PQerrorMessage(admin->handle()));
  std::string quoted = "'";
  for (const char* c = verifier; *c; ++c) quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
  quoted += "'";
  // The text was allocated by libpq and has to be released by libpq too.
  PQfreemem(verifier);
  // CREATE ROLE has no "if not exists" form, so the catalog is asked first.
  const bool exists = admin->optional("SELECT 1 FROM pg_roles WHERE rolname = $1", {std::string(kShopUser)},
                                      [](const db::Row&) { return true; })
                          .has_value();
  admin->batch(std::string(exists ? "ALTER ROLE kr" : "CREATE ROLE kr") +
               " LOGIN CREATEDB NOSUPERUSER NOCREATEROLE NOREPLICATION PASSWORD " + quoted);
  // A data move copies rows with the triggers off; nothing else needs more.
  admin->batch("GRANT SET ON PARAMETER session_replication_role TO kr");
}

// CREATE, ALTER and DROP DATABASE take no parameters, so names are joined into the SQL text
// unquoted and this check is what keeps them plain identifiers. Lower case matters because
// PostgreSQL folds unquoted names, and 40 characters stay below its 63-byte limit, where names are
// cut.
void check_database_name(std::string_view name) {
  const bool ok = !name.empty() && name.size() <= 40 && name[0] >= 'a' && name[0] <= 'z' &&
                  std::all_of(name.begin(), name.end(),
                              [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
  if (!ok) fail("Not a database name of KR's own: " + std::string(name));
}

void local_postgres_ensure_database(const LocalPostgres& s, std::string_view password, std::string_view name) {
  check_database_name(name);
  auto c = local_postgres_admin_connect(s, password);
  // CREATE DATABASE has no "if not exists" form either; an existing database is left as it is.
  const bool exists = c->optional("SELECT 1 FROM pg_database WHERE datname = $1", {std::string(name)},
                                  [](const db::Row&) { return true; })
                          .has_value();
  // The name passed the check above: letters, digits and underscores only.
  if (!exists) c->batch("CREATE DATABASE " + std::string(name) + " ENCODING 'UTF8' TEMPLATE template0");
}

void local_postgres_drop_database(const LocalPostgres& s, std::string_view password, std::string_view name) {
  check_database_name(name);
  // The live shop database is refused by name, because FORCE below would end its sessions and
  // delete it without asking.
  if (name == kShopDatabaseName) fail("The shop's database is not dropped");
  auto c = local_postgres_admin_connect(s, password);
  c->batch("DROP DATABASE IF EXISTS " + std::string(name) + " WITH (FORCE)");
}

// Puts a prepared database in the place of the shop's: waits until neither has sessions, renames
// both in one transaction, then drops the old one. If the second rename fails, the first is undone
// too and the shop keeps its database. Both databases must exist when this is called.
void local_postgres_take_as_shop(const LocalPostgres& s, std::string_view password, std::string_view name) {
  check_database_name(name);
  if (name == kShopDatabaseName) return;
  constexpr std::string_view kReplaced = "kr_shop_replaced";
  auto c = local_postgres_admin_connect(s, password);
  // An earlier run may have stopped before its final drop; the leftover would block the rename to
  // this name.
  c->batch("DROP DATABASE IF EXISTS " + std::string(kReplaced) + " WITH (FORCE)");
  // A renamed database may have no session: the ones a closed connection
  // leaves behind end in a moment, the others are ended here.
  const std::vector<std::string> names{std::string(kShopDatabaseName), std::string(name)};
  // An array literal such as {kr_shop,kr_new}, sent as one text parameter; the checked names need
  // no quoting in it.
  const std::string list = "{" + names[0] + "," + names[1] + "}";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (c->one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ANY(($1::text)::text[]) AND pid <> pg_backend_pid()",
                {list}, [](const db::Row& r) { return r.i64(0); }) > 0) {
    if (std::chrono::steady_clock::now() > deadline) fail("The shop's database is still in use");
    // Ends only sessions of the same role, which needs no special rights. Sessions of other roles
    // are still counted above, so they must leave by themselves within the 30 seconds.
    c->exists("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ANY(($1::text)::text[]) "
              "AND pid <> pg_backend_pid() AND usename = current_user",
              {list});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Both names were checked above: letters, digits and underscores only.
  c->batch("BEGIN; ALTER DATABASE " + names[0] + " RENAME TO " + std::string(kReplaced) + "; ALTER DATABASE " +
           names[1] + " RENAME TO " + names[0] + "; COMMIT");
  // The new database already has the shop's name here, so a failure in this drop leaves only a
  // leftover, which the next run removes at its beginning.
  c->batch("DROP DATABASE IF EXISTS " + std::string(kReplaced) + " WITH (FORCE)");
}

}  // namespace kr::shop
