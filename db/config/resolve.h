#pragma once
// Deciding, once at start, which database this process works on.
#include <filesystem>

#include "db/config/types.h"
#include "db/secrets/secret_sealer.h"

namespace kr::db {

// Given the path of the local "pos.sqlite":
//   1. DATABASE_URL, when set, valid UTF-8 and not blank: PostgreSQL at that
//      value exactly as set, source environment;
//   2. else the same with POSTGRES_URL;
//   3. else "database-config.json" next to the SQLite file (source savedFile);
//      the environment winning means the file is not even read;
//   4. else the SQLite file itself (source defaultSqlite).
// config_path always names "database-config.json" beside the SQLite file.
// Throws kr::Error with the file's read error or its normalisation error.
// Whether DATABASE_URL or POSTGRES_URL names a PostgreSQL database (step 1
// or 2 above), whatever the files say.
bool database_url_in_environment();

ResolvedDbConfig resolve_database_config(const std::filesystem::path& sqlite_path,
                                         const secrets::SecretSealer& sealer = secrets::machine_sealer());

}  // namespace kr::db
