/*
 * Hashes the bytes in one OpenSSL call and writes the digest as hexadecimal text; the text
 * overload only reinterprets its bytes.
 */
#include "db/util/sha256.h"

#include <openssl/evp.h>

#include "db/error.h"
#include "db/util/codes.h"

namespace kr {

std::string sha256_digest(std::span<const unsigned char> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    fail("SHA-256 digest failed");
  }
  // The buffer fits the largest digest, so only the len bytes written are used.
  return hex_text(std::span<const unsigned char>(digest, len));
}

std::string sha256_digest(std::string_view bytes) {
  return sha256_digest(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace kr
