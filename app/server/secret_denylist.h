#pragma once
// What never leaves this PC through the LAN server: no reply, event, frame,
// change row or snapshot may carry these. Routes that send settings or user
// rows filter them through here.
#include <array>
#include <string_view>

namespace kr::app::server {

// Columns of users that hold passkey and badge secrets.
inline constexpr std::array<std::string_view, 3> kSecretUserColumns = {"passkey_hash", "passkey_lookup",
                                                                       "badge_lookup"};

// Settings keys: every "auth.*" key but "auth.mode" (phones need it), the
// backup recovery code, the stored user profiles and the document reading
// service's key record.
constexpr bool is_secret_setting_key(std::string_view key) {
  if (key == "auth.mode") return false;
  return key.starts_with("auth.") || key == "kr-backup-recovery-code" || key == "kr-user-profiles" ||
         key == "document-scan-v1";
}

// A value sealed on this PC, whatever its key.
constexpr bool is_sealed_value(std::string_view value) {
  return value.starts_with("dpapi-machine:") || value.starts_with("aes256-gcm:");
}

}  // namespace kr::app::server
