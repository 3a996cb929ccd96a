#pragma once
// A pull reader over JSON text, the text side of the record readers. It walks
// the text once, value by value, and reports every failure as kr::Error with
// the reader's message and " at line L column C" (both from 1; the column of
// the last byte read, or for a failure found by looking ahead the column of
// the byte looked at). Messages: "EOF while parsing a value|list|object|
// string", "expected value", "expected ident", "expected `:`", "expected `,`
// or `]`", "expected `,` or `}`", "key must be a string", "trailing comma",
// "trailing characters", "invalid number", "number out of range", "invalid
// escape", "invalid unicode code point", "lone leading surrogate in hex
// escape", "control character (\u0000-\u001F) found while parsing a string",
// "recursion limit exceeded" (the 128th array or object open at once,
// skipped values included, unless the reader skips unknown values without
// the bound, below).
//
// Most callers never use it directly: `read_text_as<T>` in record.h reads a
// whole text. Codecs of new value kinds use the pieces below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::json {

// A number as the text gave it: an integer that fits 64 bits keeps its kind.
struct Number {
  enum Kind { Unsigned, Signed, Float } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  double as_double() const;
  nlohmann::json as_json() const;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}
  // A reader of the value that begins at `start` of a larger text (a member
  // of a body read by another reader): positions count from the whole text,
  // and at most `depth` arrays or objects may be open at once.
  TextReader(std::string_view text, std::size_t start, int depth)
      : text_(text), index_(start), remaining_depth_(depth + 1) {}

  // Where the reader stands once a value is read.
  std::size_t offset() const { return index_; }

  // Places. When asked for, every failure also names the member it is in
  // ("items[0].unit_cost: invalid type: ..."), from `at` down; the record
  // and list codecs step in and out of members and elements.
  void name_places(std::string at) {
    place_ = std::move(at);
    naming_ = true;
  }
  bool names_places() const { return naming_; }
  void enter_key(std::string_view key);
  void enter_index(std::size_t index);
  void leave_place();

  // Skips white space and returns the next byte without reading it; nullopt
  // at the end of the text.
  std::optional<char> peek();
  void eat() { ++index_; }

  // Failures at the last byte read, and at the byte looked at.
  [[noreturn]] void fail_here(std::string_view message) const;
  [[noreturn]] void fail_peek(std::string_view message) const;
  // "invalid type: <found>, expected <expected>": reads the scalar that is
  // next (not a container) to describe it, and fails after it.
  [[noreturn]] void fail_invalid_type(std::string_view expected);

  // Values. Each skips white space first and fails with the invalid-type
  // message (expected `expected`) when the next value is of another kind.
  std::string read_string(std::string_view expected = "a string");
  // A string's content as a view into the text when it holds no escape,
  // else into `scratch`.
  std::string_view read_string_view(std::string& scratch, std::string_view expected = "a string");
  Number read_number(std::string_view expected);
  double read_f64(std::string_view expected = "f64");
  bool read_bool(std::string_view expected = "a boolean");
  // True (and the null read) when the next value is null.
  bool read_null();
  // The next value whatever it is, checked to be well-formed.
  void skip_value();
  // The value of a key the record does not know: skip_value, or, once
  // `skip_unknown_without_bound` was called, the same check walked with a
  // stack of its own, at any depth and without counting its levels. Files
  // of the older application may carry foreign values nested deeper than
  // anything this program keeps; they must not make a file unreadable,
  // nor exhaust the thread's stack.
  void skip_unknown_value();
  void skip_unknown_without_bound() { unbounded_skips_ = true; }
  // The next value as a parsed JSON value.
  nlohmann::json read_any();

  // Containers. `begin_array`/`begin_object` read the opening bracket (the
  // caller has peeked it) and count the nesting. `next_element` and
  // `next_key` tell whether another entry follows (reading the comma before
  // it); `first` is true before the first entry and is cleared by them.
  // `end_array`/`end_object` read the closing bracket: text other than it
  // fails ("trailing characters", or "trailing comma").
  void begin_array();
  void begin_object();
  bool next_element(bool& first);
  // The key (unescaped), or nullopt at the closing brace.
  std::optional<std::string_view> next_key(bool& first, std::string& scratch);
  void object_colon();
  void end_array();
  void end_object();

  // After the top-level value: only white space may follow.
  void end();

 private:
  void enter();
  void parse_ident(std::string_view rest);
  void scan_string(std::string* out, bool& escaped);
  Number scan_number();
  void skip_number();
  // A value that is no container (the next byte being `c`).
  void skip_scalar(char c);
  void skip_value_flat();

  [[noreturn]] void fail_at_index(std::size_t i, std::string_view message) const;

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  bool unbounded_skips_ = false;
  bool naming_ = false;
  std::string place_;
  std::vector<std::size_t> place_marks_;
};

// A step into a member or an element for the messages' place; nothing when
// the reader names no places.
class PlaceStep {
 public:
  PlaceStep(TextReader& t, std::string_view key) : t_(t.names_places() ? &t : nullptr) {
    if (t_) t_->enter_key(key);
  }
  PlaceStep(TextReader& t, std::size_t index) : t_(t.names_places() ? &t : nullptr) {
    if (t_) t_->enter_index(index);
  }
  ~PlaceStep() {
    if (t_) t_->leave_place();
  }
  PlaceStep(const PlaceStep&) = delete;
  PlaceStep& operator=(const PlaceStep&) = delete;

 private:
  TextReader* t_;
};

}  // namespace kr::json
