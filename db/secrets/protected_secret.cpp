/*
 * Converts secrets between clear text and a prefixed hexadecimal form, leaving the encryption to
 * the sealer passed in. Protecting seals first and then encodes; unprotecting checks the text,
 * decodes it, unseals it and validates the result as UTF-8. Sealer errors are rethrown with added
 * context, while format errors keep their own text.
 */
#include "db/secrets/protected_secret.h"

#include <openssl/crypto.h>

#include "db/config/text.h"
#include "db/error.h"

namespace kr::db {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wipes a string holding clear secret bytes when it goes out of scope.
struct Wiped {
  std::string s;
  ~Wiped() { OPENSSL_cleanse(s.data(), s.size()); }
};

}  // namespace

std::string decode_hex_pair(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_value(hex[i]);
    // A lone last digit gets -1, so it fails like an invalid one. For "4f", hi is 4 and lo is 15,
    // giving byte 79.
    const int lo = i + 1 < hex.size() ? hex_value(hex[i + 1]) : -1;
    if (hi < 0 || lo < 0) fail("invalid digit found in string");
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

std::string encode_hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned bytes keep the shifted index within 0 to 15 for values above 127.
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string protect_database_secret(std::string_view text, const secrets::SecretSealer& sealer) {
  std::string blob;
  try {
    blob = sealer.seal(text);
  } catch (const Error& e) {
    fail("Windows could not protect the database credential: " + e.text());
  }
  return std::string(kProtectedSecretPrefix) + encode_hex_lower(blob);
}

std::string unprotect_database_secret(std::string_view sealed, const secrets::SecretSealer& sealer) {
  if (!sealed.starts_with(kProtectedSecretPrefix)) fail("Unsupported protected-secret format");
  // The prefix has 14 characters, an even number, so the parity of the whole text is that of its
  // hex part.
  if (sealed.size() % 2 != 0) fail("Protected secret has invalid hex length");
  const std::string blob = decode_hex_pair(sealed.substr(kProtectedSecretPrefix.size()));
  Wiped clear;
  try {
    clear.s = sealer.unseal(blob);
  } catch (const Error& e) {
    fail("This machine could not unlock the database credential: " + e.text());
  }
  if (auto err = utf8_error(clear.s)) fail(*err);
  // Returns a copy; the local string is wiped afterwards, and the caller is responsible for the
  // copy.
  return clear.s;
}

}  // namespace kr::db
