#include "db/util/json_text.h"

#include <algorithm>
#include <optional>

#include "db/error.h"
#include "db/frame/error_text.h"

namespace kr {

namespace {

struct Position {
  int line = 1;
  int column = 0;
};

// The line and column of the 1-based byte offset `byte` (nlohmann counts the
// end of input as one more byte). Past the end, the position of the last
// byte read.
Position position_of(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte, text.size());
  Position p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n' && i + 1 < end) {
      ++p.line;
      line_start = i + 1;
    }
  }
  // A text that ends with a line end puts the end at column 0 of the next line.
  if (byte > text.size() && end > 0 && text[end - 1] == '\n') {
    ++p.line;
    line_start = end;
  }
  p.column = static_cast<int>(end - line_start);
  return p;
}

// The message without the "[json.exception.name.id] " tag.
std::string_view untagged(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return what;
}

// The last character before `byte` (1-based offset of the current one) that
// is not JSON white space.
char previous_significant(std::string_view text, std::size_t byte) {
  std::size_t i = std::min(byte, text.size() + 1);
  // i is 1-based of the current character; look from the one before it.
  for (std::size_t k = i - 1; k-- > 0;) {
    const char c = text[k];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  }
  return '\0';
}

// Maps one nlohmann parse message to the reader's message. The forms are
// "syntax error while parsing CONTEXT - unexpected TOKEN; expected WANTED"
// and "syntax error while parsing CONTEXT - LEXER MESSAGE; last read: '...'".
std::string reader_message(std::string_view msg, std::string_view text, std::size_t byte) {
  constexpr std::string_view kSyntax = "syntax error while parsing ";
  const auto s = msg.find(kSyntax);
  if (s == std::string_view::npos) return std::string(msg);
  std::string_view rest = msg.substr(s + kSyntax.size());
  const auto dash = rest.find(" - ");
  if (dash == std::string_view::npos) return std::string(msg);
  const std::string_view context = rest.substr(0, dash);
  rest.remove_prefix(dash + 3);

  if (context == "value" && rest.ends_with("; expected end of input")) return "trailing characters";

  constexpr std::string_view kUnexpected = "unexpected ";
  if (rest.starts_with(kUnexpected)) {
    std::string_view token = rest.substr(kUnexpected.size());
    token = token.substr(0, token.find("; expected"));
    const bool eof = token == "end of input";
    const bool after_comma = previous_significant(text, byte) == ',';
    if (context == "value") {
      if (eof) return "EOF while parsing a value";
      if ((token == "']'" || token == "'}'") && after_comma) return "trailing comma";
      return "expected value";
    }
    if (context == "object key") {
      if (eof) return "EOF while parsing an object";
      if (token == "'}'" && after_comma) return "trailing comma";
      return "key must be a string";
    }
    if (context == "object separator") return eof ? "EOF while parsing an object" : "expected `:`";
    if (context == "object") return eof ? "EOF while parsing an object" : "expected `,` or `}`";
    if (context == "array") return eof ? "EOF while parsing a list" : "expected `,` or `]`";
    return std::string(msg);
  }

  // A failure of the lexer inside a token.
  const std::string_view lexer = rest.substr(0, rest.find("; last read: '"));
  if (lexer == "invalid string: missing closing quote") return "EOF while parsing a string";
  if (lexer.starts_with("invalid string: control character")) {
    return "control character (\\u0000-\\u001F) found while parsing a string";
  }
  if (lexer.starts_with("invalid string: '\\u'") || lexer == "invalid string: forbidden character after backslash") {
    return "invalid escape";
  }
  if (lexer.starts_with("invalid string: surrogate U+D800")) return "lone leading surrogate in hex escape";
  if (lexer.starts_with("invalid string: surrogate U+DC00")) return "invalid unicode code point";
  if (lexer == "invalid string: ill-formed UTF-8 byte") return "invalid unicode code point";
  if (lexer.starts_with("invalid number")) return "invalid number";
  if (lexer == "invalid literal") {
    // A word that starts like true, false or null is a broken literal;
    // anything else is no value at all. Find the word's first letter.
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::size_t i = std::min(byte, text.size());
    while (i > 0 && !is_letter(text[i - 1])) --i;
    while (i > 1 && is_letter(text[i - 2])) --i;
    const char first = i > 0 ? text[i - 1] : '\0';
    return first == 't' || first == 'f' || first == 'n' ? "expected ident" : "expected value";
  }
  return "expected value";  // byte-order mark in the middle, comments, anything else
}

// The offset of the bracket that opens the kJsonMaxDepth-th array or object
// open at once, if any. A plain scan: it builds nothing, so a text of
// millions of brackets costs one pass and no memory.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kJsonMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

void check_depth(std::string_view text) {
  if (const auto at = too_deep_at(text)) {
    const Position p = position_of(text, *at + 1);
    fail(db::json_error_text("recursion limit exceeded", p.line, p.column));
  }
}

}  // namespace

std::string json_error_text(const nlohmann::json::exception& e, std::string_view text) {
  if (const auto* pe = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
    const std::string message = reader_message(untagged(pe->what()), text, pe->byte);
    const Position p = position_of(text, pe->byte);
    return db::json_error_text(message, p.line, p.column);
  }
  if (e.id == 406) {
    // A number too large for a double. The library gives no position but
    // names the number; the first place it occurs is where reading stopped.
    const std::string_view what = e.what();
    const auto open = what.find("parsing '");
    if (open != std::string_view::npos) {
      const std::string_view number = what.substr(open + 9, what.size() - open - 10);
      const auto at = text.find(number);
      if (!number.empty() && at != std::string_view::npos) {
        const Position p = position_of(text, at + number.size());
        return db::json_error_text("number out of range", p.line, p.column);
      }
    }
    return "number out of range";
  }
  return std::string(untagged(e.what()));
}

std::optional<std::string> json_depth_fault(std::string_view text) {
  const auto at = too_deep_at(text);
  if (!at) return std::nullopt;
  const Position p = position_of(text, *at + 1);
  return db::json_error_text("recursion limit exceeded", p.line, p.column);
}

nlohmann::json parse_json_or_discarded(std::string_view text) {
  if (too_deep_at(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

nlohmann::json parse_json_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) fail(db::json_error_text("expected value", 1, 1));
  check_depth(text);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    fail(json_error_text(e, text));
  }
}

}  // namespace kr
