#pragma once
// The accounts part of the start-up sequence, run once at each start after
// the database is open: derive the signing secret, fill an empty users table
// (the seed list or the older data's profiles), rewrite every badge digest
// under the current key, and store the sign-in mode and the cash-control
// mode when they are missing. A failure is logged ("Failed to migrate user
// profiles into the users table: ...") and the start goes on.
#include "db/auth/auth_state.h"

namespace kr::users {

void accounts_start_step(auth::AuthState& app);

}  // namespace kr::users
