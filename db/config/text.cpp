#include "db/config/text.h"

#include <cstdint>
#include <fmt/format.h>

#include "db/util/utf8.h"

namespace kr::db {

namespace {

struct Decoded {
  char32_t c = 0;
  std::size_t len = 0;  // 0: not a valid sequence here
  bool incomplete = false;
  std::size_t bad_len = 1;  // length of the bad sequence when len == 0
};

// Decodes one UTF-8 sequence at `s[i]`, strictly.
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = b(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t c;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 0, false, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, 0, true, k};
    const std::uint8_t bk = b(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (bk < min || bk > max) return {0, 0, false, k};
    c = (c << 6) | (bk & 0x3F);
  }
  return {c, need + 1};
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.len == 0) {
      if (d.incomplete) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", d.bad_len, i);
    }
    i += d.len;
  }
  return std::nullopt;
}

bool is_white_space(char32_t c) { return is_unicode_white_space(c); }

namespace {

// Length of the white-space character at `s[i]`, or 0 when it is not one.
std::size_t space_len_at(std::string_view s, std::size_t i) {
  const Decoded d = decode_at(s, i);
  return d.len != 0 && is_white_space(d.c) ? d.len : 0;
}

// Length of the character at `s[i]` (1 for a byte that starts no valid sequence).
std::size_t char_len_at(std::string_view s, std::size_t i) {
  const Decoded d = decode_at(s, i);
  return d.len != 0 ? d.len : 1;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) { return trim_unicode_white_space(text); }

std::string collapse_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = space_len_at(text, i); n != 0) {
      pending_blank = !out.empty();
      i += n;
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    const std::size_t n = char_len_at(text, i);
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace kr::db
