#pragma once
// Reading LAN request bodies strictly into typed records, with one set of
// refusals for every route:
//   415 "Expected request with `Content-Type: application/json`"
//   413 "Failed to buffer the request body: length limit exceeded"
//   400 "Failed to parse the request body as JSON: <path: >message at line L column C"
//   422 "Failed to deserialize the JSON body into the target type: <path: >message at line L column C"
// Keys match exactly, unknown keys are skipped (checked to be well-formed),
// a key given twice is refused, a record may also come as an array of its
// field values, values are read strictly by type (an integer may stand for
// a float, nothing else converts), and nesting stops at 127 levels.
//
// A record declares its fields once:
//   struct Line { std::string product_id; double quantity = 0; std::optional<std::string> note; };
//   template <> const RecordSpec<Line>& record_spec<Line>() {
//     static const RecordSpec<Line> spec{"RestSaleItem", {
//         field("product_id", &Line::product_id, {"productId"}),
//         field("quantity", &Line::quantity),
//         field("note", &Line::note)}};
//     return spec;
//   }
//   Line line = read_json_body<Line>(request);
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/server/lan_types.h"
#include "db/json/record.h"

namespace kr::app::server {

inline constexpr int kMaxNesting = 127;
inline constexpr std::size_t kBodyLimitBytes = 2 * 1024 * 1024;

// One segment of the error path: a key as sent, or an index.
struct PathSeg {
  const PathSeg* parent = nullptr;
  std::string_view key;
  std::int64_t index = -1;  // >= 0 for an index segment
};
std::string path_text(const PathSeg* leaf);

enum class BodyFault { Syntax, Content };

struct BodyError {
  BodyFault kind;
  std::string text;  // path and message with its position
};

// The JSON text under reading: one forward pass, positions for messages.
class BodyParser {
 public:
  explicit BodyParser(std::string_view text) : s_(text) {}

  void skip_ws();
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void bump() { advance(1); }

  [[noreturn]] void syntax(std::string_view message, const PathSeg* at);
  [[noreturn]] void content(std::string_view message, const PathSeg* at);
  // "invalid type: <found>, expected <what>": the found value is read to
  // describe it.
  [[noreturn]] void invalid_type(std::string_view expected, const PathSeg* at);

  std::string read_string(const PathSeg* at);  // at a '"'
  struct Number {
    enum Kind { Unsigned, Negative, Float } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string text;
  };
  Number read_number(const PathSeg* at);  // at '-' or a digit
  void expect_literal(std::string_view rest, const PathSeg* at);  // after its first letter
  void skip_value(const PathSeg* at);
  nlohmann::json read_free(const PathSeg* at);

  void enter(const PathSeg* at);
  void leave() { --depth_; }

  // After a member's value: ',' → true (another member), '}' or ']' → false.
  bool next_member(char close, const PathSeg* at);

  std::string_view text() const { return s_; }
  std::size_t offset() const { return i_; }
  int depth() const { return depth_; }

 private:
  void advance(std::size_t n);
  std::string position() const;
  std::string describe_found(const PathSeg* at);
  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t col_ = 0;
  int depth_ = 0;
};

// ---- Value readers ------------------------------------------------------------

template <class T>
struct RecordSpec;
template <class T>
const RecordSpec<T>& record_spec();

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

std::string read_text(BodyParser& p, const PathSeg* at);
double read_f64(BodyParser& p, const PathSeg* at);
std::int64_t read_i64(BodyParser& p, const PathSeg* at);
std::int32_t read_i32(BodyParser& p, const PathSeg* at);
std::uint16_t read_u16(BodyParser& p, const PathSeg* at);
std::uint8_t read_u8(BodyParser& p, const PathSeg* at);
bool read_bool(BodyParser& p, const PathSeg* at);
std::map<std::string, double> read_f64_map(BodyParser& p, const PathSeg* at);

template <class T>
void read_value(BodyParser& p, const PathSeg* at, T& out);

template <class R>
void read_record(BodyParser& p, const PathSeg* at, R& out);

template <class T>
void read_value(BodyParser& p, const PathSeg* at, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = read_text(p, at);
  } else if constexpr (std::is_same_v<T, double>) {
    out = read_f64(p, at);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = read_i64(p, at);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    out = read_i32(p, at);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    out = read_u16(p, at);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    out = read_u8(p, at);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = read_bool(p, at);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = p.read_free(at);
  } else if constexpr (std::is_same_v<T, std::map<std::string, double>>) {
    out = read_f64_map(p, at);
  } else if constexpr (is_optional<T>::value) {
    p.skip_ws();
    if (!p.at_end() && p.peek() == 'n') {
      p.bump();
      p.expect_literal("ull", at);
      out.reset();
    } else {
      typename T::value_type v{};
      read_value(p, at, v);
      out = std::move(v);
    }
  } else if constexpr (is_vector<T>::value) {
    p.skip_ws();
    if (p.at_end()) p.syntax("EOF while parsing a value", at);
    if (p.peek() != '[') p.invalid_type("a sequence", at);
    p.enter(at);
    p.bump();
    out.clear();
    p.skip_ws();
    if (p.at_end()) p.syntax("EOF while parsing a list", at);
    if (p.peek() == ']') {
      p.bump();
    } else {
      do {
        PathSeg seg{at, {}, static_cast<std::int64_t>(out.size())};
        typename T::value_type v{};
        read_value(p, &seg, v);
        out.push_back(std::move(v));
      } while (p.next_member(']', at));
    }
    p.leave();
  } else {
    read_record(p, at, out);
  }
}

// ---- Records --------------------------------------------------------------------

