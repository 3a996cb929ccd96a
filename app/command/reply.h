#pragma once
// Reply wrappers: each writes a command's result as compact JSON text (no
// blanks between tokens). A writer that fails (a text that is not valid
// UTF-8, say) makes the call's rejection "JSON error: <message>"; a double
// that is not finite is written as null.
//
// A wrapper is a name and a writer function; the command table keeps both
// for every row. Areas declare the wrappers of their own records next to the
// records' writers, as `inline constexpr Reply<T> reply_x{"reply_x", &fn};`.
#include <string>

#include <nlohmann/json.hpp>

namespace kr::app {

template <class T>
struct Reply {
  using value_type = T;
  const char* name;
  std::string (*write)(const T&);
};

// For bodies that write their reply's JSON text themselves (a whole
// catalogue, row by row as it is read): the text is handed on as it stands,
// never copied. The body is trusted to write valid JSON.
struct JsonText {
  std::string text;
};
struct JsonTextReply {
  using value_type = JsonText;
  const char* name;
};

// For commands whose body returns nothing: the reply is null.
struct UnitReply {
  const char* name = "reply_unit";
};

// Compact JSON text of a value; throws kr::Error("JSON error: ...") when the
// value cannot be written.
std::string write_json(const nlohmann::json& value);
std::string write_json(const nlohmann::ordered_json& value);

std::string write_bool(const bool& value);
std::string write_string(const std::string& value);
std::string write_value(const nlohmann::json& value);

inline constexpr UnitReply reply_unit{};
inline constexpr Reply<bool> reply_bool{"reply_bool", &write_bool};
inline constexpr Reply<std::string> reply_string{"reply_string", &write_string};
// A JSON value handed back unchanged (profiles and other free-form values).
inline constexpr Reply<nlohmann::json> reply_profile_value{"reply_profile_value", &write_value};

// The JSON string of an error text, as transports that speak JSON send a
// rejection. Never fails: bytes that are not UTF-8 become U+FFFD.
std::string error_json(const std::string& text);

}  // namespace kr::app
