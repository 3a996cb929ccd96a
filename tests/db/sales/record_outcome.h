#pragma once
// Reading a record and writing it back, as one text per case: the written
// JSON when the read succeeds, "error: <message>" when it fails. A case
// table of inputs and outcomes then covers reader and writer together.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/json/record.h"

namespace kr::test {

// From a parsed value: object members sorted by key, as the dispatcher hands
// arguments over.
template <class T>
std::string value_outcome(std::string_view text) {
  const auto value = nlohmann::json::parse(text);
  try {
    return json::to_json_text(json::read_value_as<T>(value));
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

// From JSON text: keys in the text's order, messages with their position.
template <class T>
std::string text_outcome(std::string_view text) {
  try {
    return json::to_json_text(json::read_text_as<T>(text));
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

struct OutcomeCase {
  const char* name;
  const char* input;
  std::string outcome;
};

}  // namespace kr::test
