/*
 * Turns the JSON payload of a command call into typed C++ arguments, or throws an error that names
 * the command and the key. A reader first finds its member through the required or the optional
 * lookup, then checks the JSON type and, for integers, the range. Optional readers treat an absent
 * key and a null alike, yet still refuse a value of the wrong type. Lists are checked element by
 * element with the same helpers as single values.
 */
#include "app/command/arg_readers.h"

#include <limits>

#include <fmt/format.h>

#include "app/command/json_found.h"

namespace kr::app {

using nlohmann::json;

// For key `id` and command `delete_product`, a missing key reads: invalid args `id` for command
// `delete_product`: command delete_product missing required key id.
std::string arg_error_text(std::string_view command, std::string_view key, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

void fail_arg(std::string_view command, std::string_view key, std::string_view message) {
  throw Error(arg_error_text(command, key, message));
}

namespace {

[[noreturn]] void fail_bytes_payload(const ArgSource& src, std::string_view key) {
  fail_arg(src.command, key,
           fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", src.command, key));
}

// The pointer leads into the payload and is valid only as long as the payload lives. A member that
// holds null gives a non-null pointer to a JSON null; only an absent key gives nullptr.
const json* member(const ArgSource& src, std::string_view key) {
  const json& p = src.payload.json;
  if (!p.is_object()) return nullptr;  // an array, a number ... has no members
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

std::string text_of(const ArgSource& src, std::string_view key, const json& v) {
  if (!v.is_string()) fail_arg(src.command, key, type_message(v, "a string"));
  return v.get<std::string>();
}

bool bool_of(const ArgSource& src, std::string_view key, const json& v) {
  if (!v.is_boolean()) fail_arg(src.command, key, type_message(v, "a boolean"));
  return v.get<bool>();
}

double f64_of(const ArgSource& src, std::string_view key, const json& v) {
  if (!v.is_number()) fail_arg(src.command, key, type_message(v, "f64"));
  return v.get<double>();  // an integer literal becomes the nearest double
}

// Integer kinds: a literal with a fraction or an exponent is floating point
// and refused by type even when whole; an integer outside [lo, hi] is refused
// by value. `what` is the kind's expected-text.
template <class T>
T integer_of(const ArgSource& src, std::string_view key, const json& v, std::string_view what) {
  // Must come first, because is_number_integer is also true for unsigned values. Through the
  // signed branch, 9223372036854775808 would not fit an int64 and the range test would see a wrong
  // number. For a u16, 70000 exceeds 65535 and is refused by value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) fail_arg(src.command, key, value_message(v, what));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        fail_arg(src.command, key, value_message(v, what));
    } else {
      // The sign is tested before the cast: -1 cast to uint64 is 18446744073709551615, which for a
      // u64 would pass the upper limit.
      if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        fail_arg(src.command, key, value_message(v, what));
    }
    return static_cast<T>(i);
  }
  fail_arg(src.command, key, type_message(v, what));
}

}  // namespace

// A key that is present with null counts as found here; the typed readers then refuse the null by
// type, while read_json_value hands it on. The reference points into the payload.
const json& lookup_command_arg(const ArgSource& src, std::string_view key) {
  if (key.empty()) {
    fail_arg(src.command, key,
             fmt::format("command {} has an argument with no name with a non-optional value", src.command));
  }
  if (src.payload.is_bytes) fail_bytes_payload(src, key);
  const json* v = member(src, key);
  if (!v) fail_arg(src.command, key, fmt::format("command {} missing required key {}", src.command, key));
  return *v;
}

// A bytes payload is refused even though the argument is optional, since no key can be looked up
// in it.
const json* lookup_optional_arg(const ArgSource& src, std::string_view key) {
  if (src.payload.is_bytes) fail_bytes_payload(src, key);
  const json* v = member(src, key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

std::string read_text(const ArgSource& src, std::string_view key) {
  return text_of(src, key, lookup_command_arg(src, key));
}

std::optional<std::string> read_opt_text(const ArgSource& src, std::string_view key) {
  const json* v = lookup_optional_arg(src, key);
  if (!v) return std::nullopt;
  return text_of(src, key, *v);
}

bool read_bool(const ArgSource& src, std::string_view key) {
  return bool_of(src, key, lookup_command_arg(src, key));
}

std::optional<bool> read_opt_bool(const ArgSource& src, std::string_view key) {
  const json* v = lookup_optional_arg(src, key);
  if (!v) return std::nullopt;
  return bool_of(src, key, *v);
}

double read_f64(const ArgSource& src, std::string_view key) {
  return f64_of(src, key, lookup_command_arg(src, key));
}

std::optional<double> read_opt_f64(const ArgSource& src, std::string_view key) {
  const json* v = lookup_optional_arg(src, key);
  if (!v) return std::nullopt;
  return f64_of(src, key, *v);
}

std::int64_t read_i64(const ArgSource& src, std::string_view key) {
  return integer_of<std::int64_t>(src, key, lookup_command_arg(src, key), "i64");
}

std::uint32_t read_u32(const ArgSource& src, std::string_view key) {
  return integer_of<std::uint32_t>(src, key, lookup_command_arg(src, key), "u32");
}

std::uint16_t read_u16(const ArgSource& src, std::string_view key) {
  return integer_of<std::uint16_t>(src, key, lookup_command_arg(src, key), "u16");
}

std::uint64_t read_u64(const ArgSource& src, std::string_view key) {
  return integer_of<std::uint64_t>(src, key, lookup_command_arg(src, key), "u64");
}

std::optional<std::uint64_t> read_opt_u64(const ArgSource& src, std::string_view key) {
  const json* v = lookup_optional_arg(src, key);
  if (!v) return std::nullopt;
  return integer_of<std::uint64_t>(src, key, *v, "u64");
}

json read_json_value(const ArgSource& src, std::string_view key) {
  return lookup_command_arg(src, key);  // null included
}

// An empty array gives an empty list. One bad element fails the whole read, and the error names
// the list's key, not the element's position.
std::vector<std::string> read_text_list(const ArgSource& src, std::string_view key) {
  const json& v = lookup_command_arg(src, key);
  if (!v.is_array()) fail_arg(src.command, key, type_message(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(text_of(src, key, e));
  return out;
}

std::vector<std::uint8_t> read_byte_list(const ArgSource& src, std::string_view key) {
  const json& v = lookup_command_arg(src, key);
  if (!v.is_array()) fail_arg(src.command, key, type_message(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // The common case first: a small non-negative integer.
    if (e.is_number_unsigned()) {
      auto u = e.get<std::uint64_t>();
      if (u <= 255) {
        out.push_back(static_cast<std::uint8_t>(u));
        continue;
      }
    }
    // Takes what the short path left: 256 or -1 is refused by value, 1.5 or a string by type, and
    // a small non-negative integer stored as signed is accepted.
    out.push_back(integer_of<std::uint8_t>(src, key, e, "u8"));
  }
  return out;
}

// The only limit is the u16 range, so 0 passes as well as 65535.
std::vector<std::uint16_t> read_port_list(const ArgSource& src, std::string_view key) {
  const json& v = lookup_command_arg(src, key);
  if (!v.is_array()) fail_arg(src.command, key, type_message(v, "a sequence"));
  std::vector<std::uint16_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(integer_of<std::uint16_t>(src, key, e, "u16"));
  return out;
}

// Reads a named choice with or without content: "a" gives the name a and nullptr, {"a": 5} gives
// the name a and a pointer to the 5. With {"a": null} the pointer is set and leads to a JSON null.
// It points into `value`, which must outlive the result.
std::pair<std::string, const json*> choice_of(const json& value) {
  if (value.is_string()) return {value.get<std::string>(), nullptr};
  if (value.is_object()) {
    // Exactly one key names the choice, so both {} and an object with two keys are refused. The
    // errors thrown here carry no command or key.
    if (value.size() != 1) throw Error(value_message(value, "map with a single key"));
    auto it = value.begin();
    return {it.key(), &it.value()};
  }
  throw Error(type_message(value, "string or map"));
}

}  // namespace kr::app
