#pragma once
// The sign-in mode, "open" or "required", derived at every use:
//   1. "open" when no account is active;
//   2. else the "auth.mode" setting's string as stored, when it holds one;
//   3. else "required" when an active manager and an active cashier exist;
//   4. else "open".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/users/user_records.h"

namespace kr::auth {

inline constexpr std::string_view kAuthModeKey = "auth.mode";

std::string derive_auth_mode(const std::vector<users::User>& accounts, const std::optional<std::string>& stored);
// The setting's string, or none (no row, or not a JSON string).
std::optional<std::string> read_auth_mode(db::DbState& db);
void write_auth_mode(db::DbState& db, std::string_view mode);
// The body of auth_get_mode.
std::string handle_auth_get_mode(db::DbState& db);

bool has_active_role(const std::vector<users::User>& accounts, std::string_view role);

}  // namespace kr::auth
