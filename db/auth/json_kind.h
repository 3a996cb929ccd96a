#pragma once
// The JSON reader's messages for values of the wrong type, in the wording
// the front end and the tests know: "invalid type: <what was found>,
// expected <what was wanted>". The hand-written readers of this area use the
// record readers' own description of a value (db/json/found.h), so that one
// value is named the same way whichever reader refuses it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/json/found.h"

namespace kr::auth {

// "null", "boolean `true`", "integer `1`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
inline std::string json_unexpected(const nlohmann::json& v) { return json::describe_found(v); }

inline std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return json::type_message(v, expected);
}

}  // namespace kr::auth
