#pragma once
// The accounts part of the start-up sequence, run once at each start after
// the database is open: derive the signing secret, repair an installation
// that still carries the seed list's accounts beside the older data's
// profiles, fill an empty users table (the seed list or the older data's
// profiles), mark the accounts still on
// the seed list's codes, rewrite every badge digest
// under the current key, and store the sign-in mode and the cash-control
// mode when they are missing. A failure is logged ("Failed to migrate user
// profiles into the users table: ...") and the start goes on.
#include <string_view>

#include "db/auth/auth_state.h"
#include "db/auth/crypto_text.h"
#include "db/frame/db_state.h"

namespace kr::users {

inline constexpr std::string_view kSeededPasskeysMark = "users-seeded-passkeys-v1";

// Once per database: marks the accounts of the seed list whose code is still
// the list's own.
void mark_seeded_passkeys(db::DbState& db, const auth::Bytes& secret, std::string_view seed_text);

void accounts_start_step(auth::AuthState& app);

}  // namespace kr::users
