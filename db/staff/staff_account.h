#pragma once
// The writer of new sign-in accounts. users_create calls it without an
// employee file; the check that no other account (active or not) holds the
// passkey or badge digest and the insert share one transaction, and on
// PostgreSQL the users table is locked first so that two tills cannot both
// pass the check with the same code.
#include "db/frame/db_state.h"
#include "db/users/user_rows.h"

namespace kr::staff {

// Refuses "Passkey already used by <name>" or "Badge already used by
// <name>"; nothing is written then.
void staff_account_create(db::DbState& db, const users::NewUserRow& row);

}  // namespace kr::staff
