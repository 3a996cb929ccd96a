#pragma once
// The sealed blob format: AES-256-GCM under a 32-byte key.
//
//   byte 0       format version (1)
//   bytes 1-12   random nonce
//   bytes 13-    ciphertext, as long as the clear bytes
//   last 16      authentication tag
//
// The version byte is also the authenticated additional data, so a blob whose
// version was altered does not open. The cipher is aes_gcm_cipher's, the one
// the join envelope uses too.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::secrets {

using MachineKey = std::array<std::uint8_t, 32>;

inline constexpr std::uint8_t kBlobVersion = 1;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// Throws kr::Error(reason) when the crypto library fails.
std::string gcm_seal(const MachineKey& key, std::string_view clear);
// Throws kr::Error(reason) for a short, unknown or unauthentic blob.
std::string gcm_unseal(const MachineKey& key, std::string_view blob);

// `n` bytes from the system's secure random source; throws kr::Error(reason).
void secure_random(std::uint8_t* out, std::size_t n);

}  // namespace kr::secrets
