/*
 * Runs the PostgreSQL client programs that dump the active database and prove the dump by
 * restoring it into a scratch database. Both operations take the configured URL, move its password
 * into PGPASSWORD, turn the rest into a connection target and start the tools one at a time,
 * waiting for each. A tool that cannot start or does not exit with zero becomes a thrown error
 * carrying its own error output. The folder of the programs is shared by the whole process, set
 * once and read under a mutex.
 */
#include "db/backup/pg_tools.h"

#include <fmt/format.h>

#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "db/open/connect_postgres.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

extern char** environ;

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

std::string trim(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is kept as written: "p%40q" becomes "p@q", while "50%"
    // stays "50%".
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string url_of(DbState& db) {
  const auto* pg = std::get_if<PostgresTarget>(&db.config().target);
  if (!pg) fail("In-app backup is available for SQLite. Use pg_dump for the active PostgreSQL database.");
  return pg->url;
}

// Without a password the map is empty, and the tool inherits whatever PGPASSWORD the process
// already has.
std::map<std::string, std::string> password_env(const SplitUrl& u) {
  if (!u.password) return {};
  return {{"PGPASSWORD", *u.password}};
}

}  // namespace

namespace {
std::once_flag g_programs_once;
std::mutex g_programs_mutex;
std::optional<fs::path> g_programs;
}  // namespace

// The first folder recorded wins and later calls change nothing. The mutex is still needed,
// because readers do not pass through the once flag.
void record_postgres_programs(const fs::path& folder) {
  std::call_once(g_programs_once, [&] {
    std::lock_guard lock(g_programs_mutex);
    g_programs = folder;
  });
}

std::optional<fs::path> postgres_programs_folder() {
  std::lock_guard lock(g_programs_mutex);
  return g_programs;
}

// Looks in the recorded folder itself, then in "bin" under KR_POSTGRES_DIR, then in the highest
// numbered version installed on the system. A place lacking this tool is passed over, so two tools
// may come from different places.
std::optional<fs::path> postgres_tool_path(const std::string& tool) {
  std::error_code ec;
  if (auto folder = postgres_programs_folder()) {
    fs::path p = *folder / tool;
    if (fs::is_regular_file(p, ec)) return p;
  }
  if (const char* dir = std::getenv("KR_POSTGRES_DIR"); dir && *dir) {
    fs::path p = fs::path(dir) / "bin" / tool;
    if (fs::is_regular_file(p, ec)) return p;
  }
  std::vector<std::pair<int, fs::path>> found;
  // With the error code given, a missing folder yields an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    // Digits only, and at most six, keeps std::stoi within range; a folder named "9.6" is skipped.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit) || name.size() > 6) continue;
    fs::path p = entry.path() / "bin" / tool;
    if (fs::is_regular_file(p, ec)) found.emplace_back(std::stoi(name), p);
  }
  if (found.empty()) return std::nullopt;
  // Pairs compare by number first, so 16 beats 9, where comparing names as text would choose 9.
  return std::max_element(found.begin(), found.end())->second;
}

std::string backup_tool_path(const char* variable, const std::string& tool) {
  // An override is used without checking that the file exists; a wrong path shows up when the tool
  // is started.
  if (const char* v = std::getenv(variable)) return v;
  if (auto p = postgres_tool_path(tool)) return p->string();
  // A bare name has no slash, which makes run_backup_tool search PATH for it.
  return tool;
}

// Blocks until the tool ends, with no time limit. Its input and standard output are /dev/null;
// only its error stream is collected, to become the text of the failure.
void run_backup_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extra_env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    // The inherited entry is dropped so that the child does not see two values for one name.
    if (eq != std::string_view::npos && extra_env.contains(std::string(kv.substr(0, eq)))) continue;
    env_text.emplace_back(kv);
  }
  for (const auto& [k, v] : extra_env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers refer into env_text, which must not grow afterwards; the same holds for
  // argv_text below.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  int err_pipe[2];
  // Close-on-exec keeps both pipe ends out of other programs started meanwhile. The copy made on
  // descriptor 2 does not carry the flag, so the tool keeps its error stream.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) fail(program + " introuvable: " + std::strerror(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data())
               : posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(err_pipe[0]);
    // The spawn calls return their error code, so the text comes from rc and not from errno.
    fail(program + " introuvable: " + std::strerror(rc));
  }
  std::string err;
  char buf[4096];
  // Drained before waitpid: a tool that filled the pipe would block on writing while this process
  // waited for its exit. The read ends only when no write end is left open, which is why the
  // parent has closed its own.
  for (;;) {
    ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    err.append(buf, static_cast<std::size_t>(n));
  }
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Warnings printed by a tool that succeeds are dropped here.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  // A tool killed, or ending without a word, still fails in words: an empty
  // text would read as no error, and the run as the last good backup.
  std::string text = trim(err);
  if (text.empty())
    text = WIFSIGNALED(status) ? fmt::format("{} ended by signal {}", program, WTERMSIG(status))
                               : fmt::format("{} ended with code {}", program, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  fail(text);
}

