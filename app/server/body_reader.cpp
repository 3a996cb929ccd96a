/*
 * Turns the text of a request body into typed values in one forward pass, and turns the first
 * fault into a reply. Whole-body functions check the content type and size, run a BodyParser over
 * the text, require that nothing but white space remains, and convert a thrown BodyError into a
 * LanRefusal. The value readers and the record reader drive that one parser, sharing its offset,
 * line, column and nesting depth, so each must leave it just past the value it read. Error paths
 * are chains of PathSeg objects living on the callers' stacks, turned into text only when a fault
 * is raised.
 */
#include "app/server/body_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "db/error.h"
#include "db/json/plain_run.h"
#include "db/requests/write_requests.h"
#include "db/util/c_number.h"
#include "db/util/utf8.h"

namespace kr::app::server {

// Segments link from leaf to root, so they are collected first and written in reverse. Key
// "items", index 2, key "quantity" gives "items[2].quantity": an index takes no dot, and neither
// does the first key. A null leaf, meaning the body itself, gives an empty text, and the messages
// then drop the "path: " prefix.
std::string path_text(const PathSeg* leaf) {
  std::vector<const PathSeg*> segs;
  for (auto* s = leaf; s; s = s->parent) segs.push_back(s);
  std::string out;
  for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
    if ((*it)->index >= 0) {
      out += fmt::format("[{}]", (*it)->index);
    } else {
      if (!out.empty()) out += '.';
      out += (*it)->key;
    }
  }
  return out;
}

// ---- BodyParser -----------------------------------------------------------------

void BodyParser::advance(std::size_t n) {
  // The column counts the bytes taken on the current line. Readers therefore bump past an
  // offending byte before reporting it, which makes the reported column 1-based: a bad first byte
  // is at column 1. Stepping past the end is harmless, since the loop stops there.
  for (std::size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_) {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
  }
}

void BodyParser::skip_ws() {
  while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) advance(1);
}

std::string BodyParser::position() const { return fmt::format(" at line {} column {}", line_, col_); }

void BodyParser::syntax(std::string_view message, const PathSeg* at) {
  auto path = path_text(at);
  throw BodyError{BodyFault::Syntax, (path.empty() ? "" : path + ": ") + std::string(message) + position()};
}

void BodyParser::content(std::string_view message, const PathSeg* at) {
  auto path = path_text(at);
  throw BodyError{BodyFault::Content, (path.empty() ? "" : path + ": ") + std::string(message) + position()};
}

