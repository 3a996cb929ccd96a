#pragma once
// The hand-over of a shop's credentials to a PC that joins it. The host
// seals a ticket (database port and password, the shop's signing secret, its
// certificate, its name) under a key stretched from a 16-symbol code shown on
// its screen; the envelope may travel in the clear, and only someone who read
// the code can open it. Each guess costs one Argon2id run.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr::shop {

struct JoinTicket {
  std::string store_name;
  std::uint16_t port = 0;
  std::string password;
  std::string auth_secret;
  std::string certificate;
};

struct JoinEnvelope {
  unsigned version = 1;
  std::string salt;    // hex, 16 bytes
  std::string nonce;   // hex, 12 bytes
  std::string sealed;  // hex, ciphertext then tag
};

// The associated data of every seal and open: names the format and version.
inline constexpr std::string_view kJoinEnvelopeTag = "kr-shop-join-v1";
static_assert(kJoinEnvelopeTag.size() == 15);

// The code's symbols (0-9 and A-Z without I, L, O, U): lower case raised,
// I and L read as 1, O as 0, anything else dropped.
std::string normalize_join_code(std::string_view code);

// 32-byte Argon2id key (19456 KiB, 2 passes, 1 lane) of the normalised code;
// kr::Error with the derivation's text (a salt under 8 bytes is refused).
std::string join_key_derive(std::string_view code, std::string_view salt);

// Hex text to bytes; "shop:bad-envelope" for odd length or a non-hex pair.
std::string envelope_hex_decode(std::string_view hex);

// Fresh salt and nonce each time; "The join envelope could not be sealed".
JoinEnvelope seal_join_envelope(const JoinTicket& ticket, std::string_view code);
// "shop:bad-envelope", "shop:bad-code" or the derivation's text, checked in
// the order: version, salt, nonce, nonce length and code length, key,
// sealed text, tag, ticket.
JoinTicket open_join_envelope(const JoinEnvelope& envelope, std::string_view code);

// Compact JSON, keys in the record's order.
std::string write_join_ticket(const JoinTicket& ticket);
std::string write_join_envelope(const JoinEnvelope& envelope);
// Readers: an object (unknown keys skipped) or the array of the fields in
// order; kr::Error with the reader's message.
JoinTicket parse_join_ticket(std::string_view text);
JoinEnvelope read_join_envelope(const nlohmann::json& value);

}  // namespace kr::shop
