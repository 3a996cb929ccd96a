#pragma once
// UTF-8 text at the level the shared helpers need it: decoding one character
// at a time, validity, and the Unicode White_Space property (the set that
// cuts names into words and that is trimmed from files read as text).
#include <cstddef>
#include <string_view>

namespace kr {

// One decoded character. An ill-formed sequence (overlong form, surrogate,
// value above U+10FFFF, stray or missing continuation byte) decodes as one
// byte with `valid` false, so callers can keep or replace it byte by byte.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Decodes the character that starts at `pos` (which must be < text.size()).
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property: tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without Unicode white space at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The text without ASCII white space (blank, tab, line feed, vertical tab, form
// feed, carriage return) at both ends: for ids, codes and machine texts where
// any other character is significant.
std::string_view trim_ascii_white_space(std::string_view text);

}  // namespace kr
