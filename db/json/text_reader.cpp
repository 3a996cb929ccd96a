/*
 * Reads JSON text by moving one index forward over it, with a one-byte look-ahead that skips white
 * space before the next token is judged. Typed reads, skips and container steps share that index,
 * so each call continues where the last one stopped. A container is read by its begin call, then
 * its entry test before each value, then its end call, which also gives back the nesting level the
 * begin call took. Strings are scanned once to check them, and a second time only if an escape has
 * to be decoded. Failures do not return: they turn an index into a line and column and throw.
 */
#include "db/json/text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "db/config/text.h"
#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/json/found.h"
#include "db/json/plain_run.h"

namespace kr::json {

// Integers above 2^53 in magnitude may be rounded here, since a double cannot hold all of them
// exactly.
double Number::as_double() const {
  switch (kind) {
    case Unsigned: return static_cast<double>(u);
    case Signed: return static_cast<double>(i);
    case Float: return f;
  }
  return f;
}

nlohmann::json Number::as_json() const {
  switch (kind) {
    case Unsigned: return nlohmann::json(u);
    case Signed: return nlohmann::json(i);
    case Float: return nlohmann::json(f);
  }
  return nlohmann::json(f);
}

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void fail_at(std::string_view text, std::size_t i, std::string_view message) {
  const std::string_view before = text.substr(0, i);
  const auto nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const int line = 1 + static_cast<int>(std::count(before.begin(), before.begin() + static_cast<long>(line_start), '\n'));
  fail(db::json_error_text(std::string(message), line, static_cast<int>(i - line_start)));
}

// Returns -1 for a byte that is no hex digit; the caller must test for it before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes. For 0x20AC the third branch gives E2 82 AC.
// Surrogate halves are not checked here; scan_string rejects or combines them before calling.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<char> TextReader::peek() {
  while (index_ < text_.size() && is_ws(text_[index_])) ++index_;
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

void TextReader::fail_at_index(std::size_t i, std::string_view message) const {
  if (naming_ && !place_.empty()) fail_at(text_, i, place_ + ": " + std::string(message));
  fail_at(text_, i, message);
}

void TextReader::fail_here(std::string_view message) const { fail_at_index(index_, message); }

// Counts the byte at index_ as if it had been read, so the column names the byte looked at. At the
// end of the text the position is held to the text's length.
void TextReader::fail_peek(std::string_view message) const {
  fail_at_index(std::min(text_.size(), index_ + 1), message);
}

void TextReader::enter_key(std::string_view key) {
  // The old length is saved before anything is appended, so leave_place can cut the step off again
  // whatever its length. Each enter call therefore needs one matching leave_place, in reverse
  // order.
  place_marks_.push_back(place_.size());
  if (!place_.empty()) place_ += '.';
  place_ += key;
}

void TextReader::enter_index(std::size_t index) {
  place_marks_.push_back(place_.size());
  place_ += '[';
  place_ += std::to_string(index);
  place_ += ']';
}

void TextReader::leave_place() {
  place_.resize(place_marks_.back());
  place_marks_.pop_back();
}

// Expects the first letter to be read already; callers pass the remainder, such as "ull" for null.
// A wrong byte is consumed before the failure, so the column points at it.
void TextReader::parse_ident(std::string_view rest) {
  for (char want : rest) {
    if (index_ >= text_.size()) fail_here("EOF while parsing a value");
    if (text_[index_++] != want) fail_here("expected ident");
  }
}

void TextReader::fail_invalid_type(std::string_view expected) {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a value");
  // Stays null for the 'n' case, which is why that case assigns nothing.
  nlohmann::json found;
  switch (*c) {
    case 'n': eat(); parse_ident("ull"); break;
    case 't': eat(); parse_ident("rue"); found = true; break;
    case 'f': eat(); parse_ident("alse"); found = false; break;
    case '"': {
      std::string s;
      bool escaped = false;
      eat();
      scan_string(&s, escaped);
      found = std::move(s);
      break;
    }
    // An empty container is enough to describe the type. The bracket stays unread, so the reported
    // position is the one just before it.
    case '[': found = nlohmann::json::array(); break;
    case '{': found = nlohmann::json::object(); break;
    default:
      if (*c == '-' || is_digit(*c)) {
        found = scan_number().as_json();
      } else {
        fail_peek("expected value");
      }
  }
  fail_here(type_message(found, expected));
}

// Reads a string's content up to and including its closing quote (the
// opening quote already read). Appends the unescaped content to `out` when
// given; `escaped` tells whether any escape was met.
void TextReader::scan_string(std::string* out, bool& escaped) {
  // Start of the bytes not yet copied to out. It moves past each escape, so plain text is appended
  // a run at a time.
  std::size_t run = index_;
  bool high_bytes = false;
  while (true) {
    index_ = plain_run_end(text_, index_, high_bytes);
    if (index_ >= text_.size()) fail_here("EOF while parsing a string");
    const char c = text_[index_];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      if (out) out->append(text_.data() + run, index_ - run);
      // UTF-8 is checked per run. Runs end at an ASCII byte, which cannot occur inside a
      // multi-byte sequence, so a sequence cut short by a quote or backslash is caught as invalid
      // here.
      if (high_bytes && !db::is_valid_utf8(text_.substr(run, index_ - run))) fail_here("invalid unicode code point");
      ++index_;
      return;
    }
    if (u < 0x20) {
      ++index_;
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A backslash: the run before it is kept, then the escape.
    if (out) out->append(text_.data() + run, index_ - run);
    if (high_bytes && !db::is_valid_utf8(text_.substr(run, index_ - run))) fail_here("invalid unicode code point");
    // The flag describes one run only; the text after the escape starts afresh.
    high_bytes = false;
    escaped = true;
    ++index_;
    if (index_ >= text_.size()) fail_here("EOF while parsing a string");
    const char e = text_[index_++];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: fail_here("invalid escape");
    }
    // Zero marks the 'u' case, the only accepted escape that leaves simple unset.
    if (simple) {
      if (out) *out += simple;
      run = index_;
      continue;
    }
    // Reads exactly four hex digits and moves past them. It is used for both halves of a surrogate
    // pair.
    auto hex4 = [&]() -> char32_t {
      char32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        if (index_ >= text_.size()) fail_here("EOF while parsing a string");
        const int h = hex_value(text_[index_++]);
        if (h < 0) fail_here("invalid escape");
        v = v * 16 + static_cast<char32_t>(h);
      }
      return v;
    };
    char32_t cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (index_ + 1 >= text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u') {
        if (index_ >= text_.size()) fail_here("EOF while parsing a string");
        fail_here("unexpected end of hex escape");
      }
      index_ += 2;
      const char32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) append_utf8(*out, cp);
    run = index_;
  }
}

