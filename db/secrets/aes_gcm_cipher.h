#pragma once
// AES-256-GCM with a caller's nonce and associated data: the sealed output is
// the ciphertext followed by the 16-byte tag. Callers pick their own nonce
// and associated data and turn the failures into their own errors.
#include <string>
#include <string_view>

namespace kr::secrets {

class AesGcmCipher {
 public:
  // Throws kr::Error("the crypto library could not seal the data").
  std::string seal(std::string_view nonce, std::string_view associated, std::string_view clear) const;
  // Throws kr::Error for output shorter than the tag or a tag that does not
  // verify (wrong key, nonce or associated data, altered bytes).
  std::string open(std::string_view nonce, std::string_view associated, std::string_view sealed) const;

 private:
  friend AesGcmCipher aes_gcm_cipher(std::string_view key);
  explicit AesGcmCipher(std::string_view key) : key_(key) {}
  std::string key_;
};

// A cipher over a key of exactly 32 bytes; any other length: kr::Error.
AesGcmCipher aes_gcm_cipher(std::string_view key);

}  // namespace kr::secrets
