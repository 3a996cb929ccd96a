/*
 * Decodes base64 in two passes: white space is taken out first, so that groups of four can then be
 * counted and read by position.
 */
#include "db/mirror/mirror_base64.h"

#include <cstdint>
#include <string>

namespace kr::db {

namespace {
int sextet(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  // Padding counts as zero bits here; the caller decides how many bytes to keep.
  if (ch == '=') return 0;
  return -1;
}
bool ascii_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r'; }
}  // namespace

std::optional<std::vector<unsigned char>> base64_decode_standard(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char ch : text) {
    if (!ascii_space(ch)) clean.push_back(ch);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    int pad = 0;
    // Counts "=" back from the end of the group; each one drops an output byte. "TQ==" gives 19
    // and 16, then two zeros; the top byte is 77, "M", and with pad 2 it is the only one kept.
    for (int k = 3; k >= 0 && clean[i + k] == '='; --k) ++pad;
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = sextet(clean[i + k]);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<unsigned char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<unsigned char>(bits & 0xFF));
  }
  return out;
}

}  // namespace kr::db