namespace {

// A URL's "password=" parameters taken out of its query; the last one wins,
// as libpq reads it.
SplitUrl without_password_parameter(const std::string& url) {
  const auto query = url.find('?');
  if (query == std::string::npos) return {url, std::nullopt};
  SplitUrl out{url.substr(0, query), std::nullopt};
  std::string kept;
  std::size_t start = query + 1;
  // After the last parameter start becomes size + 1, which ends the loop; a trailing '&' gives one
  // empty parameter, which is skipped.
  while (start <= url.size()) {
    auto amp = url.find('&', start);
    if (amp == std::string::npos) amp = url.size();
    const std::string param = url.substr(start, amp - start);
    // "db?password=p%40q&sslmode=require" leaves "db?sslmode=require" and the password "p@q".
    if (param.starts_with("password=")) out.password = percent_decode(param.substr(9));
    else if (!param.empty()) kept += (kept.empty() ? "" : "&") + param;
    start = amp + 1;
  }
  if (!kept.empty()) out.url += "?" + kept;
  return out;
}

// A keyword connection text ("host=h password=p") rebuilt without its
// password.
SplitUrl without_password_keyword(const std::string& text) {
  const auto options = parse_conninfo(text);
  SplitUrl out{text, std::nullopt};
  std::string rebuilt;
  for (const auto& o : options) {
    if (o.keyword == "password") {
      out.password = o.value;
      continue;
    }
    rebuilt += (rebuilt.empty() ? "" : " ") + o.keyword + "=" + quote_conninfo(o.value);
  }
  // A text without a password is returned exactly as written, not in its rebuilt form.
  if (out.password) out.url = rebuilt;
  return out;
}

}  // namespace

// Whatever form it is written in: a command line can be read by every
// account of the machine, so no password may stay in the text the tools
// are given.
SplitUrl split_password(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return without_password_keyword(url);
  SplitUrl out = without_password_parameter(url);
  const std::string& u = out.url;
  auto start = scheme + 3;
  // The user and host part ends at the first '/' or '?', so an '@' later in the path or query is
  // not taken for the separator.
  auto end = u.find_first_of("/?", start);
  if (end == std::string::npos) end = u.size();
  // The last '@' before that end separates the host, so a raw '@' inside the password stays part
  // of it.
  auto at = u.rfind('@', end);
  if (at == std::string::npos || at < start) return out;
  auto colon = u.find(':', start);
  // A colon after the '@' belongs to the port, as in "u@h:5432"; out then still carries any
  // password taken from the query.
  if (colon == std::string::npos || colon > at) return out;
  return {u.substr(0, colon) + u.substr(at), percent_decode(u.substr(colon + 1, at - colon - 1))};
}

std::string drill_url_of(const std::string& url, const std::string& database) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) fail("URL PostgreSQL invalide");
  auto query = url.find('?', scheme + 3);
  if (query == std::string::npos) query = url.size();
  auto slash = url.find('/', scheme + 3);
  // A slash beyond the '?' belongs to a parameter value, so the URL names no database.
  if (slash == std::string::npos || slash > query) fail("L'URL PostgreSQL doit contenir le nom de la base");
  return url.substr(0, slash + 1) + database + url.substr(query);
}

// Expects text already stripped of its password, since the result goes on a command line.
// drill_url_of has to come before it, because that function needs the "://" form.
std::string backup_tool_target(const std::string& url) {
  const PgConnectPlan plan = plan_postgres_connection(url);
  return plan.tls ? plan.conninfo : url;
}

void pg_dump_to(DbState& db, const fs::path& image) {
  SplitUrl u = split_password(url_of(db));
  // The custom format is one pg_restore can read; it refuses a plain SQL dump.
  run_backup_tool(backup_tool_path("KR_PG_DUMP", "pg_dump"),
                  {"--format=custom", "--no-owner", "--file", image.string(), backup_tool_target(u.url)},
                  password_env(u));
}

void pg_restore_drill(DbState& db, const fs::path& image) {
  SplitUrl u = split_password(url_of(db));
  auto env = password_env(u);
  const std::string createdb = backup_tool_path("KR_CREATEDB", "createdb");
  const std::string pg_restore = backup_tool_path("KR_PG_RESTORE", "pg_restore");
  const std::string dropdb = backup_tool_path("KR_DROPDB", "dropdb");
  // The process id and a unique suffix keep drills running side by side from sharing a database.
  const std::string name = "kr_restore_drill_" + std::to_string(::getpid()) + "_" + unique_id_suffix();
  const std::string drill_url = backup_tool_target(drill_url_of(u.url, name));
  // createdb and dropdb must connect to a database that already exists, so they use the live one;
  // the restore itself goes to drill_url.
  const std::string maintenance = backup_tool_target(u.url);
  // A failure here leaves directly, as there is no scratch database to drop yet.
  run_backup_tool(createdb, {"--maintenance-db", maintenance, name}, env);
  // The restore's error is held back so that dropdb runs after a failed drill too, and is thrown
  // once that is done.
  std::optional<Error> restore_error;
  try {
    // Without --exit-on-error pg_restore carries on past a failed statement; with it the first one
    // ends the drill.
    run_backup_tool(pg_restore, {"--exit-on-error", "--no-owner", "--dbname", drill_url, image.string()}, env);
  } catch (const Error& e) {
    restore_error = e;
  }
  try {
    run_backup_tool(dropdb, {"--maintenance-db", maintenance, "--if-exists", name}, env);
  } catch (const Error&) {
    // The drill's verdict is pg_restore's; a left-over scratch database is
    // named after this process and found by its prefix.
  }
  if (restore_error) throw *restore_error;
}

}  // namespace kr::db::backup
