#include "db/json/write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db/error.h"
#include "db/json/codec.h"

namespace kr::json {

namespace {
template <std::size_t N>
char* put_literal(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}
}  // namespace

char* put_number(char* buf, double value) {
  if (!std::isfinite(value)) return put_literal(buf, "null");
  const double magnitude = std::fabs(value);
  if (magnitude < 0x1p53 && value != 0.0 && value == std::trunc(value)) {
    // A whole value below 2^53 is its own shortest form: its integer digits,
    // written without the double's digit search. Zero keeps the general path
    // for its sign.
    return put_literal(std::to_chars(buf, buf + kNumberRoom, static_cast<std::int64_t>(value)).ptr, ".0");
  }
  if (value == 0.0) {
    // What to_chars gives for either zero, with the ".0" of a whole value.
    return std::signbit(value) ? put_literal(buf, "-0.0") : put_literal(buf, "0.0");
  }
  if (magnitude < 1e9) {
    // A price or a quantity has a few decimals: the fewest (up to four) whose
    // decimal reads back as the value are its shortest round-trip digits,
    // which to_chars would find by a longer search. Below 10^9 a double's
    // step is far under 10^-4, so value * 10^4 rounds to the digits of any
    // such decimal followed by zeros, and one division tells whether there
    // is one: a decimal with its zeros dropped is the same number, so it
    // reads back exactly when the four-place one does. The nearest integer
    // is taken by adding a half and truncating, which the processor does in
    // line (the library's nearbyint saves and restores the floating-point
    // state); a tie has a fifth place, so it reads back neither way.
    auto units = static_cast<std::uint64_t>(magnitude * 1e4 + 0.5);
    if (static_cast<double>(units) / 1e4 == magnitude) {
      int places = 4;
      while (places > 1 && units % 10 == 0) {  // never all four: the value is not whole
        units /= 10;
        --places;
      }
      char tmp[24];
      const char* end = std::to_chars(tmp, tmp + sizeof tmp, units).ptr;
      const auto n = static_cast<std::size_t>(end - tmp);
      const auto k = static_cast<std::size_t>(places);
      const std::size_t whole = n > k ? n - k : 0;
      char* p = buf;
      if (value < 0) *p++ = '-';
      if (whole == 0) {
        *p++ = '0';
      } else {
        std::memcpy(p, tmp, whole);
        p += whole;
      }
      *p++ = '.';
      for (std::size_t z = n; z < k; ++z) *p++ = '0';
      std::memcpy(p, tmp + whole, n - whole);
      return p + (n - whole);
    }
  }
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Plain decimals: to_chars gives the shortest round-trip digits in fixed
    // form ("12.35", "100", "-0"); a whole value keeps ".0".
    char* end = std::to_chars(buf, buf + kNumberRoom, value, std::chars_format::fixed).ptr;
    if (!std::memchr(buf, '.', static_cast<std::size_t>(end - buf))) end = put_literal(end, ".0");
    return end;
  }
  // Exponent form: to_chars writes "1.5e-07", "1e+16"; the plus sign and
  // the exponent's leading zeros are dropped.
  char* end = std::to_chars(buf, buf + kNumberRoom, value, std::chars_format::scientific).ptr;
  char* q = static_cast<char*>(std::memchr(buf, 'e', static_cast<std::size_t>(end - buf))) + 1;
  const char* p = q;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    *q++ = '-';
    ++p;
  }
  while (p + 1 < end && *p == '0') ++p;
  // Moved down over the dropped characters, so never past themselves.
  std::memmove(q, p, static_cast<std::size_t>(end - p));
  return q + (end - p);
}

void write_number(std::string& out, double value) {
  char buf[kNumberRoom];
  out.append(buf, static_cast<std::size_t>(put_number(buf, value) - buf));
}

namespace {
// The bytes a JSON string carries as they are.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = c >= 0x20 && c != '"' && c != '\\';
  return t;
}();

// The position of the first byte of `text` that a JSON string escapes, or
// its size. Texts are nearly always plain, so several bytes are tested at
// once, then the bytes of the block that hit are looked at one by one.
std::size_t first_escaped(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is escaped when it is a quotation mark,
  // a backslash, or no greater than 0x1f (unsigned, so UTF-8 stays plain).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  auto hits_at = [&](std::size_t at) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(w, control), control));
    return _mm_movemask_epi8(bad);
  };
  for (; i + 16 <= n; i += 16)
    if (hits_at(i)) break;
  // Past the whole blocks with no hit, the last bytes as one block ending at
  // the text's end: a short tail costs one test rather than one per byte.
  if (i + 16 > n && i < n && n >= 16 && !hits_at(n - 16)) return n;
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // Eight bytes at a time (a text shorter than a block, or from the block
  // that hit): `hit` is non-zero when one of them is below 0x20, a quotation
  // mark or a backslash (it may flag more bytes after a real one, never miss
  // one); the same last-word test ends a text with no hit.
  auto hit_at = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, p + at, 8);
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t slash = w ^ (ones * '\\');
    return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & highs;
  };
  for (; i + 8 <= n; i += 8)
    if (hit_at(i)) break;
  if (i + 8 > n && i < n && n >= 8 && !hit_at(n - 8)) return n;
  for (; i < n; ++i)
    if (!kPlainByte[static_cast<unsigned char>(p[i])]) return i;
  return n;
}

