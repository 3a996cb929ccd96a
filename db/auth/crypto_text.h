#pragma once
// Small byte/text helpers of the sign-in code: hexadecimal, base64 (url and
// standard alphabets, no padding), random bytes, HMAC-SHA256 and a
// constant-time comparison. All of them are pure apart from `random_bytes`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::auth {

using Bytes = std::vector<std::uint8_t>;

std::string to_lower_hex(const std::uint8_t* data, std::size_t size);
inline std::string to_lower_hex(const Bytes& b) { return to_lower_hex(b.data(), b.size()); }

// Bytes from the operating system's random source (OpenSSL's generator,
// seeded by it). A failure of the generator is a kr::Error.
Bytes random_bytes(std::size_t n);

std::string base64url_encode(std::string_view bytes);
// Unpadded base64url; any other character, or an impossible length, gives
// false.
bool base64url_decode(std::string_view text, std::string& out);

// HMAC-SHA256 of `message` under `key`.
Bytes hmac_sha256_bytes(const Bytes& key, std::string_view message);
// The same as 64 lowercase hexadecimal digits: the lookup digest of a typed
// code (passkey or badge) under the signing secret.
std::string hmac_sha256(const Bytes& key, std::string_view message);

// Names the signing secret without revealing it: stored beside each passkey
// digest so that sign-in knows which digests the current secret made.
inline std::string lookup_key_id(const Bytes& key) { return hmac_sha256(key, "kr:lookup-key"); }

// Compares in time independent of where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Trims ASCII and Unicode white space from both ends (as the account texts
// and codes are trimmed before they are checked, hashed or stored).
std::string trim_text(std::string_view text);

}  // namespace kr::auth
