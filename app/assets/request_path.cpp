/*
 * Decodes percent escapes in a request path and repairs ill-formed UTF-8. Decoding works on raw
 * bytes first and utf8_lossy() runs once at the end, because one character may be spread over
 * several escapes, as in "%C3%A9".
 */
#include "app/assets/request_path.h"

namespace kr::app::assets {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at `i`, or the length of the
// maximal ill-formed prefix negated (at least 1) when it is not well formed.
int sequence_at(std::string_view s, std::size_t i) {
  // For E2 82 followed by "A" the result is -2: the two bytes form one ill-formed part and the "A"
  // is read afresh.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes, C0, C1 and anything from F5 up cannot start a sequence.
    return -1;
  }
  int taken = 1;
  for (int k = 0; k < need; ++k) {
    const std::size_t j = i + 1 + k;
    if (j >= s.size()) return -taken;
    const auto b = static_cast<unsigned char>(s[j]);
    const bool ok = k == 0 ? (b >= lo && b <= hi) : continuation(b);
    if (!ok) return -taken;
    ++taken;
  }
  return taken;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The result is never 0, so each round moves forward by at least one byte.
    const int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string percent_decode_lossy(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path, so a "%" near the end is copied as it is.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step passes the third character. Decoded text is not scanned again:
        // "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    raw.push_back(path[i]);
  }
  return utf8_lossy(raw);
}

}  // namespace kr::app::assets
