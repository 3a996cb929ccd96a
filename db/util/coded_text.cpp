#include "db/util/coded_text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "db/json/write.h"

namespace kr {

namespace {

constexpr std::string_view kMarker = "kr:";

std::string with_detail(std::string text, const nlohmann::json& detail) {
  if (detail.is_object() && !detail.empty()) {
    text += ' ';
    // Compact, keys sorted as nlohmann's object keeps them; a detail text
    // that is not UTF-8 is written with U+FFFD rather than failing the text.
    kr::json::write_json_value(text, detail, kr::json::BadUtf8::Replace);
  }
  return text;
}

// Decodes the UTF-8 sequence starting at s[i]; returns the code point and its
// length (a malformed byte counts as one unknown character).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

// The character that ends at s[end - 1].
char32_t decode_before(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto [cp, len] = decode_at(s, start);
  return start + len == end ? cp : 0xFFFD;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '_';
  // glibc's C.UTF-8 locale classifies the whole of Unicode.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!utf8) return c != 0xFFFD;  // no tables: take other letters as letters
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

}  // namespace

std::string coded_error(std::string_view code) { return std::string(kMarker) + std::string(code); }

std::string coded_note_text(std::string_view kind, const nlohmann::json& detail) {
  return with_detail(std::string(kMarker) + "note." + std::string(kind), detail);
}

std::optional<std::string> error_code_of(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(kMarker, from);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || !is_word_char(decode_before(text, at))) {
      std::size_t start = at + kMarker.size();
      std::size_t i = start;
      while (i < text.size()) {
        auto [cp, len] = decode_at(text, i);
        if (is_unicode_space(cp)) break;
        i += len;
      }
      if (i == start) return std::nullopt;
      return std::string(text.substr(start, i - start));
    }
    from = at + 1;
  }
}

std::string refusal_normalize(std::string text) {
  if (error_code_of(text)) return text;
  if (text.find("journee close ou en cours de cloture") != std::string::npos) return coded_error("day.closed");
  return text;
}

}  // namespace kr
