#pragma once
// What never leaves this PC: no reply, event, change row or snapshot may
// carry these. The feed's privacy rule (feed_privacy.h) reads them for every
// path out of the PC.
#include <string_view>

namespace kr::db {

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

}  // namespace kr::db
