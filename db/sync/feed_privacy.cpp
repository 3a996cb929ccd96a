#include "db/sync/feed_privacy.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/server/secret_denylist.h"  // header-only: the one list of secrets of the LAN side
#include "db/sync/change_journal.h"

namespace kr::db {

namespace {

bool holds_sealed(const nlohmann::json& v) {
  if (v.is_string()) return app::server::is_sealed_value(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) {
    for (const auto& item : v) {
      if (holds_sealed(item)) return true;
    }
  }
  return false;
}

}  // namespace

bool feed_table_withheld(std::string_view table) {
  return !is_journaled_table(table) ||
         std::find(kStaffPayTables.begin(), kStaffPayTables.end(), table) != kStaffPayTables.end();
}

bool secret_setting(std::string_view key, std::string_view value_json) {
  if (app::server::is_secret_setting_key(key)) return true;
  const auto v = nlohmann::json::parse(value_json, nullptr, false);
  if (v.is_discarded()) {
    // Not JSON: judged by the text itself.
    return value_json.find("dpapi-machine:") != std::string_view::npos ||
           value_json.find("aes256-gcm:") != std::string_view::npos;
  }
  return holds_sealed(v);
}

bool feed_row_filter(std::string_view table, nlohmann::json& row) {
  if (table == "users") {
    const auto id = row.find("id");
    row["passkey_hash"] = "";
    row["passkey_lookup"] = id != row.end() && id->is_string() ? "linked-" + id->get<std::string>() : "linked-";
    row["badge_code"] = nullptr;
    row["badge_lookup"] = nullptr;
    return true;
  }
  if (table == "employees") {
    for (const auto& col : kEmployeePrivateColumns) {
      const std::string name(col.name);
      if (row.contains(name)) row[name] = col.number ? nlohmann::json(0) : nlohmann::json("");
    }
    return true;
  }
  if (table == "app_settings") {
    const auto key = row.find("key");
    const auto value = row.find("value_json");
    const std::string k = key != row.end() && key->is_string() ? key->get<std::string>() : std::string();
    const std::string v = value != row.end() && value->is_string() ? value->get<std::string>() : std::string();
    return !secret_setting(k, v);
  }
  return true;
}

}  // namespace kr::db
