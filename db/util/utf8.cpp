/*
 * The decoder reads one character at a position and reports how many bytes to step over; that
 * length is at least 1 even for a bad byte, so the loops built on it here always advance.
 */
#include "db/util/utf8.h"

namespace kr {

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t len;
  char32_t code;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    // min is the smallest value that needs this many bytes; a lower result is an overlong form.
    len = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return {b0, 1, false};  // continuation byte, C0/C1 or F5..FF
  }
  if (pos + len > text.size()) return {b0, 1, false};
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {b0, 1, false};
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 = 233,
    // U+00E9.
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {b0, 1, false};
  return {code, len, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode_utf8(text, begin);
    // A bad byte counts as content, so trimming stops at it and keeps it.
    if (!c.valid || !is_unicode_white_space(c.code)) break;
    begin += c.length;
  }
  // Scan forward and remember where the last non-white character ended, as
  // UTF-8 cannot be decoded backwards without re-synchronising.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    i += c.length;
    if (!c.valid || !is_unicode_white_space(c.code)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_ascii_white_space(std::string_view text) {
  constexpr std::string_view kAsciiWhite = " \t\n\v\f\r";
  const auto begin = text.find_first_not_of(kAsciiWhite);
  // From here on a character to keep exists, so the search from the end also finds one.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kAsciiWhite) - begin + 1);
}

}  // namespace kr
