#pragma once
// Shop-wide settings shared by every till: named JSON documents in
// app_settings(key, value_json, updated_at). The table never looks inside a
// value; each owner reads and writes its own keys and applies its own
// default when a key is absent. Both calls take the handle's lock, so
// callers must not hold it.
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::db {

// The stored value_json text of `key` (compared exactly), or nothing.
std::optional<std::string> app_setting_read(DbState& db, std::string_view key);

// The stored value_json of `key` on the caller's connection inside its write
// transaction, read under the row's lock, for a caller that writes the key
// from what it read: another till's write of the key committed meanwhile is
// the one read, and another till's write waits for this one's commit. On
// PostgreSQL the row is made first (holding null) when there is none, so a
// first write of another till waits too; the caller's own write replaces
// it, and its rollback takes it away. SQLite's write transaction holds the
// whole file already.
std::optional<std::string> app_setting_read_to_write(Connection& c, std::string_view key, std::string_view now);

// Inserts the setting, or replaces value_json and updated_at of the existing
// key. Last write wins between tills.
void settings_put(DbState& db, std::string_view key, std::string_view value_json, std::string_view updated_at);
// The same on the caller's connection (inside its lock or transaction); not
// for the signing secret, whose in-memory copy only the call above drops.
void settings_put(Connection& c, std::string_view key, std::string_view value_json, std::string_view updated_at);

}  // namespace kr::db
