// The PostgreSQL schema script, grouped by business area.
#include "db/schema/schema_scripts.h"

namespace kr::db {
namespace {

constexpr std::string_view kScript =

    // Database core: settings, one-time steps, the store profile.
    R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS schema_migrations (
  id TEXT PRIMARY KEY,
  applied_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS store_profile (
  singleton_key TEXT PRIMARY KEY,
  profile_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql"

    // Staff accounts.
    R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  passkey_hash TEXT NOT NULL,
  passkey_lookup TEXT NOT NULL,
  badge_code TEXT,
  badge_lookup TEXT,
  permissions TEXT,
  active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deactivated_at TEXT,
  photo_data TEXT
);
CREATE INDEX IF NOT EXISTS idx_users_passkey_lookup ON users(passkey_lookup);
CREATE INDEX IF NOT EXISTS idx_users_badge_lookup ON users(badge_lookup);
)sql";

}  // namespace

std::string_view postgres_schema_script() { return kScript; }

}  // namespace kr::db
