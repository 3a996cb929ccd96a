#pragma once
// "database-config.json": the saved database choice, next to "pos.sqlite".
//
// The file holds the sealed form, byte for byte:
//   {
//     "version": 1,
//     "driver": "postgres",
//     "protectedPostgresUrl": "dpapi-machine:<lowercase hex>"
//   }
// (two-space indentation, no newline after the closing brace; for the local
// file the driver is "sqlite" and the sealed value ""). The URL, which carries
// the database password, is never stored in clear. The older plain form
// {"driver": ..., "postgresUrl": ...} is still read, and is rewritten sealed
// as soon as it has been read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/config/types.h"
#include "db/secrets/secret_sealer.h"

namespace kr::db {

inline constexpr const char* kDatabaseConfigFileName = "database-config.json";

// `sqlite_path` with its file name replaced by "database-config.json".
std::filesystem::path database_config_path(const std::filesystem::path& sqlite_path);

// Nothing when the file is absent (or its metadata cannot be read); else the
// normalised record with the URL in clear. Throws kr::Error with: the I/O
// error text; the JSON error text of the plain-form parse when the file is
// neither form; "Unsupported protected database configuration version"; the
// unsealing and normalisation texts; the write's texts when a plain-form file
// is rewritten. A failed read leaves the file as it was.
std::optional<ManagedDatabaseConfig> read_database_config_file(
    const std::filesystem::path& config_path, const secrets::SecretSealer& sealer = secrets::machine_sealer());

// The driver the file names, as stored ("sqlite", "postgres" or any other
// text), read without unsealing anything and without rewriting an older
// plain form; nothing when the file is absent. For a look at a file that
// must stay as it is (a saved folder, an installation being inspected).
// Throws kr::Error with the I/O, UTF-8 or JSON error text.
std::optional<std::string> read_database_config_driver(const std::filesystem::path& config_path);

// Normalises `config`, seals its URL and replaces the file atomically
// (creating missing folders). Returns the normalised record (URL in clear).
// Throws kr::Error (normalisation, sealing or I/O text) having written nothing.
ManagedDatabaseConfig write_database_config(const std::filesystem::path& config_path,
                                            const ManagedDatabaseConfig& config,
                                            const secrets::SecretSealer& sealer = secrets::machine_sealer());

// The exact bytes of the file for a normalised driver and its sealed value.
std::string render_database_config_file(std::string_view driver, std::string_view protected_url);

}  // namespace kr::db
