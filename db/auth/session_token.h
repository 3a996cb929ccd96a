#pragma once
// Session tokens: compact JSON Web Tokens signed with HMAC-SHA256 under the
// signing secret, valid 12 hours. Nothing is kept about issued tokens; a
// token stands on its signature and its expiry, so it survives a restart and
// is valid on every till sharing the secret, until a change of its account
// raises the account's session version past the one the token carries.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/auth/crypto_text.h"

namespace kr::auth {

inline constexpr std::uint64_t kSessionLifetimeSeconds = 43200;
inline constexpr std::uint64_t kSessionLeewaySeconds = 60;
inline constexpr std::uint64_t kMaxClockSkewSeconds = 300;

// The token's payload; members in this order: sub, name, role, permissions,
// exp, iat, and sv (the account's session version) when it is not 0.
struct Claims {
  std::string sub;
  std::string name;
  std::string role;
  nlohmann::json permissions;  // any value, null when none
  std::uint64_t exp = 0;
  std::uint64_t iat = 0;
  std::uint64_t sv = 0;  // absent in the token: 0
};

// Compact JSON of the claims in member order.
std::string write_claims(const Claims& c);

// Signs a token for the caller, issued now (kr::now()).
std::string issue_session_token(const Bytes& secret, std::string_view sub, std::string_view name, std::string_view role,
                                const nlohmann::json& permissions, std::uint64_t session_version = 0);

// Checks form, algorithm (HS256 only), signature (constant time) and expiry
// (60 s of leeway), then reads the claims; a token issued more than 5
// minutes ahead of this clock is refused. Throws kr::Error with an internal
// reason that callers replace by their own refusal.
Claims verify_session_token(const Bytes& secret, std::string_view token);

// The time checks of verify_session_token alone, against this clock now: for
// claims a caller verified earlier and kept.
bool session_claims_in_force(const Claims& c);

}  // namespace kr::auth