// Reads a number (the next byte being '-' or a digit).
Number TextReader::scan_number() {
  const std::size_t start = index_;
  const bool negative = text_[index_] == '-';
  if (negative) ++index_;
  if (index_ >= text_.size()) fail_here("EOF while parsing a value");
  const char first = text_[index_++];
  // A leading zero must stand alone before any point or exponent: "0.5" passes, "01" fails at the
  // 1.
  if (first == '0') {
    if (index_ < text_.size() && is_digit(text_[index_])) fail_peek("invalid number");
  } else if (!is_digit(first)) {
    fail_here("invalid number");
  }
  while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
  bool is_float = false;
  if (index_ < text_.size() && text_[index_] == '.') {
    is_float = true;
    ++index_;
    // Remembered so that a point with no digit after it, as in "1.", is refused.
    const std::size_t digits = index_;
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    if (index_ == digits) fail_peek(index_ < text_.size() ? "invalid number" : "EOF while parsing a value");
  }
  if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    is_float = true;
    ++index_;
    if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (index_ >= text_.size()) fail_here("EOF while parsing a value");
    if (!is_digit(text_[index_++])) fail_here("invalid number");
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
  }
  const char* b = text_.data() + start;
  const char* e = text_.data() + index_;
  Number n{Number::Float};
  if (!is_float) {
    if (negative) {
      std::int64_t v = 0;
      // "-0" is the floating point -0.0, not an integer.
      if (std::from_chars(b, e, v).ec == std::errc() && v != 0) {
        n.kind = Number::Signed;
        n.i = v;
        return n;
      }
    } else {
      std::uint64_t v = 0;
      // An integer too large for 64 bits, such as 18446744073709551616, is no error: it falls
      // through and is read as a double. Negative ones below the signed range do the same.
      if (std::from_chars(b, e, v).ec == std::errc()) {
        n.kind = Number::Unsigned;
        n.u = v;
        return n;
      }
    }
  }
  double d = 0;
  const auto res = std::from_chars(b, e, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: decide by the magnitude of the
    // leading digit (digits before the point plus the exponent).
    std::string_view s(b, static_cast<std::size_t>(e - b));
    if (negative) s.remove_prefix(1);
    const auto exp_at = s.find_first_of("eE");
    long exp10 = 0;
    if (exp_at != std::string_view::npos) {
      std::string_view ex = s.substr(exp_at + 1);
      // std::from_chars accepts a minus sign but no plus sign, so the plus is removed first.
      if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
      long v = 0;
      if (std::from_chars(ex.data(), ex.data() + ex.size(), v).ec == std::errc()) exp10 = v;
      else exp10 = ex.front() == '-' ? std::numeric_limits<long>::min() / 2 : std::numeric_limits<long>::max() / 2;
      s = s.substr(0, exp_at);
    }
    const auto dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::size_t nz = whole.find_first_not_of('0');
    // Counts whole digits after leading zeros, or, if there are none, the zeros after the point as
    // a negative number. "123e400" gives 3 + 400, above zero, and fails as too large; "0.001e-400"
    // gives -2 - 400 and becomes zero.
    long magnitude = nz == std::string_view::npos ? 0 : static_cast<long>(whole.size() - nz);
    if (nz == std::string_view::npos && dot != std::string_view::npos) {
      const std::string_view frac = s.substr(dot + 1);
      const std::size_t f = frac.find_first_not_of('0');
      magnitude = f == std::string_view::npos ? std::numeric_limits<long>::min() / 2 : -static_cast<long>(f);
    }
    if (magnitude + exp10 > 0) fail_here("number out of range");
    // A value too small for a double is accepted as zero and keeps its sign.
    d = negative ? -0.0 : 0.0;
  } else if (!std::isfinite(d)) {
    fail_here("number out of range");
  }
  n.f = d;
  return n;
}

