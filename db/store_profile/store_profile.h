#pragma once
// The store profile: one JSON document per database (row 'active' of
// store_profile) describing the shop. The first opening stores the built-in
// profile; later openings bring an older stored profile up to the built-in
// version, keeping the shop's own sections; the profile commands save it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db {

// The stored profile text, or the built-in text when there is none. Returned
// unparsed.
std::string active_store_profile(DbState& db);

// Stores a profile (insert or replace the 'active' row). A text that is not
// JSON fails with the JSON error text and writes nothing.
void store_profile_write(DbState& db, std::string_view profile_json, std::string_view updated_at);

// The opening's step, on the connection being opened: no row stores the
// built-in text; a row older than the built-in version is upgraded; a stored
// text that is not JSON fails the opening with the JSON error text. On
// PostgreSQL it runs in one transaction under the advisory key 4812007002
// and the seed is an insert that yields to a row another till stored first.
void store_profile_sync(Connection& c);

// The upgraded profile as compact JSON, or nothing when the stored profile is
// current (its profileVersion, else releaseManifestVersion, is not below the
// built-in releaseManifestVersion). Touches no database.
std::optional<std::string> store_profile_upgrade(std::string_view stored_json);

// The profile's category names: catalog.categories, else a top-level
// categories array; strings only, spaces collapsed, blanks dropped. Never
// fails: anything unreadable gives an empty list.
std::vector<std::string> manifest_catalog_categories(std::string_view profile_json);

}  // namespace kr::db
