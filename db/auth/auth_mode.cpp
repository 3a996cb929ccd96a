/*
 * Works out whether sign-in is required from the account list and a stored setting.
 * handle_auth_get_mode reads both and hands them to derive_auth_mode, which does no database work
 * itself.
 */
#include "db/auth/auth_mode.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "db/settings/app_settings.h"
#include "db/users/user_rows.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::auth {

bool has_active_role(const std::vector<users::User>& accounts, std::string_view role) {
  return std::any_of(accounts.begin(), accounts.end(), [&](const users::User& u) { return u.active && u.role == role; });
}

std::string derive_auth_mode(const std::vector<users::User>& accounts, const std::optional<std::string>& stored) {
  // Comes before the stored setting, so a stored "required" has no effect while no account is
  // active. An empty list ends here too, since none_of is true for it.
  if (std::none_of(accounts.begin(), accounts.end(), [](const users::User& u) { return u.active; })) return "open";
  if (stored) return *stored;
  if (has_active_role(accounts, "manager") && has_active_role(accounts, "cashier")) return "required";
  return "open";
}

std::optional<std::string> read_auth_mode(db::DbState& db) {
  auto raw = db::app_setting_read(db, kAuthModeKey);
  if (!raw) return std::nullopt;
  nlohmann::json v = kr::parse_json_or_discarded(*raw);
  if (v.is_discarded() || !v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

void write_auth_mode(db::DbState& db, std::string_view mode) {
  // Stored as JSON text, quotes included: read_auth_mode takes a bare word such as open for no
  // setting.
  db::settings_put(db, kAuthModeKey, nlohmann::json(std::string(mode)).dump(), now_timestamp_text());
}

std::string handle_auth_get_mode(db::DbState& db) {
  auto accounts = users::list_user_rows(db);
  return derive_auth_mode(accounts, read_auth_mode(db));
}

}  // namespace kr::auth
