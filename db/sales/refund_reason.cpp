/*
 * Trims a reason and checks its length in two passes over one UTF-8 decoder: the first finds the
 * span to keep, the second counts its characters. Both advance by the decoded length, at least 1
 * even for malformed bytes, so they end on any input.
 */
#include "db/sales/refund_reason.h"

#include <cstdint>

#include "db/error.h"
#include "db/util/coded_text.h"

namespace kr::sales {
namespace {

struct Decoded {
  char32_t cp;
  std::size_t len;
};

// One UTF-8 sequence at `i`; an invalid byte counts as a one-byte
// character that is not white space.
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  // The mask drops the lead byte's length bits: for C2 A0, 0x7F >> 2 is 0x1F, leaving 2, and the
  // next byte makes it 0xA0, a no-break space.
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string check_refund_reason(std::string_view reason) {
  std::size_t begin = reason.size(), end = 0, chars = 0;
  for (std::size_t i = 0; i < reason.size();) {
    const Decoded d = decode_at(reason, i);
    if (!unicode_space(d.cp)) {
      if (begin == reason.size()) begin = i;
      end = i + d.len;
    }
    i += d.len;
  }
  // With no visible character, or no text, end is still 0.
  if (begin >= end) fail(coded_error("refund.reason-too-short"));
  const std::string_view kept = reason.substr(begin, end - begin);
  // Counted in bytes: "é!" has three and passes, "ok" fails.
  if (kept.size() < 3) fail(coded_error("refund.reason-too-short"));
  for (std::size_t i = 0; i < kept.size(); ++chars) i += decode_at(kept, i).len;
  if (chars > 500) fail(coded_error("refund.reason-too-long"));
  return std::string(kept);
}

}  // namespace kr::sales
