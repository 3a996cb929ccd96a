#pragma once
// The plain run of a JSON string's content: the bytes a reader keeps as they
// are. A photo sent as base64 is tens of megabytes of such bytes, so they are
// stepped over eight at a time instead of one by one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kr::json {

// The index of the first byte at or after `from` that ends a plain run: a
// quote, a backslash or a control character (below 0x20), or text.size()
// when there is none. Bytes of 0x80 and above belong to the run (they are
// UTF-8 for the caller to check); `high` is set when the run holds one.
inline std::size_t plain_run_end(std::string_view text, std::size_t from, bool& high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t tops = 0x8080808080808080ULL;
  // Whether any byte of `w` is zero, or below `n` (n <= 128): exact for the
  // word as a whole (which byte is not told), which is all the loop asks.
  auto any_zero = [](std::uint64_t w) { return ((w - ones) & ~w & tops) != 0; };
  auto any_below = [](std::uint64_t w, std::uint64_t n) { return ((w - ones * n) & ~w & tops) != 0; };
  std::size_t i = from;
  std::uint64_t seen_high = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // A byte of 0x80 or above is never taken for a control character: its
    // own top bit is set, and no borrow reaches it unless a lower byte is
    // below 0x20 already.
    const bool stop = any_zero(w ^ (ones * '"')) || any_zero(w ^ (ones * '\\')) || any_below(w, 0x20);
    if (stop) break;
    seen_high |= w & tops;
    i += 8;
  }
  if (seen_high) high = true;
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u == '"' || u == '\\' || u < 0x20) break;
    if (u >= 0x80) high = true;
  }
  return i;
}

}  // namespace kr::json
