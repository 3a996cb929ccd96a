#include "db/config/resolve.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "db/config/config_file.h"
#include "db/config/managed_config.h"
#include "db/config/text.h"

namespace kr::db {

namespace {

// The variable's value when it is set, valid UTF-8 and not blank.
std::optional<std::string> usable_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  const std::string_view value(v);
  if (!is_valid_utf8(value) || trim_white_space(value).empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool database_url_in_environment() { return usable_env("DATABASE_URL") || usable_env("POSTGRES_URL"); }

ResolvedDbConfig resolve_database_config(const std::filesystem::path& sqlite_path,
                                         const secrets::SecretSealer& sealer) {
  ResolvedDbConfig resolved;
  resolved.config_path = database_config_path(sqlite_path);
  for (const char* name : {"DATABASE_URL", "POSTGRES_URL"}) {
    if (auto url = usable_env(name)) {
      resolved.target = PostgresTarget{std::move(*url)};
      resolved.source = DatabaseConfigSource::Environment;
      return resolved;
    }
  }
  if (auto saved = read_database_config_file(resolved.config_path, sealer)) {
    resolved.target = config_to_target(*saved, sqlite_path);
    resolved.source = DatabaseConfigSource::SavedFile;
  } else {
    resolved.target = SqliteTarget{sqlite_path};
    resolved.source = DatabaseConfigSource::DefaultSqlite;
  }
  return resolved;
}

}  // namespace kr::db
