#pragma once
// The proof that a saved data folder of the older application (a legacy
// backup folder) can become this program's data without losing anything,
// made on a copy: its files are staged in a fresh folder, the staged
// database is brought up to date through the normal open path, the saved
// JSON stores are imported into it exactly as a start imports them, the
// seeded users are repaired, and then every sale, cash movement, work
// session and business day of the saved stores must be found again, every
// original user must sign in with the original access key, and the product
// count must not have moved. The backup folder is only read; the staging
// folder is created, filled and never removed here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/auth/crypto_text.h"
#include "db/frame/db_state.h"

namespace kr::app::legacy {

// The files of a backup folder in staging order; the first six are required.
inline constexpr std::string_view kBackupFiles[] = {
    "pos.sqlite",     "sales.json",     "settings-store.json", "sessions.json",
    "shifts.json",    "cash-movements.json", "pos.sqlite-wal", "pos.sqlite-shm",
    "register-main.session.json", "machine-id.txt"};
inline constexpr std::size_t kRequiredBackupFiles = 6;

struct LegacyRecoverySummary {
  std::uint64_t sales = 0;          // sales of the staged database after the import
  std::uint64_t products = 0;       // products of the saved database
  std::uint64_t users = 0;          // original user profiles
  std::uint64_t cashMovements = 0;  // cash movements of the staged database
  std::uint64_t sessions = 0;       // work sessions of the saved "sessions.json"
  std::uint64_t shifts = 0;         // shifts of the saved "shifts.json"
  // Where the recovery moved the data it replaced; none here.
  std::optional<std::filesystem::path> previousDataDirectory;
};

// Fails with "The backup has missing or duplicate <kind> identifiers" at the
// first id that is blank after trimming, or that repeats an earlier one
// byte for byte.
void check_unique_identifiers(const std::vector<std::string>& ids, std::string_view kind);

// The staged database's instance secret, which keys its users' passkey
// digests: the stored one (sealed or plain hexadecimal, never rewritten),
// or, for a database without users, a new one stored sealed. Refusals: "The
// backup has SQL users but no authentication secret", "Invalid saved
// authentication secret", the unsealing and hexadecimal texts.
auth::Bytes legacy_check_auth_secret(db::DbState& staged);

// Verifies `backup` on a copy in `staging` (which must not exist yet; its
// parent must). `seed_text` is the installation's seed list. Every refusal
// is one text (see the .cpp for the list, in the order the checks run).
LegacyRecoverySummary legacy_full_recovery(const std::filesystem::path& backup, const std::filesystem::path& staging,
                                           std::string_view seed_text);

}  // namespace kr::app::legacy
