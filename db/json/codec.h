#pragma once
// How one value kind is read from a parsed JSON value, read from JSON text and
// written. A codec is a struct with three static functions:
//
//   static T from_value(const nlohmann::json& v);  // messages without position
//   static T from_text(TextReader& t);             // messages with position
//   static void write(std::string& out, const T& value);
//
// Provided: std::string ("a string"), double ("f64"; integers convert to the
// nearest double; a value outside the double range is "number out of
// range"), bool ("a boolean"), std::int32_t ("i32"), std::int64_t ("i64"),
// std::uint16_t ("u16"), std::uint32_t ("u32"), std::uint64_t ("u64") (a number out of the type's
// range: "invalid value: integer `N`, expected i32"), std::optional<T> (null
// is absent, written as null), std::vector<T> ("a sequence"),
// nlohmann::json (any value, kept as parsed, written with the number and
// string forms of write.h), and every record with a Schema (record.h).
// A field can name its own codec for a kind not listed here.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/json/found.h"
#include "db/json/text_reader.h"
#include "db/json/write.h"

namespace kr::json {

template <class T, class = void>
struct Codec;  // specialised per kind below and for records in record.h

template <>
struct Codec<std::string> {
  static std::string from_value(const nlohmann::json& v) {
    if (!v.is_string()) fail(type_message(v, "a string"));
    return v.get<std::string>();
  }
  static std::string from_text(TextReader& t) { return t.read_string("a string"); }
  static void write(std::string& out, const std::string& s) { write_string(out, s); }
};

template <>
struct Codec<double> {
  static double from_value(const nlohmann::json& v) {
    if (v.is_number_float()) {
      const double d = v.get<double>();
      if (!std::isfinite(d)) fail("number out of range");
      return d;
    }
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    fail(type_message(v, "f64"));
  }
  static double from_text(TextReader& t) { return t.read_f64("f64"); }
  static void write(std::string& out, double d) { write_number(out, d); }
};

template <>
struct Codec<bool> {
  static bool from_value(const nlohmann::json& v) {
    if (!v.is_boolean()) fail(type_message(v, "a boolean"));
    return v.get<bool>();
  }
  static bool from_text(TextReader& t) { return t.read_bool("a boolean"); }
  static void write(std::string& out, bool b) { write_bool(out, b); }
};

// Integers: a JSON integer within the type's range.
template <class I>
struct IntCodec {
  static constexpr std::string_view expected() {
    if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else return "u64";
  }
  static I checked(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(u);
      fail(value_message(v, expected()));
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if (std::is_signed_v<I> ? i >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
                                    i <= static_cast<std::int64_t>(std::numeric_limits<I>::max())
                              : i >= 0)
        return static_cast<I>(i);
      fail(value_message(v, expected()));
    }
    fail(type_message(v, expected()));
  }
  static I from_value(const nlohmann::json& v) { return checked(v); }
  static I from_text(TextReader& t) {
    const Number n = t.read_number(expected());
    try {
      return checked(n.as_json());
    } catch (const Error& e) {
      t.fail_here(e.what());
    }
  }
  static void write(std::string& out, I i) {
    if constexpr (std::is_signed_v<I>) write_integer(out, static_cast<std::int64_t>(i));
    else write_integer(out, static_cast<std::uint64_t>(i));
  }
};
template <>
struct Codec<std::int32_t> : IntCodec<std::int32_t> {};
template <>
struct Codec<std::int64_t> : IntCodec<std::int64_t> {};
template <>
struct Codec<std::uint16_t> : IntCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : IntCodec<std::uint32_t> {};
template <>
struct Codec<std::uint64_t> : IntCodec<std::uint64_t> {};

template <class T>
struct Codec<std::optional<T>> {
  static std::optional<T> from_value(const nlohmann::json& v) {
    if (v.is_null()) return std::nullopt;
    return Codec<T>::from_value(v);
  }
  static std::optional<T> from_text(TextReader& t) {
    if (t.read_null()) return std::nullopt;
    return Codec<T>::from_text(t);
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) Codec<T>::write(out, *v);
    else write_null(out);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> from_value(const nlohmann::json& v) {
    if (!v.is_array()) fail(type_message(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(Codec<T>::from_value(e));
    return out;
  }
  static std::vector<T> from_text(TextReader& t) {
    const auto c = t.peek();
    if (!c) t.fail_peek("EOF while parsing a value");
    if (*c != '[') t.fail_invalid_type("a sequence");
    t.begin_array();
    std::vector<T> out;
    bool first = true;
    while (t.next_element(first)) {
      const PlaceStep step(t, out.size());
      out.push_back(Codec<T>::from_text(t));
    }
    t.end_array();
    return out;
  }
  static void write(std::string& out, const std::vector<T>& list) {
    out += '[';
    bool first = true;
    for (const auto& e : list) {
      if (!first) out += ',';
      first = false;
      Codec<T>::write(out, e);
    }
    out += ']';
  }
};

template <>
struct Codec<nlohmann::json> {
  static nlohmann::json from_value(const nlohmann::json& v) { return v; }
  static nlohmann::json from_text(TextReader& t) { return t.read_any(); }
  static void write(std::string& out, const nlohmann::json& v) { write_json_value(out, v); }
};

}  // namespace kr::json
