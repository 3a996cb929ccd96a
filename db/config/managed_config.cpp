#include "db/config/managed_config.h"

#include "db/config/text.h"
#include "db/error.h"

namespace kr::db {

namespace {

// Lower-cases ASCII letters only. Full Unicode lower-casing would change
// other letters too, but no non-ASCII letter lower-cases to plain ASCII
// letters of "sqlite" or "postgres" (the Kelvin sign gives "k", the dotted
// capital I gives "i" plus a combining dot), so the decision is the same.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

ManagedDatabaseConfig normalize_database_config(const ManagedDatabaseConfig& config) {
  const std::string driver = ascii_lower(trim_white_space(config.driver));
  if (driver == "sqlite") return {"sqlite", ""};
  if (driver == "postgres") {
    std::string url(trim_white_space(config.postgres_url));
    if (url.empty()) fail("Postgres connection URL is required.");
    return {"postgres", std::move(url)};
  }
  fail("Unsupported database driver.");
}

DatabaseTarget config_to_target(const ManagedDatabaseConfig& config, const std::filesystem::path& sqlite_path) {
  ManagedDatabaseConfig n = normalize_database_config(config);
  if (n.driver == "sqlite") return SqliteTarget{sqlite_path};
  if (n.driver == "postgres") return PostgresTarget{std::move(n.postgres_url)};
  fail("Unsupported database driver.");
}

ManagedDatabaseConfig config_from_target(const DatabaseTarget& target) {
  if (const auto* pg = std::get_if<PostgresTarget>(&target)) return {"postgres", pg->url};
  return {"sqlite", ""};
}

}  // namespace kr::db
