#pragma once
// Reads and writes of app_settings rows for the sign-in code: one statement
// each under the database lock.
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::auth {

// The value_json of the row, or none when there is no row.
std::optional<std::string> read_setting(db::DbState& db, std::string_view key);
// Inserts the row or replaces its value_json and updated_at.
void put_setting(db::DbState& db, std::string_view key, std::string_view value_json, std::string_view updated_at);

}  // namespace kr::auth
