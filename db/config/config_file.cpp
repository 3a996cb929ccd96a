#include "db/config/config_file.h"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/config/atomic_file.h"
#include "db/config/config_json.h"
#include "db/config/managed_config.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/secrets/protected_secret.h"
#include "db/util/file_bytes.h"

namespace kr::db {

namespace fs = std::filesystem;

namespace {

// A JSON string literal; the values written here (a driver name, a sealed
// text of hex digits) need no escapes, but nothing is left to chance.
std::string json_string(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

}  // namespace

fs::path database_config_path(const fs::path& sqlite_path) {
  fs::path p = sqlite_path;
  p.replace_filename(kDatabaseConfigFileName);
  return p;
}

std::string render_database_config_file(std::string_view driver, std::string_view protected_url) {
  return fmt::format("{{\n  \"version\": 1,\n  \"driver\": {},\n  \"protectedPostgresUrl\": {}\n}}",
                     json_string(driver), json_string(protected_url));
}

ManagedDatabaseConfig write_database_config(const fs::path& config_path, const ManagedDatabaseConfig& config,
                                            const secrets::SecretSealer& sealer) {
  ManagedDatabaseConfig normalized = normalize_database_config(config);
  if (config_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(config_path.parent_path(), ec);
    if (ec) fail(io_error_text(ec));
  }
  const std::string sealed =
      normalized.driver == "postgres" ? protect_database_secret(normalized.postgres_url, sealer) : std::string();
  write_file_atomically(config_path, render_database_config_file(normalized.driver, sealed));
  return normalized;
}

std::optional<std::string> read_database_config_driver(const fs::path& config_path) {
  std::error_code ec;
  const fs::file_status st = fs::status(config_path, ec);
  if (ec || st.type() == fs::file_type::not_found) return std::nullopt;
  const std::string text = read_file_bytes(config_path);
  if (!is_valid_utf8(text)) fail("stream did not contain valid UTF-8");
  try {
    return parse_protected_database_config(text).driver;
  } catch (const Error&) {
    // Not the sealed form: the older plain form names its driver too.
  }
  return parse_managed_database_config(text).driver;
}

std::optional<ManagedDatabaseConfig> read_database_config_file(const fs::path& config_path,
                                                               const secrets::SecretSealer& sealer) {
  std::error_code ec;
  const fs::file_status st = fs::status(config_path, ec);
  if (ec || st.type() == fs::file_type::not_found) return std::nullopt;  // absent, or unknowable: the default applies

  const std::string text = read_file_bytes(config_path);
  if (!is_valid_utf8(text)) fail("stream did not contain valid UTF-8");

  std::optional<ProtectedDatabaseConfig> sealed;
  try {
    sealed = parse_protected_database_config(text);
  } catch (const Error&) {
    // Not the sealed form: the older plain form is tried below.
  }
  if (sealed) {
    if (sealed->version != 1) fail("Unsupported protected database configuration version");
    // Only the exact stored name unseals; "Postgres" then fails normalisation
    // for want of a URL rather than unsealing under a name never written.
    std::string url =
        sealed->driver == "postgres" ? unprotect_database_secret(sealed->protected_postgres_url, sealer) : "";
    return normalize_database_config({sealed->driver, std::move(url)});
  }

  const ManagedDatabaseConfig plain = normalize_database_config(parse_managed_database_config(text));
  return write_database_config(config_path, plain, sealer);
}

}  // namespace kr::db
