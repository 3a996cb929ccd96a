#pragma once
// The readers that turn one argument of a call into the kind its command
// declares. Each finds its key in the call's payload (byte for byte,
// case-sensitively), converts exactly (nothing trimmed, rounded, parsed from
// text or defaulted) and on failure throws kr::Error with the whole argument
// error text:
//   invalid args `<key>` for command `<command>`: <reader message>
// Required kinds fail on a missing key; optional kinds give nullopt for a
// missing key or JSON null, but a value of the wrong type still fails. A
// bytes payload fails every reader, optional ones included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command/call.h"
#include "db/error.h"

namespace kr::app {

// What a reader reads from: the command's name (for the messages) and the
// call's payload.
struct ArgSource {
  std::string_view command;
  const Payload& payload;
};

std::string arg_error_text(std::string_view command, std::string_view key, std::string_view message);
[[noreturn]] void fail_arg(std::string_view command, std::string_view key, std::string_view message);

// The member stored under `key`, which may be JSON null. Throws the argument
// error with the lookup message when it cannot be found.
const nlohmann::json& lookup_command_arg(const ArgSource& src, std::string_view key);
// The optional kinds' lookup: nullptr for a missing member or JSON null.
const nlohmann::json* lookup_optional_arg(const ArgSource& src, std::string_view key);

std::string read_text(const ArgSource& src, std::string_view key);
std::optional<std::string> read_opt_text(const ArgSource& src, std::string_view key);
bool read_bool(const ArgSource& src, std::string_view key);
std::optional<bool> read_opt_bool(const ArgSource& src, std::string_view key);
double read_f64(const ArgSource& src, std::string_view key);
std::optional<double> read_opt_f64(const ArgSource& src, std::string_view key);
std::int64_t read_i64(const ArgSource& src, std::string_view key);
std::uint32_t read_u32(const ArgSource& src, std::string_view key);
std::uint16_t read_u16(const ArgSource& src, std::string_view key);
std::uint64_t read_u64(const ArgSource& src, std::string_view key);
std::optional<std::uint64_t> read_opt_u64(const ArgSource& src, std::string_view key);
nlohmann::json read_json_value(const ArgSource& src, std::string_view key);
std::vector<std::string> read_text_list(const ArgSource& src, std::string_view key);
std::vector<std::uint8_t> read_byte_list(const ArgSource& src, std::string_view key);
// Port numbers: integers 0 to 65535.
std::vector<std::uint16_t> read_port_list(const ArgSource& src, std::string_view key);

// Records and choices are read by their owners' readers: `reader(const json&)`
// returns the value or throws kr::Error carrying its own message, which is
// wrapped into the argument error.
template <class Reader>
auto read_record(const ArgSource& src, std::string_view key, const Reader& reader) {
  const auto& value = lookup_command_arg(src, key);
  try {
    return reader(value);
  } catch (const Error& e) {
    fail_arg(src.command, key, e.what());
  }
}

template <class Reader>
auto read_opt_record(const ArgSource& src, std::string_view key, const Reader& reader)
    -> std::optional<decltype(reader(std::declval<const nlohmann::json&>()))> {
  const auto* value = lookup_optional_arg(src, key);
  if (!value) return std::nullopt;
  try {
    return reader(*value);
  } catch (const Error& e) {
    fail_arg(src.command, key, e.what());
  }
}

// For the readers of named choices: a string names a choice without data; an
// object with exactly one member names the choice and carries its data.
// Anything else throws kr::Error with the reader message.
std::pair<std::string, const nlohmann::json*> choice_of(const nlohmann::json& value);

}  // namespace kr::app
