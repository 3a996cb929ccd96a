#include "app/command/reply.h"

#include "db/error.h"
#include "db/json/write.h"

namespace kr::app {

namespace {

template <class J>
std::string dump(const J& value) {
  try {
    return json::json_value_text(value, json::BadUtf8::Fail);
  } catch (const Error& e) {
    throw Error(std::string("JSON error: ") + e.what());
  }
}

}  // namespace

std::string write_json(const nlohmann::json& value) { return dump(value); }
std::string write_json(const nlohmann::ordered_json& value) { return dump(value); }

std::string write_bool(const bool& value) { return value ? "true" : "false"; }
std::string write_string(const std::string& value) { return dump(nlohmann::json(value)); }
std::string write_value(const nlohmann::json& value) { return dump(value); }

std::string error_json(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kr::app
