/*
 * Turns a name into its display or key form in one pass over its UTF-8 bytes: each code point is
 * decoded, white space is held back, and the rest is mapped and encoded again. Both public
 * functions share that loop and differ only in the mapping they hand it.
 */
#include "db/catalog/name_text.h"

#include <locale.h>
#include <wctype.h>

namespace kr::db::catalog {

namespace {

// Decodes one UTF-8 sequence at `i`; an invalid byte stands for itself so
// that no input is ever lost.
char32_t next_code_point(std::string_view s, std::size_t& i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  // True when byte i + k exists and has the form 10xxxxxx, so a sequence cut off at the end of the
  // text is not read past it.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && cont(1)) {
    len = 2;
    // For "é", bytes C3 A9: 0x03 << 6 is 0xC0, and adding 0x29 gives 0xE9.
    return ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    len = 3;
    return ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
  }
  len = 1;
  // Four-byte decoding yields at most 21 bits, so this marker never collides with a decoded value.
  return 0xFFFFFFFF;  // raw byte, copied as is
}

// The reverse of next_code_point: 0x20AC is written as E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

locale_t utf8_locale() {
  // Created once, on first use, and kept for the life of the process. It is null when the system
  // has no such locale; to_lower then leaves non-ASCII letters as they are.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t to_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (locale_t loc = utf8_locale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
  return c;
}

template <class Map>
std::string words(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t c = next_code_point(text, i, len);
    if (c != 0xFFFFFFFF && is_white_space(c)) {
      // A blank is only remembered here and written before the next visible character. Leading
      // ones are dropped because `out` is still empty, trailing ones because nothing follows: "
      // Eau   Vive " becomes "Eau Vive".
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out += ' ';
      pending_blank = false;
      if (c == 0xFFFFFFFF) {
        // An invalid byte bypasses `map` and the encoder, which would turn the marker into other
        // bytes.
        out += text[i];
      } else {
        append_utf8(out, map(c));
      }
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string collapse_spaces(std::string_view text) {
  return words(text, [](char32_t c) { return c; });
}

std::string normalize_name(std::string_view text) { return words(text, to_lower); }

}  // namespace kr::db::catalog
