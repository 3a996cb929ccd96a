#pragma once
// One command call as the dispatcher sees it: the name, the payload (normally
// a JSON value, or raw bytes when the transport carried no JSON at all) and
// the label of the calling window.
#include <nlohmann/json.hpp>
#include <string>

namespace kr::app {

struct Payload {
  bool is_bytes = false;
  nlohmann::json json;  // the parsed JSON payload (null when there was none)
  std::string bytes;    // the raw payload when is_bytes

  static Payload of_json(nlohmann::json value) { return Payload{false, std::move(value), {}}; }
  static Payload of_bytes(std::string raw) { return Payload{true, nullptr, std::move(raw)}; }
};

struct CommandCall {
  std::string name;
  Payload payload;
  std::string window = "main";
};

}  // namespace kr::app
