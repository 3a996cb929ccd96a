#pragma once
// Records and their one JSON form, declared once and read and written by the
// same rules everywhere.
//
// A record is a plain struct whose member initialisers are its defaults. Its
// schema lists the fields in order (the order of the keys written, of the
// values of the array form, and in which missing fields are reported):
//
//   struct Pack { std::string name; double size = 0; std::optional<std::string> barcode;
//                 std::vector<std::string> barcodes; };
//   template <> struct kr::json::Schema<Pack> {
//     static constexpr std::string_view name = "Pack";
//     static constexpr std::array fields = {
//         field<&Pack::name>("name"),
//         field<&Pack::size>("size"),
//         field<&Pack::barcode>("barcode", {.emit = Emit::WhenSet}),
//         field<&Pack::barcodes>("barcodes", {.absent = Absent::Keep, .emit = Emit::WhenNotEmpty}),
//     };
//   };
//
// Field options:
//   absent   what a missing key (object) or a missing element (array) does:
//            Refuse ("missing field `k`" / "invalid length n, expected struct
//            S with N elements", "with 1 element" for one), Keep (the member keeps its initialiser),
//            KeepInObject (kept in the object form, refused in the array
//            form). Default: Keep for std::optional members, else Refuse.
//            A JSON null is never a missing value: only an optional accepts it.
//   emit     Always (optional: null when absent), WhenSet (an optional's pair
//            left out when absent), WhenNotEmpty (a list's pair left out when
//            empty).
//   aliases  up to two more keys for the field; a key and its alias in one
//            object fail with "duplicate field `<main key>`".
// A field may name its own codec: field<&R::m, MyCodec>("key").
//
// Reading (object form): keys matched exactly, others skipped with their
// values; a field given twice fails with "duplicate field `k`" (from text;
// a parsed object holds each key once, so only an alias can repeat there);
// the first bad value ends the read; then the first refused missing field in
// field order. Array form: the values in field order; a short array takes the
// defaults of the missing tail up to the first refused field; a long one fails
// with "invalid length n, expected fewer elements in array" (parsed value) or
// "trailing characters" (text). Anything else: "invalid type: <found>,
// expected struct S". Texts read with `read_text_as` end every message with
// " at line L column C"; parsed values carry no position.
//
// Writing: `{`, the pairs in field order, `}`, no blanks; numbers and strings
// by write.h.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/json/codec.h"
#include "db/json/found.h"
#include "db/json/text_reader.h"
#include "db/json/write.h"

namespace kr::json {

template <class R>
struct Schema;  // specialised per record

enum class Absent : std::uint8_t { Auto, Refuse, Keep, KeepInObject };
enum class Emit : std::uint8_t { Always, WhenSet, WhenNotEmpty };

struct FieldOptions {
  Absent absent = Absent::Auto;
  Emit emit = Emit::Always;
  std::array<std::string_view, 2> aliases{};
};

template <class R>
struct Field {
  std::string_view key;
  std::array<std::string_view, 2> aliases;
  bool refused_in_object;
  bool refused_in_array;
  void (*from_value)(const nlohmann::json&, R&);
  void (*from_text)(TextReader&, R&);
  void (*write)(std::string&, const R&);
  bool (*written)(const R&);  // nullptr: always written
};

namespace detail {
template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using record = R;
  using type = T;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <auto M, class C = Codec<typename detail::MemberPointer<decltype(M)>::type>>
constexpr Field<typename detail::MemberPointer<decltype(M)>::record> field(std::string_view key,
                                                                           FieldOptions o = {}) {
  using R = typename detail::MemberPointer<decltype(M)>::record;
  using T = typename detail::MemberPointer<decltype(M)>::type;
  Absent absent = o.absent;
  if (absent == Absent::Auto) absent = detail::IsOptional<T>::value ? Absent::Keep : Absent::Refuse;
  // The writer copies a key as it is: one that JSON escapes stops the build.
  for (const char ch : key)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '\\') throw "a record key needs no escape";
  Field<R> f{};
  f.key = key;
  f.aliases = o.aliases;
  f.refused_in_object = absent == Absent::Refuse;
  f.refused_in_array = absent != Absent::Keep;
  f.from_value = [](const nlohmann::json& v, R& r) { r.*M = C::from_value(v); };
  f.from_text = [](TextReader& t, R& r) { r.*M = C::from_text(t); };
  f.write = [](std::string& out, const R& r) { C::write(out, r.*M); };
  if (o.emit == Emit::WhenSet) {
    f.written = [](const R& r) {
      if constexpr (detail::IsOptional<T>::value) return (r.*M).has_value();
      else return true;
    };
  } else if (o.emit == Emit::WhenNotEmpty) {
    f.written = [](const R& r) {
      if constexpr (requires { (r.*M).empty(); }) return !(r.*M).empty();
      else return true;
    };
  }
  return f;
}

template <class R>
concept HasSchema = requires { Schema<R>::fields; Schema<R>::name; };

// The position of `key` among R's fields (its main key or an alias), or -1.
template <class R>
int field_index(std::string_view key) {
  const auto& fields = Schema<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (f.key == key || (!f.aliases[0].empty() && (f.aliases[0] == key || f.aliases[1] == key)))
      return static_cast<int>(i);
  }
  return -1;
}