// Reads the whole value in order to name it, so the position reported afterwards is the value's
// end. If the value is itself malformed, the nested readers throw a Syntax fault first, and the
// type mismatch is never reported.
std::string BodyParser::describe_found(const PathSeg* at) {
  skip_ws();
  if (at_end()) syntax("EOF while parsing a value", at);
  char c = peek();
  if (c == 'n') {
    bump();
    expect_literal("ull", at);
    return "null";
  }
  if (c == 't' || c == 'f') {
    bump();
    expect_literal(c == 't' ? "rue" : "alse", at);
    return fmt::format("boolean `{}`", c == 't' ? "true" : "false");
  }
  // A string that is not UTF-8 is still named (its bad bytes replaced), not
  // left to escape as the writer's own failure.
  if (c == '"')
    return "string " + nlohmann::json(read_string(at)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (c == '-' || (c >= '0' && c <= '9')) {
    auto n = read_number(at);
    // The number is quoted as written, so 1.50 keeps its zero. An integer too large for 64 bits
    // also lands here, because read_number gives it the Float kind.
    if (n.kind == Number::Float) return fmt::format("floating point `{}`", n.text);
    return fmt::format("integer `{}`", n.kind == Number::Unsigned ? std::to_string(n.u) : std::to_string(n.i));
  }
  if (c == '[') {
    skip_value(at);
    return "sequence";
  }
  if (c == '{') {
    skip_value(at);
    return "map";
  }
  bump();
  syntax("expected value", at);
}

void BodyParser::invalid_type(std::string_view expected, const PathSeg* at) {
  auto found = describe_found(at);
  content(fmt::format("invalid type: {}, expected {}", found, expected), at);
}

// Checks only the letters it is given. In "nullx" the x is left for the caller, where next_member
// or the end-of-body check refuses it.
void BodyParser::expect_literal(std::string_view rest, const PathSeg* at) {
  for (char want : rest) {
    if (at_end()) syntax("EOF while parsing a value", at);
    if (peek() != want) {
      bump();
      syntax("expected ident", at);
    }
    bump();
  }
}

namespace {
// Shorter runs let the string grow normally, so a small string in a large body does not reserve
// room for all the text after it.
constexpr std::size_t kLongRun = 64 * 1024;
}  // namespace

// Expects the parser at the opening quote and leaves it after the closing one. Each turn of the
// loop takes one plain run, then the single byte that ended it: the closing quote, an escape, a
// control character or another byte kept as it is.
std::string BodyParser::read_string(const PathSeg* at) {
  bump();  // the opening quote
  std::string out;
  while (true) {
    // Plain bytes are taken a run at a time: a run holds no line break, so
    // the column moves by its length.
    bool high = false;
    const std::size_t end = kr::json::plain_run_end(s_, i_, high);
    // A long run (a photo) is room for the rest at once: the string is never
    // longer than the text left, as no escape unescapes to more bytes than
    // it takes, so it is never copied again as it grows.
    if (end - i_ >= kLongRun && out.capacity() < out.size() + (s_.size() - i_)) out.reserve(out.size() + (s_.size() - i_));
    // A text is UTF-8: a run ends only at an ASCII byte, so a character is
    // never split between two runs. Bytes that are no UTF-8 would be stored
    // as sent and then break every reply, page and feed that writes them.
    if (high && !is_valid_utf8(std::string_view(s_.data() + i_, end - i_))) {
      // The parser moves to the end of the run before reporting, so the position is that of the
      // run's end and not of the bad byte within it.
      col_ += end - i_;
      i_ = end;
      syntax("invalid unicode code point", at);
    }
    out.append(s_.data() + i_, end - i_);
    col_ += end - i_;
    i_ = end;
    if (at_end()) syntax("EOF while parsing a string", at);
    char c = peek();
    bump();
    if (c == '"') return out;
    // The byte is already consumed here, so a raw line break inside a string is reported at column
    // 0 of the next line.
    if (static_cast<unsigned char>(c) < 0x20) syntax("control character (\\u0000-\\u001F) found while parsing a string", at);
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (at_end()) syntax("EOF while parsing a string", at);
    char e = peek();
    bump();
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Reads exactly four hex digits in either case: "00e9" gives 14 * 16 + 9 = 233. Each digit
        // is consumed before it is tested, so a fault points at the bad digit.
        auto hex4 = [&]() -> unsigned {
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            if (at_end()) syntax("EOF while parsing a string", at);
            char h = peek();
            bump();
            int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                                      : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d < 0) syntax("invalid escape", at);
            v = v * 16 + static_cast<unsigned>(d);
          }
          return v;
        };
        unsigned cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (at_end() || peek() != '\\') syntax("lone leading surrogate in hex escape", at);
          bump();
          if (at_end() || peek() != 'u') syntax("unexpected end of hex escape", at);
          bump();
          unsigned lo = hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) syntax("lone leading surrogate in hex escape", at);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          syntax("lone leading surrogate in hex escape", at);
        }
        // Writes the code point as one to four UTF-8 bytes: the first byte's high bits tell the
        // length, and each later byte carries six bits. For example 0xE9 becomes 0xC3 0xA9, and
        // 0x1F600 becomes 0xF0 0x9F 0x98 0x80.
        if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        break;
      }
      default:
        syntax("invalid escape", at);
    }
  }
}

