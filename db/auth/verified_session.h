#pragma once
// The session check for a caller that has just verified the token itself
// (the LAN server tells a bad token from a refused account): the account's
// checks alone, without verifying the token a second time.
#include <functional>
#include <optional>
#include <string_view>

#include "db/auth/session_check.h"
#include "db/auth/session_token.h"

namespace kr::auth {

// `claims` are verify_session_token(secret, trimmed_token); refusals as
// require_session_user's.
SessionUser require_verified_session_user(AuthState& app, const Bytes& secret, std::string_view trimmed_token,
                                          const Claims& claims, SessionUse use = SessionUse::Any);

// The same check, for a caller that already acts on what an earlier check of
// this token answered and confirms it afterwards: the account's row is read
// with the read transaction's next statement (one round trip with it, on
// PostgreSQL), and `done` is called once that row comes back, with what the
// check answers on it (none: refused). When the account is gone or the row
// never comes back (the read failed), `done` is never called, and the guess
// stays unconfirmed. False for a token whose check needs more than its
// account's row (open mode): nothing is asked.
bool check_verified_session_user_later(AuthState& app, const Bytes& secret, std::string_view trimmed_token,
                                       const Claims& claims, std::function<void(std::optional<SessionUser>)> done);

}  // namespace kr::auth
