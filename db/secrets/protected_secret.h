#pragma once
// The stored text of a sealed secret: "dpapi-machine:" followed by the sealed
// blob in lowercase hexadecimal (two digits per byte). The prefix keeps files
// written by every installation of the program readable by every other; the
// blob itself only opens on the machine that sealed it.
//
// The database credential uses this pair; other secrets at rest (the per-PC
// signing secret, the shop-link file) reuse it with the same texts.
#include <string>
#include <string_view>

#include "db/secrets/secret_sealer.h"

namespace kr::db {

inline constexpr std::string_view kProtectedSecretPrefix = "dpapi-machine:";

// The sealed text of `text`. Failure: "Windows could not protect the database
// credential: " + the sealer's reason.
std::string protect_database_secret(std::string_view text,
                                    const secrets::SecretSealer& sealer = secrets::machine_sealer());

// The clear text of a sealed text. Failures, checked in this order:
// "Unsupported protected-secret format" (prefix missing, case-sensitive),
// "Protected secret has invalid hex length" (odd length),
// "invalid digit found in string" (a pair that is not two hex digits, either case),
// "This machine could not unlock the database credential: " + the sealer's reason,
// the UTF-8 error text when the clear bytes are not UTF-8.
std::string unprotect_database_secret(std::string_view sealed,
                                      const secrets::SecretSealer& sealer = secrets::machine_sealer());

// The bytes spelled by `hex`, read two characters at a time (0-9, a-f, A-F;
// the first digit is the high half). Any other pair, or a lone last
// character, fails with "invalid digit found in string".
std::string decode_hex_pair(std::string_view hex);
// Two lowercase hexadecimal digits per byte.
std::string encode_hex_lower(std::string_view bytes);

}  // namespace kr::db
