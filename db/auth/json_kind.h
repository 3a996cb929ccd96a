#pragma once
// The JSON reader's messages for values of the wrong type, in the wording
// the front end and the tests know: "invalid type: <what was found>,
// expected <what was wanted>".
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr::auth {

// "null", "boolean `true`", "integer `1`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string json_unexpected(const nlohmann::json& v);

inline std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + json_unexpected(v) + ", expected " + std::string(expected);
}

}  // namespace kr::auth
