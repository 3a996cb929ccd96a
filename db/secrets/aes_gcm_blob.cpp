/*
 * Seals a byte string under a machine key into one self-contained blob, laid out as version byte,
 * nonce, then cipher output, and opens it again by slicing at those same offsets.
 */
#include "db/secrets/aes_gcm_blob.h"

#include <openssl/rand.h>

#include "db/error.h"
#include "db/secrets/aes_gcm_cipher.h"

namespace kr::secrets {

namespace {

std::string_view key_bytes(const MachineKey& key) { return {reinterpret_cast<const char*>(key.data()), key.size()}; }

constexpr const char* kSealFailed = "the crypto library could not seal the data";
constexpr const char* kForeignOrDamaged = "the sealed data does not open with this machine's key";

}  // namespace

void secure_random(std::uint8_t* out, std::size_t n) {
  // RAND_bytes takes an int length and returns 1 only on success, so n must fit in an int.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) fail("the system's random source failed");
}

std::string gcm_seal(const MachineKey& key, std::string_view clear) {
  const std::string version(1, static_cast<char>(kBlobVersion));
  std::string nonce(kNonceSize, '\0');
  // Drawn anew on each call, because GCM breaks down if a nonce repeats under one key.
  secure_random(reinterpret_cast<std::uint8_t*>(nonce.data()), nonce.size());
  std::string sealed;
  try {
    sealed = aes_gcm_cipher(key_bytes(key)).seal(nonce, version, clear);
  } catch (const Error&) {
    fail(kSealFailed);
  }
  return version + nonce + sealed;
}

std::string gcm_unseal(const MachineKey& key, std::string_view blob) {
  // Must come first: the index and substr offsets below rely on this length.
  if (blob.size() < 1 + kNonceSize + kTagSize) fail("the sealed data is damaged (too short)");
  if (static_cast<std::uint8_t>(blob[0]) != kBlobVersion) fail("the sealed data has an unknown format");
  try {
    return aes_gcm_cipher(key_bytes(key)).open(blob.substr(1, kNonceSize), blob.substr(0, 1), blob.substr(1 + kNonceSize));
  } catch (const Error&) {
    fail(kForeignOrDamaged);
  }
}

}  // namespace kr::secrets
