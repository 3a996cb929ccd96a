#pragma once
// The first accounts of an installation: when the users table is empty at
// start, one active account per profile of the older data's
// "kr-user-profiles" or, without that row, of the seed list. Marks
// "users-from-settings-v1" once the table has been filled.
#include <string>
#include <string_view>

#include "db/auth/crypto_text.h"
#include "db/frame/db_state.h"
#include "db/users/user_rows.h"

namespace kr::users {

inline constexpr std::string_view kUsersBootstrapMark = "users-from-settings-v1";

bool migration_applied(db::DbState& db, std::string_view id);
void record_migration(db::DbState& db, std::string_view id, std::string_view applied_at);
// The same on the caller's connection (inside its transaction).
void record_migration(db::Connection& c, std::string_view id, std::string_view applied_at);

// `seed_text` is the installation's seed list (seed_users_text). Every
// statement commits by itself; an error ends the step where it happened.
void users_bootstrap(db::DbState& db, const auth::Bytes& secret, std::string_view now, std::string_view seed_text);

}  // namespace kr::users