template <class R>
struct FieldSpec {
  std::string_view key;
  std::vector<std::string_view> aliases;
  bool optional = false;     // absent → none; in array form still required
  bool has_default = false;  // absent → the record's initial value
  std::function<void(BodyParser&, const PathSeg*, R&)> read;
};

template <class R>
struct RecordSpec {
  std::string_view name;  // the type's name in messages ("struct <name>")
  std::vector<FieldSpec<R>> fields;
};

// A field read by its member's type; std::optional members are optional.
template <class R, class T>
FieldSpec<R> field(std::string_view key, T R::*member, std::vector<std::string_view> aliases = {}) {
  return FieldSpec<R>{key, std::move(aliases), is_optional<T>::value, false,
                      [member](BodyParser& p, const PathSeg* at, R& r) { read_value(p, at, r.*member); }};
}
// A field that keeps the record's initial value when absent.
template <class R, class T>
FieldSpec<R> field_or_default(std::string_view key, T R::*member, std::vector<std::string_view> aliases = {}) {
  auto f = field(key, member, std::move(aliases));
  f.has_default = true;
  return f;
}

namespace body_detail {
// Runs `read_field(i)` for every member's key; returns the field index per
// key via `find`. Shared, non-template part of the object and array forms.
struct RecordShape {
  std::string_view name;
  std::size_t count;
  std::function<int(std::string_view)> find;  // -1 unknown
  std::function<std::string_view(std::size_t)> main_key;
  std::function<bool(std::size_t)> optional;
  std::function<bool(std::size_t)> has_default;
  std::function<void(std::size_t, BodyParser&, const PathSeg*)> read_field;
};
void read_record_shape(BodyParser& p, const PathSeg* at, const RecordShape& shape);
}  // namespace body_detail

template <class R>
void read_record(BodyParser& p, const PathSeg* at, R& out) {
  const RecordSpec<R>& spec = record_spec<R>();
  body_detail::RecordShape shape{
      spec.name,
      spec.fields.size(),
      [&spec](std::string_view key) {
        for (std::size_t i = 0; i < spec.fields.size(); ++i) {
          if (spec.fields[i].key == key) return static_cast<int>(i);
          for (auto a : spec.fields[i].aliases)
            if (a == key) return static_cast<int>(i);
        }
        return -1;
      },
      [&spec](std::size_t i) { return spec.fields[i].key; },
      [&spec](std::size_t i) { return spec.fields[i].optional; },
      [&spec](std::size_t i) { return spec.fields[i].has_default; },
      [&spec, &out](std::size_t i, BodyParser& bp, const PathSeg* seg) { spec.fields[i].read(bp, seg, out); }};
  body_detail::read_record_shape(p, at, shape);
}

// ---- Members the core reads -------------------------------------------------------

namespace body_detail {
// Checks the value at the parser as JSON (its syntax faults are the body's)
// and steps past it; gives where it began.
std::size_t check_core_value(BodyParser& p, const PathSeg* at);
}  // namespace body_detail

// A value whose record the core reads with its own reader (a type with a
// json::Schema: the window's own form of it). It is read in place, so that
// its faults carry the member's path, the position in the body and the
// duplicate-field refusal, as the body's own fields do.
template <class T>
void read_core_value(BodyParser& p, const PathSeg* at, T& out) {
  const std::size_t start = body_detail::check_core_value(p, at);
  json::TextReader t(p.text(), start, kMaxNesting - p.depth());
  t.name_places(path_text(at));
  try {
    out = json::Codec<T>::from_text(t);
  } catch (const Error& e) {
    throw BodyError{BodyFault::Content, e.what()};
  }
}

// A field read by the core's reader; absent keeps the record's initial value.
template <class R, class T>
FieldSpec<R> core_field_or_default(std::string_view key, T R::*member) {
  return FieldSpec<R>{key, {}, false, true,
                      [member](BodyParser& p, const PathSeg* at, R& r) { read_core_value(p, at, r.*member); }};
}

// ---- Whole bodies -------------------------------------------------------------

// 415 unless Content-Type is application/json or */*+json.
void check_json_content_type(const LanRequest& req);

// The body's text after the content-type and size checks; throws LanRefusal.
std::string_view json_body_text(const LanRequest& req);

// Turns a BodyError into its reply.
LanResponse body_refusal(const BodyError& e);

namespace body_detail {
// The body read whole by `read` (nothing but white space after it).
template <class R, class Read>
R read_whole_body(const LanRequest& req, Read&& read) {
  std::string_view text = json_body_text(req);
  try {
    BodyParser p(text);
    R out{};
    read(p, out);
    p.skip_ws();
    if (!p.at_end()) {
      p.bump();
      p.syntax("trailing characters", nullptr);
    }
    return out;
  } catch (const BodyError& e) {
    throw LanRefusal(body_refusal(e));
  }
}
}  // namespace body_detail

template <class R>
R read_json_body(const LanRequest& req) {
  return body_detail::read_whole_body<R>(req, [](BodyParser& p, R& out) { read_value(p, nullptr, out); });
}

// A whole body in the core's own form (see read_core_value).
template <class R>
R read_core_json_body(const LanRequest& req) {
  return body_detail::read_whole_body<R>(req, [](BodyParser& p, R& out) { read_core_value(p, nullptr, out); });
}

// A free JSON value (objects by key order, a repeated key keeps the later).
nlohmann::json read_free_json_body(const LanRequest& req);

// The caller's request id beside a record that has no field for one: the
// object body's "request_id" (or "requestId"). None when absent or null, or
// when the body is in array form; 400 "Identifiant de requête invalide" for
// anything but a valid id. Call it once the record itself was read.
std::optional<std::string> read_body_request_id(const LanRequest& req);

}  // namespace kr::app::server
