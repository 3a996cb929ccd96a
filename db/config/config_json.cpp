#include "db/config/config_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/json/found.h"

namespace kr::db {

namespace {

using nlohmann::json;

// A byte iterator that records how far the JSON lexer has read, so that
// record errors can name the line and column of the value at fault.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    if (p_ > *furthest_) *furthest_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  const char** furthest_;
};

enum class FieldKind { U8, Text };

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  bool required;
};

struct FieldValue {
  bool present = false;
  std::uint64_t number = 0;
  std::string text;
};

// The JSON error text for `what` at the character ending at byte `pos` (the
// count of bytes read): the column is that character's 1-based place in its
// line, 0 before the first character.
std::string error_at(const std::string& what, std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  const std::string_view before = text.substr(0, pos);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t nl = before.rfind('\n');
  const std::size_t column = nl == std::string_view::npos ? pos : pos - nl - 1;
  return json_error_text(what, static_cast<int>(line), static_cast<int>(column));
}

// The library's syntax-error text without its prefix and without the bytes it
// last read (they could be part of a credential).
std::string syntax_error_what(const std::string& library_text) {
  std::string what = library_text;
  if (what.starts_with("[json.exception.")) {
    if (const auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
  }
  if (what.starts_with("parse error")) {
    if (const auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
  }
  if (const auto last = what.find("; last read:"); last != std::string::npos) what.erase(last);
  return what;
}

std::string expected_of(FieldKind kind) { return kind == FieldKind::U8 ? "u8" : "a string"; }

// SAX reader of one flat record.
template <std::size_t N>
class RecordReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  RecordReader(std::string_view record_name, const std::array<FieldSpec, N>& fields, std::string_view text)
      : record_(record_name), fields_(fields), text_(text), furthest_(text.data()) {}

  // Parses `text_`; throws kr::Error with the JSON error text.
  std::array<FieldValue, N> read() {
    if (text_.starts_with("\xEF\xBB\xBF")) {
      // The library would skip a byte-order mark silently; a configuration
      // file that starts with one is not the JSON this program writes.
      fail(json_error_text("syntax error while parsing value - unexpected byte-order mark", 1, 1));
    }
    TrackingIterator first(text_.data(), &furthest_), last(text_.data() + text_.size(), &furthest_);
    json::sax_parse(first, last, this, nlohmann::detail::input_format_t::json, true, false);
    if (error_) fail(*error_);
    return values_;
  }

  bool null() {
    pos_ = consumed();
    return value("null", "");
  }
  bool boolean(bool b) {
    pos_ = consumed();
    return value("boolean", b ? "`true`" : "`false`");
  }
  bool number_integer(number_integer_t n) {
    at_number();
    if (depth_ == 1 && field_ >= 0 && fields_[field_].kind == FieldKind::U8) {
      return invalid(fmt::format("invalid value: integer `{}`, expected u8", n));
    }
    return value("integer", fmt::format("`{}`", n));
  }
  bool number_unsigned(number_unsigned_t n) {
    at_number();
    if (depth_ == 1 && field_ >= 0 && fields_[field_].kind == FieldKind::U8) {
      if (n > 255) return invalid(fmt::format("invalid value: integer `{}`, expected u8", n));
      return take([&](FieldValue& v) { v.number = n; });
    }
    return value("integer", fmt::format("`{}`", n));
  }
  bool number_float(number_float_t d, const string_t&) {
    at_number();
    return value("floating point", fmt::format("`{}`", kr::json::float_text(d)));
  }
  bool string(string_t& s) {
    pos_ = consumed();
    if (depth_ == 1 && field_ >= 0 && fields_[field_].kind == FieldKind::Text) {
      return take([&](FieldValue& v) { v.text = std::move(s); });
    }
    return value("string", "");
  }
  bool binary(binary_t&) {
    pos_ = consumed();
    return value("bytes", "");
  }

  bool start_object(std::size_t) {
    pos_ = consumed();
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (!value("map", "")) return false;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) {
    pos_ = consumed();
    if (!value("sequence", "")) return false;
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    if (depth_ != 0) return true;
    pos_ = consumed();
    for (std::size_t i = 0; i < N; ++i) {
      if (fields_[i].required && !values_[i].present) {
        return invalid(fmt::format("missing field `{}`", fields_[i].key));
      }
    }
    return true;
  }
  bool key(string_t& k) {
    if (depth_ != 1) return true;
    pos_ = consumed();
    field_ = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields_[i].key == k) field_ = static_cast<int>(i);
    }
    if (field_ >= 0 && values_[field_].present) {
      return invalid(fmt::format("duplicate field `{}`", fields_[field_].key));
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = error_at(syntax_error_what(ex.what()), text_, position);
    return false;
  }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(furthest_ - text_.data()); }

  // The lexer reads one character past a number (unless the text ends
  // there); the number itself ends before it.
  void at_number() {
    std::size_t pos = consumed();
    if (pos > 0 && std::string_view("0123456789.eE+-").find(text_[pos - 1]) == std::string_view::npos) --pos;
    pos_ = pos;
  }

  // A scalar, or the start of a container, seen at the current depth.
  bool value(std::string_view kind, std::string_view shown) {
    if (depth_ > 1) return true;  // inside an ignored or rejected value
    const std::string got = shown.empty() ? std::string(kind) : fmt::format("{} {}", kind, shown);
    if (depth_ == 0) return invalid(fmt::format("invalid type: {}, expected struct {}", got, record_));
    if (field_ < 0) return true;  // value of a key this record ignores
    return invalid(fmt::format("invalid type: {}, expected {}", got, expected_of(fields_[field_].kind)));
  }

  template <class F>
  bool take(F&& set) {
    FieldValue& v = values_[field_];
    v.present = true;
    set(v);
    return true;
  }

  bool invalid(const std::string& what) {
    error_ = error_at(what, text_, pos_);
    return false;
  }

  std::string_view record_;
  const std::array<FieldSpec, N>& fields_;
  std::string_view text_;
  const char* furthest_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int field_ = -1;
  std::array<FieldValue, N> values_{};
  std::optional<std::string> error_;
};

constexpr std::array<FieldSpec, 3> kProtectedFields{{
    {"version", FieldKind::U8, true},
    {"driver", FieldKind::Text, true},
    {"protectedPostgresUrl", FieldKind::Text, false},
}};

constexpr std::array<FieldSpec, 2> kManagedFields{{
    {"driver", FieldKind::Text, true},
    {"postgresUrl", FieldKind::Text, false},
}};

}  // namespace

ProtectedDatabaseConfig parse_protected_database_config(std::string_view text) {
  RecordReader<3> reader("ProtectedDatabaseConfig", kProtectedFields, text);
  auto v = reader.read();
  return {static_cast<std::uint8_t>(v[0].number), std::move(v[1].text), std::move(v[2].text)};
}

ManagedDatabaseConfig parse_managed_database_config(std::string_view text) {
  RecordReader<2> reader("ManagedDatabaseConfig", kManagedFields, text);
  auto v = reader.read();
  return {std::move(v[0].text), std::move(v[1].text)};
}

}  // namespace kr::db
