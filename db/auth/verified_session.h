#pragma once
// The session check for a caller that has just verified the token itself
// (the LAN server tells a bad token from a refused account): the account's
// checks alone, without verifying the token a second time.
#include <string_view>

#include "db/auth/session_check.h"
#include "db/auth/session_token.h"

namespace kr::auth {

// `claims` are verify_session_token(secret, trimmed_token); refusals as
// require_session_user's.
SessionUser require_verified_session_user(AuthState& app, const Bytes& secret, std::string_view trimmed_token,
                                          const Claims& claims, SessionUse use = SessionUse::Any);

}  // namespace kr::auth
