#include "db/auth/passkey_hash.h"

#include <atomic>

#include <argon2.h>

#include "db/auth/crypto_text.h"
#include "db/error.h"

namespace kr::auth {
namespace {
std::atomic<std::uint64_t> checks_made{0};
}  // namespace

std::uint64_t passkey_checks_made() { return checks_made.load(std::memory_order_relaxed); }

std::string hash_passkey(std::string_view passkey) {
  Bytes salt = random_bytes(kArgonSaltBytes);
  std::size_t len = argon2_encodedlen(kArgonPasses, kArgonMemoryKib, kArgonLanes, kArgonSaltBytes, kArgonOutputBytes,
                                      Argon2_id);
  std::string encoded(len, '\0');
  int rc = argon2id_hash_encoded(kArgonPasses, kArgonMemoryKib, kArgonLanes, passkey.data(), passkey.size(),
                                 salt.data(), salt.size(), kArgonOutputBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) fail(argon2_error_message(rc));
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool code_matches_hash(std::string_view code, std::string_view phc) {
  argon2_type type;
  if (phc.starts_with("$argon2id$")) type = Argon2_id;
  else if (phc.starts_with("$argon2i$")) type = Argon2_i;
  else if (phc.starts_with("$argon2d$")) type = Argon2_d;
  else return false;
  checks_made.fetch_add(1, std::memory_order_relaxed);
  std::string encoded(phc);  // the library wants a NUL-terminated text
  return argon2_verify(encoded.c_str(), code.data(), code.size(), type) == ARGON2_OK;
}

}  // namespace kr::auth
