/*
 * Seals a ticket into an envelope and opens it again with the code a person typed. Sealing turns
 * the ticket into JSON, derives a key from code and fresh salt, encrypts with AES-GCM and writes
 * the bytes as hex; opening runs the same steps backwards. Both directions must agree on the
 * Argon2 costs, the nonce length and the associated tag. Failures are translated to a few fixed
 * codes, so the place where an exception is caught decides what the user reads.
 */
#include "app/shop/join_envelope.h"

#include <argon2.h>

#include "app/shop/strict_json.h"
#include "db/error.h"
#include "db/secrets/aes_gcm_blob.h"
#include "db/secrets/aes_gcm_cipher.h"
#include "db/util/codes.h"

namespace kr::shop {

namespace {

// Thirty-two symbols carry 5 bits apiece, so a code of 16 holds 80 bits.
constexpr std::string_view kSymbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kCodeSymbols = 16;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kNonceBytes = 12;
// The envelope does not carry these costs. Changing one gives another key for the same code and
// salt, so envelopes sealed with the old numbers stop opening unless the version changes too.
constexpr std::uint32_t kArgonMemoryKib = 19456;
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonLanes = 1;
constexpr const char* kBadEnvelope = "shop:bad-envelope";
constexpr const char* kBadCode = "shop:bad-code";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  secrets::secure_random(reinterpret_cast<std::uint8_t*>(out.data()), n);
  return out;
}

}  // namespace

std::string normalize_join_code(std::string_view code) {
  std::string out;
  for (char raw : code) {
    char c = raw;
    // Case is raised first so that a typed "l" or "o" also reaches the two replacements below:
    // "kr-lo" becomes "KR10".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    if (kSymbols.find(c) != std::string_view::npos) out.push_back(c);
  }
  return out;
}

// Normalises the code itself, so sealing and opening reach the same key whether it was typed with
// dashes, spaces or small letters.
std::string join_key_derive(std::string_view code, std::string_view salt) {
  const std::string symbols = normalize_join_code(code);
  std::string key(32, '\0');
  const int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKib, kArgonLanes, symbols.data(), symbols.size(),
                                   salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) fail(argon2_error_message(rc));
  return key;
}

std::string envelope_hex_decode(std::string_view hex) {
  if (hex.size() % 2 != 0) fail(kBadEnvelope);
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) fail(kBadEnvelope);
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

JoinEnvelope seal_join_envelope(const JoinTicket& ticket, std::string_view code) {
  // GCM breaks down when a nonce repeats under one key; a new salt also gives a new key for the
  // same code.
  const std::string salt = random_bytes(kSaltBytes);
  const std::string nonce = random_bytes(kNonceBytes);
  // Stays outside the try so that the derivation's own error text reaches the caller. The code
  // needs 16 symbols, or open_join_envelope will refuse it.
  const std::string key = join_key_derive(code, salt);
  std::string sealed;
  try {
    sealed = secrets::aes_gcm_cipher(key).seal(nonce, kJoinEnvelopeTag, write_join_ticket(ticket));
  } catch (const Error&) {
    fail("The join envelope could not be sealed");
  }
  return JoinEnvelope{1, hex_text(salt), hex_text(nonce), hex_text(sealed)};
}

JoinTicket open_join_envelope(const JoinEnvelope& envelope, std::string_view code) {
  if (envelope.version != 1) fail(kBadEnvelope);
  const std::string salt = envelope_hex_decode(envelope.salt);
  const std::string nonce = envelope_hex_decode(envelope.nonce);
  // Checked before the key is derived, so a half-typed code costs no Argon2 run.
  if (nonce.size() != kNonceBytes || normalize_join_code(code).size() != kCodeSymbols) fail(kBadCode);
  const std::string key = join_key_derive(code, salt);
  const auto cipher = secrets::aes_gcm_cipher(key);
  const std::string sealed = envelope_hex_decode(envelope.sealed);
  std::string clear;
  try {
    clear = cipher.open(nonce, kJoinEnvelopeTag, sealed);
  } catch (const Error&) {
    fail(kBadCode);  // a wrong code and a damaged envelope look alike
  }
  try {
    // The tag has already matched here, so the code was right and the fault lies in the sealed
    // content; hence the envelope error and not the code error.
    return parse_join_ticket(clear);
  } catch (const Error&) {
    fail(kBadEnvelope);
  }
}

std::string write_join_ticket(const JoinTicket& t) {
  // The ordered type keeps the keys as inserted; the plain json type would sort them by name.
  nlohmann::ordered_json j;
  j["store_name"] = t.store_name;
  j["port"] = t.port;
  j["password"] = t.password;
  j["auth_secret"] = t.auth_secret;
  j["certificate"] = t.certificate;
  return j.dump();
}

std::string write_join_envelope(const JoinEnvelope& e) {
  nlohmann::ordered_json j;
  j["version"] = e.version;
  j["salt"] = e.salt;
  j["nonce"] = e.nonce;
  j["sealed"] = e.sealed;
  return j.dump();
}

JoinTicket parse_join_ticket(std::string_view text) {
  const nlohmann::json doc = parse_record_text(text);
  const StrictRecord r(doc, {"store_name", "port", "password", "auth_secret", "certificate"});
  JoinTicket t;
  t.store_name = r.text("store_name");
  t.port = static_cast<std::uint16_t>(r.number("port", 65535));
  t.password = r.text("password");
  t.auth_secret = r.text("auth_secret");
  t.certificate = r.text("certificate");
  return t;
}

JoinEnvelope read_join_envelope(const nlohmann::json& value) {
  const StrictRecord r(value, {"version", "salt", "nonce", "sealed"});
  JoinEnvelope e;
  // Only reads the number; open_join_envelope decides whether the version is one it knows.
  e.version = r.number("version", 255);
  e.salt = r.text("salt");
  e.nonce = r.text("nonce");
  e.sealed = r.text("sealed");
  return e;
}

}  // namespace kr::shop
