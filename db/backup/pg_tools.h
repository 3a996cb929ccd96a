#pragma once
// The PostgreSQL client programs a backup runs: pg_dump for the image, and
// createdb, pg_restore and dropdb for the drill into a throw-away database.
// The connection URL goes on the command line without its password, which
// reaches the child through PGPASSWORD only: argv is readable by every user
// of the machine.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"

namespace kr::db::backup {

// The folder of the PostgreSQL programs that the start found (those of the
// shop's own server on a host), recorded once per process: the first value
// wins.
void record_postgres_programs(const std::filesystem::path& folder);
std::optional<std::filesystem::path> postgres_programs_folder();

// {tool} in the recorded programs folder, else KR_POSTGRES_DIR/bin/{tool},
// else {tool} in the newest /usr/lib/postgresql/*/bin, when that file exists:
// a dump is made by the tools of the server that runs.
std::optional<std::filesystem::path> postgres_tool_path(const std::string& tool);
// The environment variable's value when set (even empty), else the located
// tool, else the bare name.
std::string backup_tool_path(const char* variable, const std::string& tool);

// Runs the program and waits. Failure: "{program} introuvable: {reason}" when
// it cannot start; its trimmed standard error when it exits other than 0.
void run_backup_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extra_env = {});

struct SplitUrl {
  std::string url;  // without the password
  std::optional<std::string> password;
};
// Takes the password out of the user information ("user:pass@"), out of a
// "password=" parameter of the URL, or out of a keyword text ("password=p").
SplitUrl split_password(const std::string& url);
// The same URL with only the database name replaced. Failures: "URL
// PostgreSQL invalide", "L'URL PostgreSQL doit contenir le nom de la base".
std::string drill_url_of(const std::string& url, const std::string& database);

// What the PostgreSQL programs are given to reach `url` (without its
// password): over TLS the connection text this process's own connections
// use, which trusts only the pinned shop certificate (or the system's roots)
// and checks the server's name; otherwise the URL itself.
std::string backup_tool_target(const std::string& url);

void pg_dump_to(DbState& db, const std::filesystem::path& image);
// Restores the dump into "kr_restore_drill_{pid}_{suffix}" and drops it again.
void pg_restore_drill(DbState& db, const std::filesystem::path& image);

}  // namespace kr::db::backup
