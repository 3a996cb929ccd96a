#pragma once
// The signing secret: the key of session tokens and of the lookup digests of
// passkeys and badges. Chosen anew at every use, in this order:
// KR_AUTH_SECRET, the shop link's secret, this PC's instance secret (SQLite
// only); PostgreSQL without the first two refuses.
#include <optional>
#include <string>
#include <string_view>

#include "db/auth/auth_state.h"
#include "db/auth/crypto_text.h"

namespace kr::auth {

inline constexpr std::string_view kInstanceSecretKey = "auth.instance-secret";

Bytes auth_signing_secret(AuthState& app);

// The PC's instance secret, created (once, under a process-wide lock) on
// first need. Kept in memory per database handle and sealer once read, so
// that checking a session does not go to the database for it; every write
// of the setting through settings_put drops the copy.
Bytes instance_secret(db::DbState& db, const secrets::SecretSealer& sealer);
// Drops the in-memory copy (a write of the stored secret).
void forget_instance_secret();
// none when the row is missing or unusable here.
std::optional<Bytes> load_instance_secret(db::DbState& db, const secrets::SecretSealer& sealer);
void store_instance_secret(db::DbState& db, const secrets::SecretSealer& sealer, std::string_view hex_text);
// Never fails: every failure is none.
std::optional<Bytes> unseal_instance_secret(const secrets::SecretSealer& sealer, std::string_view stored);
// "Instance secret is not valid hex" on anything but pairs of hex digits.
Bytes decode_hex_secret(std::string_view text);
// 32 random bytes as 64 lowercase hexadecimal digits.
std::string new_instance_secret();

}  // namespace kr::auth
