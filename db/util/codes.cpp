/*
 * Writes bytes as base-32 or hexadecimal text, reads base-32 back, and cleans text that people
 * typed or that names a file. Encoder and decoder share one alphabet: the first indexes it by
 * 5-bit value, the second looks bytes up in a reverse table built from it at compile time. Both
 * normalizers fold look-alikes first; one then drops what is not a symbol, the other keeps it so
 * that decoding can refuse it.
 */
#include "db/util/codes.h"

#include <array>
#include <cstdint>

#include "db/util/utf8.h"

namespace kr {

namespace {

std::span<const unsigned char> as_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Symbol value of each byte, -1 for bytes outside the alphabet.
constexpr std::array<std::int8_t, 256> kSymbolValue = [] {
  std::array<std::int8_t, 256> t{};
  // Zero is the value of the symbol "0", so bytes outside the alphabet need a mark of their own.
  t.fill(-1);
  for (std::size_t i = 0; i < kBase32Alphabet.size(); ++i) {
    t[static_cast<unsigned char>(kBase32Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}();

char to_upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper case, then the look-alikes I, L → 1 and O → 0.
char fold_look_alikes(char c) {
  c = to_upper_ascii(c);
  if (c == 'I' || c == 'L') return '1';
  if (c == 'O') return '0';
  return c;
}

}  // namespace

std::string base32_encode(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    // At most 4 bits wait here from the byte before, so 12 are live; older bits shift out of the
    // unsigned buffer harmlessly.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kBase32Alphabet[(buffer >> bits) & 0x1F]);
    }
  }
  // The left-over bits move to the top of a last symbol. The single byte 0xFF gives 31 ("Z"), then
  // 111 becomes 11100, which is 28 ("W"): "ZW".
  if (bits > 0) out.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 0x1F]);
  return out;
}

std::string base32_encode(std::string_view bytes) { return base32_encode(as_bytes(bytes)); }

std::optional<std::vector<unsigned char>> base32_decode(std::string_view code) {
  std::vector<unsigned char> out;
  out.reserve(code.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : code) {
    const int v = kSymbolValue[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    buffer = ((buffer << 5) | static_cast<std::uint32_t>(v)) & 0xFFF;  // never more than 12 live bits
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      // The cast cuts off bits that already went out with the byte before.
      out.push_back(static_cast<unsigned char>(buffer >> bits));
    }
  }
  return out;
}

std::string normalize_base32_input(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (char c : typed) {
    // Bytes of characters outside ASCII are never symbols, so they are
    // dropped one by one with the rest.
    const char folded = fold_look_alikes(c);
    if (kSymbolValue[static_cast<unsigned char>(folded)] >= 0) out.push_back(folded);
  }
  return out;
}

std::string normalize_code_for_parse(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size();) {
    const Utf8Char ch = decode_utf8(typed, i);
    // The code point counts only when the bytes decoded; a stray byte falls through and is kept.
    if (ch.valid && (is_unicode_white_space(ch.code) || ch.code == '-' || ch.code == '.' || ch.code == '_')) {
      // dropped
    } else if (ch.length == 1) {
      out.push_back(fold_look_alikes(typed[i]));
    } else {
      out.append(typed.substr(i, ch.length));
    }
    i += ch.length;
  }
  return out;
}

std::string file_name_chars(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Char ch = decode_utf8(name, i);
    const char c = name[i];
    const bool keep = ch.length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                         c == '_' || c == '-' || c == '.');
    // One "-" per character, not per byte: "é.txt" becomes "-.txt".
    out.push_back(keep ? c : '-');
    i += ch.length;
  }
  return out;
}

std::string hex_text(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string hex_text(std::string_view bytes) { return hex_text(as_bytes(bytes)); }

}  // namespace kr
