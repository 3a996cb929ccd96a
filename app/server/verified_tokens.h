#pragma once
// Session tokens whose signature this server has already checked. A phone or
// another till sends the same token with every request for hours; checking
// its signature and reading its claims again each time is most of what a
// small read costs. A token is kept with the secret it was checked under, so
// a new signing secret checks everything again; its expiry is checked on
// every use. What the token admits (the account being active, its version,
// its rights) is never kept: the caller reads it from the database on every
// request, as it did before.
#include <memory>
#include <string_view>

#include "db/auth/crypto_text.h"
#include "db/auth/session_token.h"

namespace kr::app::server {

// verify_session_token(secret, token), from the kept claims when this token
// passed under this secret before; throws as verify_session_token does.
std::shared_ptr<const auth::Claims> verified_claims(const auth::Bytes& secret, std::string_view token);

}  // namespace kr::app::server
