#pragma once
// Small UTF-8 text helpers: validation with a precise failure text, and the
// Unicode white-space rules used to normalise configuration values and names.
#include <optional>
#include <string>
#include <string_view>

namespace kr::db {

// Nothing when `bytes` is valid UTF-8 (no overlong forms, no surrogates, no
// code point above U+10FFFF); else a text naming the first bad sequence:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return !utf8_error(bytes).has_value(); }

// The Unicode White_Space property (tab, line feed, vertical tab, form feed,
// carriage return, blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// `text` without white space at either end. Bytes that are not valid UTF-8
// count as non-blank and are kept.
std::string_view trim_white_space(std::string_view text);

// Every run of white space replaced by one blank (U+0020), none at either end;
// an all-blank text gives an empty text.
std::string collapse_spaces(std::string_view text);

}  // namespace kr::db
