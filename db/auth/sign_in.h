#pragma once
// Passkey and badge sign-in. A typed code is trimmed, turned into its
// lookup digest under the signing secret and found by the indexed digest
// (then proven by its Argon2id hash); failing that, the hash of each active
// account whose digest another secret made is tried (and the digest
// back-filled on success); failing that, the badge digest is looked up. So a
// sign-in costs one indexed lookup and one hash check once every account has
// a current digest, whatever the code: a code that no account holds, or a
// badge, is checked against a stand-in hash, so that the time of an answer
// does not tell a right code from a wrong one. Inactive accounts are never
// found.
#include <optional>
#include <string>
#include <string_view>

#include "db/auth/auth_state.h"
#include "db/users/user_records.h"

namespace kr::auth {

inline constexpr std::string_view kInvalidPasskey = "Invalid passkey";
inline constexpr std::string_view kSeededCodeNotConfirmed = "Ce code doit d'abord être confirmé par un responsable";

std::optional<users::UserWithHash> find_user_by_passkey_lookup(db::DbState& db, std::string_view digest);
std::optional<users::UserWithHash> find_user_by_badge_lookup(db::DbState& db, std::string_view digest);
// The first active account whose hash accepts the (trimmed) code.
std::optional<users::UserWithHash> scan_users_for_passkey(db::DbState& db, std::string_view code);

// The account the code opens, or "Invalid passkey" (also for a manager's
// installation code while another active manager has a code of their own).
users::UserWithHash find_user_by_passkey(AuthState& app, std::string_view code);

// Why an account that a code opens may still not sign in: a cashier on the
// installation's default code waits for a manager (kSeededCodeNotConfirmed).
std::optional<std::string> account_sign_in_refusal(const users::UserWithHash& found);

// The body of auth_login: the account and a new 12-hour token. An account
// still on the seed list's code: a manager's session is marked
// must-change; a cashier is refused with kSeededCodeNotConfirmed.
users::AuthSession handle_auth_login(AuthState& app, std::string_view passkey);
// The session that a found account opens (the second half of auth_login).
users::AuthSession session_of_sign_in(AuthState& app, const users::UserWithHash& found);

}  // namespace kr::auth
