#pragma once
// The database configuration as resolved at start: where the configuration
// file lies, what to open and where that choice came from.
#include <filesystem>
#include <string>
#include <variant>

namespace kr::db {

struct SqliteTarget {
  std::filesystem::path path;
  bool operator==(const SqliteTarget&) const = default;
};
struct PostgresTarget {
  std::string url;
  bool operator==(const PostgresTarget&) const = default;
};
using DatabaseTarget = std::variant<SqliteTarget, PostgresTarget>;

inline const char* target_driver(const DatabaseTarget& t) {
  return std::holds_alternative<SqliteTarget>(t) ? "sqlite" : "postgres";
}

enum class DatabaseConfigSource { DefaultSqlite, SavedFile, Environment };

inline const char* source_name(DatabaseConfigSource s) {
  switch (s) {
    case DatabaseConfigSource::DefaultSqlite: return "defaultSqlite";
    case DatabaseConfigSource::SavedFile: return "savedFile";
    case DatabaseConfigSource::Environment: return "environment";
  }
  return "defaultSqlite";
}

// The configuration as the management screen edits it and as the core works
// with it once read: driver "sqlite" or "postgres" and, for "postgres", the
// connection URL in clear (empty for "sqlite"). Normalised records (see
// normalize_database_config) hold exactly those drivers and a trimmed URL.
struct ManagedDatabaseConfig {
  std::string driver;
  std::string postgres_url;
  bool operator==(const ManagedDatabaseConfig&) const = default;
};

struct ResolvedDbConfig {
  std::filesystem::path config_path;
  DatabaseTarget target;
  DatabaseConfigSource source = DatabaseConfigSource::DefaultSqlite;
};

}  // namespace kr::db