namespace detail {

template <class R>
std::string struct_name() {
  return "struct " + std::string(Schema<R>::name);
}
template <class R>
std::string duplicate_message(std::size_t i) {
  return "duplicate field `" + std::string(Schema<R>::fields[i].key) + "`";
}
template <class R>
std::string missing_message(std::size_t i) {
  return "missing field `" + std::string(Schema<R>::fields[i].key) + "`";
}
template <class R>
std::string short_array_message(std::size_t n) {
  const std::size_t count = Schema<R>::fields.size();
  return "invalid length " + std::to_string(n) + ", expected struct " + std::string(Schema<R>::name) + " with " +
         std::to_string(count) + (count == 1 ? " element" : " elements");
}
inline std::string long_array_message(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

// The first field refused when missing from an object, among those not seen.
template <class R, class Seen>
int first_missing(const Seen& seen) {
  const auto& fields = Schema<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].refused_in_object) return static_cast<int>(i);
  return -1;
}
// The first field at or after `from` refused when missing from an array.
template <class R>
int first_refused_from(std::size_t from) {
  const auto& fields = Schema<R>::fields;
  for (std::size_t i = from; i < fields.size(); ++i)
    if (fields[i].refused_in_array) return static_cast<int>(i);
  return -1;
}

}  // namespace detail

template <HasSchema R>
struct Codec<R> {
  static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;
  static_assert(N <= 128, "a record holds at most 128 fields");

  static R from_value(const nlohmann::json& v) {
    const auto& fields = Schema<R>::fields;
    R r{};
    if (v.is_object()) {
      std::bitset<N> seen;
      for (auto it = v.begin(); it != v.end(); ++it) {
        const int i = field_index<R>(it.key());
        if (i < 0) continue;
        if (seen[static_cast<std::size_t>(i)]) fail(detail::duplicate_message<R>(static_cast<std::size_t>(i)));
        seen.set(static_cast<std::size_t>(i));
        fields[static_cast<std::size_t>(i)].from_value(it.value(), r);
      }
      if (const int m = detail::first_missing<R>(seen); m >= 0)
        fail(detail::missing_message<R>(static_cast<std::size_t>(m)));
      return r;
    }
    if (v.is_array()) {
      const std::size_t n = v.size();
      for (std::size_t i = 0; i < n && i < N; ++i) fields[i].from_value(v[i], r);
      if (n < N) {
        if (const int m = detail::first_refused_from<R>(n); m >= 0)
          fail(detail::short_array_message<R>(static_cast<std::size_t>(m)));
      } else if (n > N) {
        fail(detail::long_array_message(n));
      }
      return r;
    }
    fail(type_message(v, detail::struct_name<R>()));
  }

  static R from_text(TextReader& t) {
    const auto& fields = Schema<R>::fields;
    const auto c = t.peek();
    if (!c) t.fail_peek("EOF while parsing a value");
    R r{};
    if (*c == '{') {
      t.begin_object();
      std::bitset<N> seen;
      bool first = true;
      std::string scratch;
      while (const auto key = t.next_key(first, scratch)) {
        const int i = field_index<R>(*key);
        if (i < 0) {
          t.object_colon();
          t.skip_unknown_value();
          continue;
        }
        const auto k = static_cast<std::size_t>(i);
        if (seen[k]) {
          t.peek();
          t.fail_here(detail::duplicate_message<R>(k));
        }
        seen.set(k);
        t.object_colon();
        const PlaceStep step(t, *key);
        fields[k].from_text(t, r);
      }
      t.end_object();
      if (const int m = detail::first_missing<R>(seen); m >= 0)
        t.fail_here(detail::missing_message<R>(static_cast<std::size_t>(m)));
      return r;
    }
    if (*c == '[') {
      t.begin_array();
      bool first = true;
      for (std::size_t i = 0; i < N; ++i) {
        if (!t.next_element(first)) {
          t.end_array();
          if (const int m = detail::first_refused_from<R>(i); m >= 0)
            t.fail_here(detail::short_array_message<R>(static_cast<std::size_t>(m)));
          return r;
        }
        const PlaceStep step(t, i);
        fields[i].from_text(t, r);
      }
      t.end_array();
      return r;
    }
    t.fail_invalid_type(detail::struct_name<R>());
  }

  static void write(std::string& out, const R& r) {
    // Each key with its quotes, colon and the comma before it, made once: a
    // pair then starts with one copy. Keys need no escape (see `field`).
    static const std::array<std::string, N> keys = [] {
      std::array<std::string, N> k;
      for (std::size_t i = 0; i < N; ++i) k[i] = ",\"" + std::string(Schema<R>::fields[i].key) + "\":";
      return k;
    }();
    out += '{';
    std::size_t skip = 1;  // no comma before the first pair
    for (std::size_t i = 0; i < N; ++i) {
      const auto& f = Schema<R>::fields[i];
      if (f.written && !f.written(r)) continue;
      out.append(keys[i], skip);
      skip = 0;
      f.write(out, r);
    }
    out += '}';
  }
};

// A value of any codec kind from a parsed JSON value (messages without
// position), e.g. read_value_as<Product>(v) or read_value_as<std::vector<Product>>(v).
template <class T>
T read_value_as(const nlohmann::json& v) {
  return Codec<T>::from_value(v);
}

// A value from a whole JSON text: one value, only white space around it
// ("trailing characters" otherwise); every message ends with its position.
template <class T>
T read_text_as(std::string_view text) {
  TextReader t(text);
  T value = Codec<T>::from_text(t);
  t.end();
  return value;
}

// The same for the files of the older application: values under keys the
// records do not know are skipped at any depth (TextReader::
// skip_unknown_value); the values read into records keep the bound.
template <class T>
T read_legacy_text_as(std::string_view text) {
  TextReader t(text);
  t.skip_unknown_without_bound();
  T value = Codec<T>::from_text(t);
  t.end();
  return value;
}

// The compact JSON text of a value; `append_json` adds it to a reply body.
template <class T>
void append_json(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}
template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  Codec<T>::write(out, value);
  return out;
}

}  // namespace kr::json
