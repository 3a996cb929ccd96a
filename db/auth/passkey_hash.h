#pragma once
// Passkey hashes: Argon2id (v19, m=19456 KiB, t=2, p=1, 32-byte output,
// 16-byte random salt) in the PHC string form.
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::auth {

inline constexpr unsigned kArgonMemoryKib = 19456;
inline constexpr unsigned kArgonPasses = 2;
inline constexpr unsigned kArgonLanes = 1;
inline constexpr unsigned kArgonOutputBytes = 32;
inline constexpr unsigned kArgonSaltBytes = 16;

// The PHC string; a hashing failure is a kr::Error with the library's text.
std::string hash_passkey(std::string_view passkey);

// Whether the code (already trimmed by the caller) matches the PHC string,
// with the algorithm, version, parameters and salt the string names. False
// also when the string is not a valid PHC string.
bool code_matches_hash(std::string_view code, std::string_view phc);

// How many hash checks of a PHC string this process has made: what a
// sign-in costs, counted for its tests and benchmarks.
std::uint64_t passkey_checks_made();

}  // namespace kr::auth
