// The AES-256-GCM cipher with a caller's nonce and associated data: a known
// vector, and every way an open must fail.
#include "db/secrets/aes_gcm_cipher.h"

#include <gtest/gtest.h>

#include "db/error.h"
#include "db/secrets/protected_secret.h"

namespace kr::secrets {
namespace {

TEST(AesGcmCipher, KnownVectorAndRoundTrip) {
  // NIST GCM test case 13: all-zero 256-bit key and 96-bit IV, empty text.
  const auto cipher = aes_gcm_cipher(std::string(32, '\0'));
  EXPECT_EQ(db::encode_hex_lower(cipher.seal(std::string(12, '\0'), "", "")), "530f8afbc74536b9a963b4f1c4cb738b");
  const std::string nonce(12, '\7');
  const std::string sealed = cipher.seal(nonce, "label", "ticket bytes");
  EXPECT_EQ(sealed.size(), std::string("ticket bytes").size() + 16);
  EXPECT_EQ(cipher.open(nonce, "label", sealed), "ticket bytes");
}

TEST(AesGcmCipher, Refusals) {
  EXPECT_THROW(aes_gcm_cipher(std::string(24, 'k')), Error);
  EXPECT_THROW(aes_gcm_cipher(std::string(33, 'k')), Error);
  const auto cipher = aes_gcm_cipher(std::string(32, 'k'));
  const std::string nonce(12, 'n');
  const std::string sealed = cipher.seal(nonce, "label", "clear");
  std::string altered = sealed;
  altered[0] ^= 1;
  EXPECT_THROW(cipher.open(nonce, "label", altered), Error);
  EXPECT_THROW(cipher.open(nonce, "other", sealed), Error);
  EXPECT_THROW(cipher.open(std::string(12, 'm'), "label", sealed), Error);
  EXPECT_THROW(aes_gcm_cipher(std::string(32, 'j')).open(nonce, "label", sealed), Error);
  EXPECT_THROW(cipher.open(nonce, "label", sealed.substr(0, 15)), Error);
}

}  // namespace
}  // namespace kr::secrets