std::string TextReader::read_string(std::string_view expected) {
  std::string scratch;
  const std::string_view v = read_string_view(scratch, expected);
  // Equal pointers mean the content was unescaped into scratch, which can then be moved out;
  // otherwise the view lies in the text and must be copied.
  return v.data() == scratch.data() ? std::move(scratch) : std::string(v);
}

// The returned view lives only as long as its source: the text, or scratch until that is next
// changed.
std::string_view TextReader::read_string_view(std::string& scratch, std::string_view expected) {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '"') fail_invalid_type(expected);
  eat();
  const std::size_t start = index_;
  bool escaped = false;
  // The first pass checks the string and finds its end without copying. It stops after the closing
  // quote, hence the extra 1 taken off the length below.
  scan_string(nullptr, escaped);
  if (!escaped) return text_.substr(start, index_ - start - 1);
  // Read again, this time unescaping.
  scratch.clear();
  index_ = start;
  scan_string(&scratch, escaped);
  return scratch;
}

Number TextReader::read_number(std::string_view expected) {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '-' && !is_digit(*c)) fail_invalid_type(expected);
  return scan_number();
}

double TextReader::read_f64(std::string_view expected) { return read_number(expected).as_double(); }

bool TextReader::read_bool(std::string_view expected) {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (*c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  fail_invalid_type(expected);
}

bool TextReader::read_null() {
  const auto c = peek();
  // Any other value, or the end of the text, is left unread for the caller's next read to accept
  // or report.
  if (!c || *c != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

void TextReader::skip_scalar(char c) {
  switch (c) {
    case 'n': eat(); parse_ident("ull"); return;
    case 't': eat(); parse_ident("rue"); return;
    case 'f': eat(); parse_ident("alse"); return;
    case '"': {
      bool escaped = false;
      eat();
      scan_string(nullptr, escaped);
      return;
    }
    default:
      if (c == '-' || is_digit(c)) {
        skip_number();
        return;
      }
      fail_peek("expected value");
  }
}

// Recurses once per nested container; the count kept by the begin calls bounds how deep that goes.
void TextReader::skip_value() {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a value");
  switch (*c) {
    case '[': {
      begin_array();
      bool first = true;
      while (next_element(first)) skip_value();
      end_array();
      return;
    }
    case '{': {
      begin_object();
      bool first = true;
      std::string scratch;
      while (next_key(first, scratch)) {
        object_colon();
        skip_value();
      }
      end_object();
      return;
    }
    default: skip_scalar(*c);
  }
}

void TextReader::skip_unknown_value() {
  if (unbounded_skips_) skip_value_flat();
  else skip_value();
}

// The checks of skip_value in the same order, with the open containers on a
// stack of their own: one byte per level, whatever the depth.
void TextReader::skip_value_flat() {
  std::string open;  // '[' or '{' per open container, innermost last
  std::string scratch;
  // One flag serves all levels: it is set on opening a container and cleared once a value is
  // complete. After an inner container closes, the outer one has already had an entry, so it must
  // expect a comma.
  bool first = true;
  for (;;) {
    const auto c = peek();
    if (!c) fail_peek("EOF while parsing a value");
    if (*c == '[' || *c == '{') {
      eat();
      open.push_back(*c);
      first = true;
    } else {
      // A scalar with no container open is the whole value. Returning here also keeps open.back()
      // below from being called on an empty stack.
      skip_scalar(*c);
      if (open.empty()) return;
      first = false;
    }
    // The next entry of the innermost container, or its end (and then the
    // next entry of the one around it).
    for (;;) {
      if (open.back() == '[') {
        if (next_element(first)) break;
      } else if (next_key(first, scratch)) {
        object_colon();
        break;
      }
      eat();  // the closing bracket the entry test saw
      open.pop_back();
      if (open.empty()) return;
      first = false;
    }
  }
}

// Numbers that are skipped are checked for their form only, not their range.
void TextReader::skip_number() {
  const std::size_t start = index_;
  try {
    scan_number();
  } catch (const Error&) {
    // Re-scan to tell a range failure (acceptable here) from a form failure.
    const std::size_t failed_at = index_;
    index_ = start;
    if (text_[index_] == '-') ++index_;
    while (index_ < text_.size() && (is_digit(text_[index_]) || text_[index_] == '.' || text_[index_] == 'e' ||
                                     text_[index_] == 'E' || text_[index_] == '+' || text_[index_] == '-'))
      ++index_;
    // A range failure is raised only after the whole number is read, so both scans must end at the
    // same place. "01" stops after the 0 while the second scan reaches the end, so its error is
    // passed on.
    if (index_ != failed_at) throw;
    const std::string_view span = text_.substr(start, index_ - start);
    double d = 0;
    // Tells the remaining cases apart: "1e999" is out of range and is accepted, while "1."
    // converts to a finite value, so its form error is thrown again.
    if (std::from_chars(span.data(), span.data() + span.size(), d).ec != std::errc::result_out_of_range &&
        std::isfinite(d))
      throw;
  }
}

nlohmann::json TextReader::read_any() {
  // Called first for its side effect: it skips white space, so start falls on the value itself.
  if (!peek()) fail_peek("EOF while parsing a value");
  const std::size_t start = index_;
  skip_value();
  try {
    // skip_value has already checked the form and found the end, so a refusal here is reported as
    // a range failure, which skipping lets through.
    return nlohmann::json::parse(text_.substr(start, index_ - start));
  } catch (const nlohmann::json::exception&) {
    fail_here("number out of range");
  }
}

void TextReader::enter() {
  // The count starts one above the number of levels allowed, so with 128 the 127th container opens
  // and the 128th fails. The bracket is still unread at this point, which puts the column on it.
  if (--remaining_depth_ == 0) fail_peek("recursion limit exceeded");
}

void TextReader::begin_array() {
  enter();
  eat();
}

void TextReader::begin_object() {
  enter();
  eat();
}

bool TextReader::next_element(bool& first) {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a list");
  // The closing bracket is only looked at; end_array, or the flat skip, reads it.
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') fail_peek("expected `,` or `]`");
  // After a comma a value must follow, so "[1,]" is refused here. A stray comma before the first
  // entry is left for the value read to report.
  eat();
  const auto d = peek();
  if (!d) fail_peek("EOF while parsing a value");
  if (*d == ']') fail_peek("trailing comma");
  return true;
}

std::optional<std::string_view> TextReader::next_key(bool& first, std::string& scratch) {
  auto c = peek();
  if (!c) fail_peek("EOF while parsing an object");
  if (*c == '}') return std::nullopt;
  if (first) {
    first = false;
    if (*c != '"') fail_peek("key must be a string");
  } else {
    if (*c != ',') fail_peek("expected `,` or `}`");
    eat();
    c = peek();
    if (!c) fail_peek("EOF while parsing a value");
    if (*c == '}') fail_peek("trailing comma");
    if (*c != '"') fail_peek("key must be a string");
  }
  eat();
  const std::size_t start = index_;
  bool escaped = false;
  scan_string(nullptr, escaped);
  if (!escaped) return text_.substr(start, index_ - start - 1);
  // An escaped key overwrites scratch, so a view of an earlier escaped key read with the same
  // buffer is no longer valid.
  scratch.clear();
  index_ = start;
  scan_string(&scratch, escaped);
  return std::string_view(scratch);
}

void TextReader::object_colon() {
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing an object");
  if (*c != ':') fail_peek("expected `:`");
  eat();
}

void TextReader::end_array() {
  ++remaining_depth_;
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing a list");
  if (*c == ']') {
    eat();
    return;
  }
  // Reached when a caller ends the array before its entries run out. A comma followed by the
  // bracket is a trailing comma; anything else counts as extra content.
  if (*c == ',') {
    eat();
    const auto d = peek();
    if (d && *d == ']') fail_peek("trailing comma");
  }
  fail_peek("trailing characters");
}

void TextReader::end_object() {
  ++remaining_depth_;
  const auto c = peek();
  if (!c) fail_peek("EOF while parsing an object");
  if (*c == '}') {
    eat();
    return;
  }
  // Unlike end_array, this does not look past the comma: any comma here is reported as trailing.
  if (*c == ',') fail_peek("trailing comma");
  fail_peek("trailing characters");
}

void TextReader::end() {
  if (peek()) fail_peek("trailing characters");
}

}  // namespace kr::json