// Walks the JSON number grammar first and converts afterwards, so the conversions see only
// well-formed text. The caller must have checked that the parser is at '-' or a digit, since the
// first peek has no end check.
BodyParser::Number BodyParser::read_number(const PathSeg* at) {
  const std::size_t start = i_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    bump();
  }
  if (at_end()) syntax("EOF while parsing a value", at);
  // A leading zero must stand alone: 0 and 0.5 pass, 01 is refused.
  if (peek() == '0') {
    bump();
    if (!at_end() && peek() >= '0' && peek() <= '9') syntax("invalid number", at);
  } else if (peek() >= '1' && peek() <= '9') {
    while (!at_end() && peek() >= '0' && peek() <= '9') bump();
  } else {
    syntax("invalid number", at);
  }
  bool is_float = false;
  if (!at_end() && peek() == '.') {
    is_float = true;
    bump();
    if (at_end() || peek() < '0' || peek() > '9') syntax(at_end() ? "EOF while parsing a value" : "invalid number", at);
    while (!at_end() && peek() >= '0' && peek() <= '9') bump();
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_float = true;
    bump();
    if (!at_end() && (peek() == '+' || peek() == '-')) bump();
    if (at_end() || peek() < '0' || peek() > '9') syntax(at_end() ? "EOF while parsing a value" : "invalid number", at);
    while (!at_end() && peek() >= '0' && peek() <= '9') bump();
  }
  Number n;
  // The copy gives the number a terminating zero, which the body's view does not have and the
  // conversion from c_str() needs.
  n.text = std::string(s_.substr(start, i_ - start));
  const char* b = n.text.data();
  const char* e = b + n.text.size();
  if (!is_float) {
    if (!negative) {
      if (std::from_chars(b, e, n.u).ec == std::errc()) {
        n.kind = Number::Unsigned;
        return n;
      }
    } else if (n.text != "-0" && std::from_chars(b, e, n.i).ec == std::errc()) {
      n.kind = Number::Negative;
      return n;
    }
  }
  // Integers that do not fit also arrive here: 18446744073709551616 is one past the unsigned
  // 64-bit maximum, so it becomes a Float.
  n.kind = Number::Float;
  errno = 0;
  n.f = db::strtod_c(n.text.c_str());
  if (!std::isfinite(n.f)) syntax("number out of range", at);
  return n;
}

// Call it while still at the opening bracket: the bump on failure then puts the reported column on
// that bracket. Each successful call must be matched by leave() once the closing bracket is taken.
// The 127th open level passes and the 128th is refused.
void BodyParser::enter(const PathSeg* at) {
  if (++depth_ > kMaxNesting) {
    bump();
    syntax("recursion limit exceeded", at);
  }
}

