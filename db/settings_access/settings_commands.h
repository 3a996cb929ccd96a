#pragma once
// The bodies of settings_get and settings_save: any key of app_settings,
// except the reserved ones (the sign-in secrets and mode, the backup
// recovery code, the older data's clear passkeys, and "pos-options", which
// has its own manager-only command, and "document-scan-v1", the reading
// service's sealed key, kept by its own commands). The "kr-settings" document's printed
// document designs (documentTemplates, documentQr) change only for a caller
// with canManageDocumentSettings. Every save needs a session; the shop's
// policy keys and details need a manager's; the backup's keys are written
// only by their own commands.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/auth/auth_state.h"
#include "db/auth/session_check.h"

namespace kr::settings {

// The shop's own rules that only a manager changes through settings_save
// (the cash control and the preference policy).
bool is_shop_policy_key(std::string_view key);

// "Réglage réservé : <key>" for a reserved key.
void check_key_not_reserved(std::string_view key);

// The keys the core writes itself: "Réglage réservé : <key>" for the
// automatic backup's policy and status (backup_policy_save and the backup
// run write them), and for the shop's details ("kr-store-info") unless the
// caller is a manager.
void check_key_writable(std::string_view key, const auth::SessionUser& caller);

nlohmann::json handle_settings_get(db::DbState& db, std::string_view key);

struct SettingsSaveReply {
  bool ok = true;
  std::string updated_at;
};
std::string settings_save_reply_json(const SettingsSaveReply& r);

SettingsSaveReply handle_settings_save(auth::AuthState& app, std::string_view key, const nlohmann::json& value,
                                       const std::optional<std::string>& token);

// JSON equality where 1 and 1.0 differ and object member order does not
// count.
bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace kr::settings
