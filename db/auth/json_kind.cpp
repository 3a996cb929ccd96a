/*
 * Names a JSON value's kind for an error message: scalars other than null carry their value, as in
 * integer `7`, while arrays and objects give one word, which keeps their contents out of the
 * message.
 */
#include "db/auth/json_kind.h"

namespace kr::auth {

std::string json_unexpected(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unit value";
  }
}

}  // namespace kr::auth
