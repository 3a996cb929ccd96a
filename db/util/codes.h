#pragma once
// Codes that people read and type (recovery codes, join and pairing codes),
// file names given to shared files, and lowercase hexadecimal.
//
// The base-32 alphabet is 0-9 then A-Z without I, L, O and U, so that no two
// symbols look alike; each symbol carries 5 bits, most significant first.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

inline constexpr std::string_view kBase32Alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// ceil(8n/5) symbols for n bytes, the last group filled with zero bits; no
// padding symbol.
std::string base32_encode(std::span<const unsigned char> bytes);
std::string base32_encode(std::string_view bytes);
// floor(5n/8) bytes for n symbols; left-over bits are dropped unchecked.
// Absent when any character is not a symbol exactly as written in the
// alphabet (lower case, I, L, O, U, blanks and separators included).
std::optional<std::vector<unsigned char>> base32_decode(std::string_view code);

// Cleaning a pairing or join code as typed: ASCII letters upper-cased, I and
// L read as 1, O as 0, and every character that is then not a symbol
// dropped. The result always decodes.
std::string normalize_base32_input(std::string_view typed);

// Cleaning a code before it is validated: Unicode white space and the
// separators "-", "." and "_" dropped, ASCII letters upper-cased, I and L
// read as 1, O as 0; every other character passes through, so that a wrong
// one still makes the decode fail.
std::string normalize_code_for_parse(std::string_view typed);

// Every ASCII letter, digit, "_", "-" and "." kept; every other character
// (counted in UTF-8 characters; a byte that is not UTF-8 counts as one)
// replaced by one "-".
std::string file_name_chars(std::string_view name);

// Two lowercase hexadecimal digits per byte, high digit first.
std::string hex_text(std::span<const unsigned char> bytes);
std::string hex_text(std::string_view bytes);

}  // namespace kr