// Called right after a value. On true the comma and the white space after it are consumed, and the
// parser is at the next member; on false the closing bracket is consumed. Text that ends after a
// comma still gives true, and the next read reports the end.
bool BodyParser::next_member(char close, const PathSeg* at) {
  skip_ws();
  if (at_end()) syntax(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object", at);
  if (peek() == close) {
    bump();
    return false;
  }
  if (peek() != ',') {
    bump();
    syntax(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`", at);
  }
  bump();
  skip_ws();
  if (!at_end() && peek() == close) {
    bump();
    syntax("trailing comma", at);
  }
  return true;
}

void BodyParser::skip_value(const PathSeg* at) {
  // Unknown keys' values, and values read only to be named in a message:
  // well-formed JSON, nothing kept, under the same nesting bound as the
  // values that are kept (recursion never goes past it).
  skip_ws();
  if (at_end()) syntax("EOF while parsing a value", at);
  char c = peek();
  if (c == '"') {
    read_string(at);
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    read_number(at);
  } else if (c == 't' || c == 'f' || c == 'n') {
    bump();
    expect_literal(c == 't' ? "rue" : c == 'f' ? "alse" : "ull", at);
  } else if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    enter(at);
    bump();
    skip_ws();
    if (at_end()) syntax(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object", at);
    if (peek() == close) {
      bump();
      // The empty form returns early, so it must undo enter() itself; otherwise each empty list or
      // object would use up a nesting level for the rest of the body.
      leave();
      return;
    }
    do {
      if (close == '}') {
        skip_ws();
        if (at_end()) syntax("EOF while parsing an object", at);
        if (peek() != '"') {
          bump();
          syntax("key must be a string", at);
        }
        // The key is dropped, but reading it still checks its escapes and its UTF-8.
        read_string(at);
        skip_ws();
        if (at_end()) syntax("EOF while parsing an object", at);
        if (peek() != ':') {
          bump();
          syntax("expected `:`", at);
        }
        bump();
      }
      // Nested values get the same path, so a fault deep inside a skipped value is reported under
      // the path the caller gave.
      skip_value(at);
    } while (next_member(close, at));
    leave();
  } else {
    bump();
    syntax("expected value", at);
  }
}

// Builds a JSON value by recursion, bounded by enter(). Integers stay signed or unsigned 64-bit
// and are not turned into doubles, except those read_number itself hands over as Float.
nlohmann::json BodyParser::read_free(const PathSeg* at) {
  skip_ws();
  if (at_end()) syntax("EOF while parsing a value", at);
  char c = peek();
  if (c == '"') return read_string(at);
  if (c == '-' || (c >= '0' && c <= '9')) {
    auto n = read_number(at);
    if (n.kind == Number::Unsigned) return n.u;
    if (n.kind == Number::Negative) return n.i;
    return n.f;
  }
  if (c == 't' || c == 'f' || c == 'n') {
    bump();
    expect_literal(c == 't' ? "rue" : c == 'f' ? "alse" : "ull", at);
    return c == 'n' ? nlohmann::json(nullptr) : nlohmann::json(c == 't');
  }
  if (c == '[') {
    enter(at);
    bump();
    auto out = nlohmann::json::array();
    skip_ws();
    if (at_end()) syntax("EOF while parsing a list", at);
    if (peek() == ']') {
      bump();
    } else {
      do out.push_back(read_free(at));
      while (next_member(']', at));
    }
    leave();
    return out;
  }
  if (c == '{') {
    enter(at);
    bump();
    auto out = nlohmann::json::object();
    skip_ws();
    if (at_end()) syntax("EOF while parsing an object", at);
    if (peek() == '}') {
      bump();
    } else {
      do {
        skip_ws();
        if (at_end()) syntax("EOF while parsing an object", at);
        if (peek() != '"') {
          bump();
          syntax("key must be a string", at);
        }
        auto key = read_string(at);
        skip_ws();
        if (at_end()) syntax("EOF while parsing an object", at);
        if (peek() != ':') {
          bump();
          syntax("expected `:`", at);
        }
        bump();
        out[key] = read_free(at);
      } while (next_member('}', at));
    }
    leave();
    return out;
  }
  bump();
  syntax("expected value", at);
}

// ---- Value readers ----------------------------------------------------------------

namespace {
// Looks at the first byte only; it establishes what read_number requires of its caller.
bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }
}  // namespace

std::string read_text(BodyParser& p, const PathSeg* at) {
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing a value", at);
  if (p.peek() != '"') p.invalid_type("a string", at);
  return p.read_string(at);
}

// Whole numbers are accepted and converted. Above 2^53 they may be rounded: 9007199254740993
// becomes 9007199254740992.
double read_f64(BodyParser& p, const PathSeg* at) {
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing a value", at);
  if (!starts_number(p.peek())) p.invalid_type("f64", at);
  auto n = p.read_number(at);
  if (n.kind == BodyParser::Number::Unsigned) return static_cast<double>(n.u);
  if (n.kind == BodyParser::Number::Negative) return static_cast<double>(n.i);
  return n.f;
}

namespace {
// Shared by the integer readers, whose casts lose nothing because the range is checked here. Any
// number with a fraction or exponent is refused, even 1.0 or 1e2. `hi` must not be negative, since
// it is compared as unsigned; a Negative value needs only the check against `lo`.
std::int64_t read_integer(BodyParser& p, const PathSeg* at, std::int64_t lo, std::int64_t hi, std::string_view word) {
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing a value", at);
  if (!starts_number(p.peek())) p.invalid_type(word, at);
  auto n = p.read_number(at);
  using N = BodyParser::Number;
  if (n.kind == N::Float)
    p.content(fmt::format("invalid type: floating point `{}`, expected {}", n.text, word), at);
  if (n.kind == N::Unsigned) {
    // For u8, 256 is above 255 and is refused instead of wrapping to 0.
    if (n.u > static_cast<std::uint64_t>(hi))
      p.content(fmt::format("invalid value: integer `{}`, expected {}", n.u, word), at);
    return static_cast<std::int64_t>(n.u);
  }
  if (n.i < lo) p.content(fmt::format("invalid value: integer `{}`, expected {}", n.i, word), at);
  return n.i;
}
}  // namespace

std::int64_t read_i64(BodyParser& p, const PathSeg* at) {
  return read_integer(p, at, INT64_MIN, INT64_MAX, "i64");
}

std::int32_t read_i32(BodyParser& p, const PathSeg* at) {
  return static_cast<std::int32_t>(read_integer(p, at, INT32_MIN, INT32_MAX, "i32"));
}

std::uint16_t read_u16(BodyParser& p, const PathSeg* at) {
  return static_cast<std::uint16_t>(read_integer(p, at, 0, UINT16_MAX, "u16"));
}

std::uint8_t read_u8(BodyParser& p, const PathSeg* at) {
  return static_cast<std::uint8_t>(read_integer(p, at, 0, UINT8_MAX, "u8"));
}

bool read_bool(BodyParser& p, const PathSeg* at) {
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing a value", at);
  char c = p.peek();
  // Only the bare words pass: 1, "true" in quotes and null are refused as a wrong type.
  if (c != 't' && c != 'f') p.invalid_type("a boolean", at);
  p.bump();
  p.expect_literal(c == 't' ? "rue" : "alse", at);
  return c == 't';
}

std::map<std::string, double> read_f64_map(BodyParser& p, const PathSeg* at) {
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing a value", at);
  if (p.peek() != '{') p.invalid_type("a map", at);
  p.enter(at);
  p.bump();
  std::map<std::string, double> out;
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing an object", at);
  if (p.peek() == '}') {
    p.bump();
  } else {
    do {
      p.skip_ws();
      if (p.at_end()) p.syntax("EOF while parsing an object", at);
      if (p.peek() != '"') {
        p.bump();
        p.syntax("key must be a string", at);
      }
      auto key = p.read_string(at);
      p.skip_ws();
      if (p.at_end()) p.syntax("EOF while parsing an object", at);
      if (p.peek() != ':') {
        p.bump();
        p.syntax("expected `:`", at);
      }
      p.bump();
      // The segment only views `key`, so it is valid just while this member is read. It makes a
      // bad value's message name its key. A repeated key keeps the later value here, unlike in
      // records.
      PathSeg seg{at, key, -1};
      out[key] = read_f64(p, &seg);
    } while (p.next_member('}', at));
  }
  p.leave();
  return out;
}

// ---- Records ------------------------------------------------------------------------

namespace body_detail {

// Reads both forms of a record through the shape's callbacks, which write straight into the
// caller's record. A fault midway therefore leaves the record partly filled, and the exception
// must discard it.
void read_record_shape(BodyParser& p, const PathSeg* at, const RecordShape& shape) {
  p.skip_ws();
  if (p.at_end()) p.syntax("EOF while parsing a value", at);
  const char c = p.peek();
  const std::string expected = "struct " + std::string(shape.name);
  if (c != '{' && c != '[') p.invalid_type(expected, at);
  p.enter(at);
  p.bump();
  std::vector<bool> seen(shape.count, false);
  if (c == '[') {
    std::size_t n = 0;
    p.skip_ws();
    if (p.at_end()) p.syntax("EOF while parsing a list", at);
    bool more = p.peek() != ']';
    if (!more) p.bump();
    while (more) {
      // Checked before the value is read, so an array with more values than the record has fields
      // stops at the first extra one.
      if (n >= shape.count) p.syntax("trailing characters", at);
      PathSeg seg{at, {}, static_cast<std::int64_t>(n)};
      shape.read_field(n, p, &seg);
      seen[n] = true;
      ++n;
      more = p.next_member(']', at);
    }
    // Values are matched to fields by position, so the absent ones are those from n on. The first
    // of them without a default refuses the record, even when it is optional: two values for three
    // fields, the last a plain optional, give "invalid length 2" with 3 elements expected.
    for (std::size_t i = n; i < shape.count; ++i) {
      if (shape.has_default(i)) continue;
      p.content(fmt::format("invalid length {}, expected {} with {} {}", n, expected, shape.count,
                            shape.count == 1 ? "element" : "elements"),
                at);
    }
  } else {
    p.skip_ws();
    if (p.at_end()) p.syntax("EOF while parsing an object", at);
    bool more = p.peek() != '}';
    if (!more) p.bump();
    while (more) {
      p.skip_ws();
      if (p.at_end()) p.syntax("EOF while parsing an object", at);
      if (p.peek() != '"') {
        p.bump();
        p.syntax("key must be a string", at);
      }
      std::string key = p.read_string(at);
      // A repeated field is named as soon as its key is read.
      const int f = shape.find(key);
      if (f >= 0 && seen[static_cast<std::size_t>(f)])
        p.content(fmt::format("duplicate field `{}`", shape.main_key(static_cast<std::size_t>(f))), at);
      p.skip_ws();
      if (p.at_end()) p.syntax("EOF while parsing an object", at);
      if (p.peek() != ':') {
        p.bump();
        p.syntax("expected `:`", at);
      }
      p.bump();
      // The path uses the key as it was sent, which may be an alias, so the message matches the
      // caller's own text.
      PathSeg seg{at, key, -1};
      if (f < 0) {
        p.skip_value(&seg);
      } else {
        shape.read_field(static_cast<std::size_t>(f), p, &seg);
        seen[static_cast<std::size_t>(f)] = true;
      }
      more = p.next_member('}', at);
    }
    // Runs after the closing brace, so the reported position is the object's end and the path is
    // that of the record. Fields are checked in declared order and the first missing one is named.
    for (std::size_t i = 0; i < shape.count; ++i)
      if (!seen[i] && !shape.optional(i) && !shape.has_default(i))
        p.content(fmt::format("missing field `{}`", shape.main_key(i)), at);
  }
  p.leave();
}

// The value is built and thrown away: only the checks matter, and the step past it. White space is
// skipped before the offset is taken, so a second reader can start exactly at the value's first
// byte.
std::size_t check_core_value(BodyParser& p, const PathSeg* at) {
  p.skip_ws();
  const std::size_t start = p.offset();
  p.read_free(at);
  return start;
}

}  // namespace body_detail

// ---- Whole bodies ---------------------------------------------------------------------

void check_json_content_type(const LanRequest& req) {
  auto ct = req.header("content-type");
  bool ok = false;
  // A missing header leaves `ok` false and is refused like a wrong one. "Application/JSON;
  // charset=utf-8" is cut at the semicolon, trimmed and lowered to "application/json".
  if (ct && visible_ascii(*ct)) {
    std::string v(ct->substr(0, ct->find(';')));
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    std::size_t b = 0;
    while (b < v.size() && (v[b] == ' ' || v[b] == '\t')) ++b;
    v = v.substr(b);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto slash = v.find('/');
    if (slash != std::string::npos && v.substr(0, slash) == "application") {
      std::string_view sub(v.data() + slash + 1, v.size() - slash - 1);
      // The size test refuses a bare "+json", which has nothing before the suffix.
      ok = sub == "json" || (sub.ends_with("+json") && sub.size() > 5);
    }
  }
  if (!ok) refuse(415, "Expected request with `Content-Type: application/json`");
}

// The content type is checked first, so a body that is both mistyped and too long gets 415. The
// result is a view of the request's body, so the request must outlive it and the parser reading
// it.
std::string_view json_body_text(const LanRequest& req) {
  check_json_content_type(req);
  // A route can raise the limit above 2097152 bytes but not lower it, because the larger of the
  // two counts. The flag refuses the body whatever size is held.
  if (req.body_too_large || req.body.size() > std::max(kBodyLimitBytes, req.body_limit))
    refuse(413, "Failed to buffer the request body: length limit exceeded");
  return req.body;
}

LanResponse body_refusal(const BodyError& e) {
  if (e.kind == BodyFault::Syntax) return text_reply(400, "Failed to parse the request body as JSON: " + e.text);
  return text_reply(422, "Failed to deserialize the JSON body into the target type: " + e.text);
}

// Parses the body again from the start, independently of any record read from it.
std::optional<std::string> read_body_request_id(const LanRequest& req) {
  const nlohmann::json body = read_free_json_body(req);
  if (!body.is_object()) return std::nullopt;
  for (const char* key : {"request_id", "requestId"}) {
    const auto it = body.find(key);
    // A null counts as absent, so {"request_id": null, "requestId": "x"} goes on to "x". The first
    // key that is not null decides: if its value is invalid the request is refused, and the other
    // key is not tried.
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_string()) refuse(400, "Identifiant de requête invalide");
    std::string id = it->get<std::string>();
    try {
      db::require_request_id(id);
    } catch (const Error& e) {
      refuse(400, e.what());
    }
    return id;
  }
  return std::nullopt;
}

// Errors of the parser must not leave this function as BodyError, since callers expect refusals as
// LanRefusal.
nlohmann::json read_free_json_body(const LanRequest& req) {
  std::string_view text = json_body_text(req);
  try {
    BodyParser p(text);
    auto v = p.read_free(nullptr);
    // Exactly one value is allowed: trailing blanks pass, while `{} {}` is refused at the second
    // brace.
    p.skip_ws();
    if (!p.at_end()) {
      p.bump();
      p.syntax("trailing characters", nullptr);
    }
    return v;
  } catch (const BodyError& e) {
    throw LanRefusal(body_refusal(e));
  }
}

}  // namespace kr::app::server