// `"` text `"` then `tail`, grown once and written without filling first.
void append_quoted(std::string& out, std::string_view text, std::string_view tail) {
  const std::size_t at = out.size();
  const std::size_t size = at + text.size() + 2 + tail.size();
  // The size written is returned, not the one given: g++ 12 passes the grown
  // capacity when it reallocates.
  out.resize_and_overwrite(size, [&](char* q, std::size_t) {
    q += at;
    *q++ = '"';
    // An empty view may carry no pointer at all, which memcpy must not get.
    if (!text.empty()) std::memcpy(q, text.data(), text.size());
    q += text.size();
    *q++ = '"';
    if (!tail.empty()) std::memcpy(q, tail.data(), tail.size());
    return size;
  });
}

// The escape of a byte that is not plain, at p (at most 6 bytes).
char* put_escape(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  switch (c) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\b': *p++ = 'b'; break;
    case '\t': *p++ = 't'; break;
    case '\n': *p++ = 'n'; break;
    case '\f': *p++ = 'f'; break;
    case '\r': *p++ = 'r'; break;
    default:
      p = put_literal(p, "u00");
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xf];
  }
  return p;
}
}  // namespace

void write_string(std::string& out, std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = first_escaped(text);
  if (i == n) return append_quoted(out, text, {});
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlainByte[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    char buf[6];
    out.append(buf, static_cast<std::size_t>(put_escape(buf, c) - buf));
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

char* put_string(char* p, std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = first_escaped(text);
  *p++ = '"';
  // An empty view may carry no pointer at all, which memcpy must not get.
  if (i) std::memcpy(p, text.data(), i);
  p += i;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlainByte[c]) *p++ = static_cast<char>(c);
    else p = put_escape(p, c);
  }
  *p++ = '"';
  return p;
}

void write_plain_key(std::string& out, std::string_view key) { append_quoted(out, key, ":"); }

void write_integer(std::string& out, std::int64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}
void write_integer(std::string& out, std::uint64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void write_key(std::string& out, std::string_view key) {
  if (first_escaped(key) == key.size()) return append_quoted(out, key, ":");
  write_string(out, key);
  out += ':';
}

}  // namespace kr::json

namespace kr::json {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  if (b < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  return len;
}

void write_text(std::string& out, std::string_view text, BadUtf8 bad) {
  if (bad == BadUtf8::Keep) return write_string(out, text);
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return write_string(out, text);
  std::string fixed(text.substr(0, i));
  while (i < text.size()) {
    const std::size_t len = utf8_sequence(text, i);
    if (len) {
      fixed.append(text.substr(i, len));
      i += len;
      continue;
    }
    if (bad == BadUtf8::Fail) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(text[i]);
      fail("invalid UTF-8 byte at index " + std::to_string(i) + ": 0x" + kHex[b >> 4] + kHex[b & 0xf]);
    }
    fixed += "\xEF\xBF\xBD";
    // A bad sequence is its lead byte and the continuation bytes after it.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  write_string(out, fixed);
}

template <class J>
void write_any(std::string& out, const J& v, BadUtf8 bad, int depth) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
    case T::binary: out += "null"; return;
    case T::boolean: write_bool(out, v.template get<bool>()); return;
    case T::number_unsigned: write_integer(out, v.template get<std::uint64_t>()); return;
    case T::number_integer: write_integer(out, v.template get<std::int64_t>()); return;
    case T::number_float: write_number(out, v.template get<double>()); return;
    case T::string: write_text(out, v.template get_ref<const std::string&>(), bad); return;
    case T::array:
    case T::object: break;
  }
  if (depth + 1 >= kWriteMaxDepth) fail("recursion limit exceeded");
  const bool object = v.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ',';
    first = false;
    if (object) {
      write_text(out, it.key(), bad);
      out += ':';
    }
    write_any(out, it.value(), bad, depth + 1);
  }
  out += object ? '}' : ']';
}

}  // namespace

void write_json_value(std::string& out, const nlohmann::json& v, BadUtf8 bad) { write_any(out, v, bad, 0); }
void write_json_value(std::string& out, const nlohmann::ordered_json& v, BadUtf8 bad) { write_any(out, v, bad, 0); }

std::string json_value_text(const nlohmann::json& v, BadUtf8 bad) {
  std::string out;
  write_any(out, v, bad, 0);
  return out;
}
std::string json_value_text(const nlohmann::ordered_json& v, BadUtf8 bad) {
  std::string out;
  write_any(out, v, bad, 0);
  return out;
}

}  // namespace kr::json
