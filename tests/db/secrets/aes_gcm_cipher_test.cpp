// The AES-256-GCM cipher with a caller's nonce and associated data: a known
// vector, every way an open must fail, and the machine sealer's blobs made
// with it byte for byte as before.
#include "db/secrets/aes_gcm_cipher.h"

#include <gtest/gtest.h>

#include "db/error.h"
#include "db/secrets/aes_gcm_blob.h"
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

TEST(AesGcmCipher, MachineBlobsKeepTheirBytes) {
  // A blob of an earlier release: version 1, the nonce 100..111, then
  // AES-256-GCM of the text under the key 0..31 with the version byte as
  // associated data.
  MachineKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  const std::string earlier = db::decode_hex_pair(
      "016465666768696a6b6c6d6e6f247efe151c8a24fb4a423b8dfa090bdd20ad737ee21d86174fa57ccc8e45ca70d27bc10d4bb5206a");
  EXPECT_EQ(gcm_unseal(key, earlier), "le secret de la boutique");
  const std::string fresh = gcm_seal(key, "le secret de la boutique");
  ASSERT_EQ(fresh.size(), earlier.size());
  EXPECT_EQ(fresh[0], '\x01');
  const std::string key_text(reinterpret_cast<const char*>(key.data()), key.size());
  EXPECT_EQ(aes_gcm_cipher(key_text).open(fresh.substr(1, 12), fresh.substr(0, 1), fresh.substr(13)),
            "le secret de la boutique");
  std::string altered = earlier;
  altered[0] = 2;
  EXPECT_THROW(gcm_unseal(key, altered), Error);
  altered = earlier;
  altered.back() ^= 1;
  try {
    gcm_unseal(key, altered);
    ADD_FAILURE() << "an altered blob opened";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "the sealed data does not open with this machine's key");
  }
}

}  // namespace
}  // namespace kr::secrets
