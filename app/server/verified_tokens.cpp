#include "app/server/verified_tokens.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "db/error.h"

namespace kr::app::server {
namespace {

// Enough for every phone and till of a shop; when full it starts again, so a
// flood of valid tokens costs at most their checks.
constexpr std::size_t kMaxKept = 1024;

struct Kept {
  std::string token;
  auth::Bytes secret;
  std::shared_ptr<const auth::Claims> claims;
};

struct Store {
  std::mutex m;
  // By the token's hash; the token itself is compared in constant time, so
  // the time a lookup takes says nothing about how much of a guess matched.
  std::unordered_multimap<std::size_t, Kept> kept;
};

Store& store() {
  static Store s;
  return s;
}

bool same_bytes(const auth::Bytes& a, const auth::Bytes& b) {
  return auth::constant_time_equal(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
                                   std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::shared_ptr<const auth::Claims> find(std::size_t hash, const auth::Bytes& secret, std::string_view token) {
  auto& s = store();
  std::lock_guard lock(s.m);
  auto [from, to] = s.kept.equal_range(hash);
  for (auto it = from; it != to; ++it)
    if (auth::constant_time_equal(it->second.token, token) && same_bytes(it->second.secret, secret))
      return it->second.claims;
  return nullptr;
}

void keep(std::size_t hash, const auth::Bytes& secret, std::string_view token,
          std::shared_ptr<const auth::Claims> claims) {
  auto& s = store();
  std::lock_guard lock(s.m);
  if (s.kept.size() >= kMaxKept) s.kept.clear();
  s.kept.emplace(hash, Kept{std::string(token), secret, std::move(claims)});
}

}  // namespace

std::shared_ptr<const auth::Claims> verified_claims(const auth::Bytes& secret, std::string_view token) {
  const std::size_t hash = std::hash<std::string_view>{}(token);
  if (auto claims = find(hash, secret, token)) {
    if (!auth::session_claims_in_force(*claims)) fail("ExpiredSignature");
    return claims;
  }
  auto claims = std::make_shared<const auth::Claims>(auth::verify_session_token(secret, token));
  keep(hash, secret, token, claims);
  return claims;
}

}  // namespace kr::app::server
