#pragma once
// Normalising a database configuration and turning it into what to open.
#include <filesystem>

#include "db/config/types.h"

namespace kr::db {

// The driver trimmed of white space and lower-cased; "sqlite" drops the URL,
// "postgres" keeps it trimmed. Throws kr::Error:
// "Postgres connection URL is required." (postgres with a blank URL),
// "Unsupported database driver." (any other driver).
ManagedDatabaseConfig normalize_database_config(const ManagedDatabaseConfig& config);

// The target a configuration names: "sqlite" is always `sqlite_path` (a
// configuration cannot name another file), "postgres" its URL. Normalises
// first and throws its errors.
DatabaseTarget config_to_target(const ManagedDatabaseConfig& config, const std::filesystem::path& sqlite_path);

// The reverse, for display: a PostgreSQL target gives driver "postgres" with
// its URL, the local file driver "sqlite" with an empty URL.
ManagedDatabaseConfig config_from_target(const DatabaseTarget& target);

}  // namespace kr::db
