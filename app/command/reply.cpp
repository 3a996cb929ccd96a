#include "app/command/reply.h"

#include "db/error.h"

namespace kr::app {

namespace {

// nlohmann prefixes its messages with "[json.exception.type_error.316] ";
// the rejection carries the message alone.
std::string bare_message(const char* what) {
  std::string m(what);
  if (!m.empty() && m.front() == '[') {
    auto end = m.find("] ");
    if (end != std::string::npos) m.erase(0, end + 2);
  }
  return m;
}

template <class J>
std::string dump(const J& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    throw Error("JSON error: " + bare_message(e.what()));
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
