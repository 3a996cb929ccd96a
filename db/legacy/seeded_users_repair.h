#pragma once
// The users of an installation at each start: first the repair of an
// installation that still carries the two default users of the seed list
// while its settings hold the older application's staff
// ("kr-user-profiles"), then the users bootstrap (users_bootstrap.h), which
// fills an empty users table.
//
// The repair ("legacy-seeded-users-recovery-v1", once done): the seed users
// no stored profile keeps are deactivated and their untouched opening work
// sessions closed; every stored profile becomes a user again (a seed user
// of the same id takes its name, role, permissions and passkey, and loses
// the mark of a default passkey and its open sessions). Everything is
// checked and every passkey hashed before the first write, and the writes
// are one transaction: a profile that cannot become a user leaves the
// installation as it was, to be tried again at the next start.
#include <string_view>

#include "db/auth/crypto_text.h"
#include "db/frame/db_state.h"

namespace kr::legacy {

inline constexpr std::string_view kSeededUsersRepairMark = "legacy-seeded-users-recovery-v1";
// The note left on an opening session closed by the repair.
inline constexpr std::string_view kUnusedSessionNote =
    "Session de compte initial inutilisée, terminée lors de la récupération des utilisateurs. Tiroir non compté.";

// The repair alone. Refusals: the profile reader's message, "Original user
// profiles contain missing or duplicate access keys", "Unknown role: <role>";
// database errors as their text.
void repair_seeded_users(db::DbState& db, const auth::Bytes& secret, std::string_view now, std::string_view seed_text);

// The repair, then the bootstrap: the start-up's and the legacy recovery's
// users step. `secret` keys the passkey lookup digests; `seed_text` is the
// installation's seed list (seed_users_text).
void legacy_seeded_users_recovery(db::DbState& db, const auth::Bytes& secret, std::string_view now,
                                  std::string_view seed_text);

}  // namespace kr::legacy
