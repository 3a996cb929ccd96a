/*
 * Turns the text of a small record into JSON, then hands out its fields by name with their types
 * checked. parse_record_text reads the text first, and a StrictRecord is laid over its result.
 * That JSON value must outlive the record, which keeps only a reference to it.
 */
#include "app/shop/strict_json.h"

#include <algorithm>
#include <set>

#include "db/error.h"

namespace kr::shop {

nlohmann::json parse_record_text(std::string_view text) {
  using Json = nlohmann::json;
  std::set<std::string> seen;
  std::string repeated;
  try {
    Json doc = Json::parse(
        text,
        [&](int depth, Json::parse_event_t event, Json& parsed) {
          // Keys of the outermost object arrive at depth 1 and those of nested objects deeper, so
          // {"a":1,"a":2} is refused while a repeat inside a nested object passes. Without this
          // the parser would take the repeat silently.
          if (event == Json::parse_event_t::key && depth == 1) {
            const auto key = parsed.get<std::string>();
            if (!seen.insert(key).second && repeated.empty()) repeated = key;
          }
          return true;
        },
        true);
    if (!repeated.empty()) throw Error("duplicate field `" + repeated + "`");
    return doc;
  } catch (const Json::exception& e) {
    throw Error(e.what());
  }
}

StrictRecord::StrictRecord(const nlohmann::json& value, std::initializer_list<const char*> fields)
    : value_(value), fields_(fields.begin(), fields.end()) {
  if (value.is_array()) {
    if (value.size() != fields_.size()) {
      throw Error("invalid length " + std::to_string(value.size()) + ", expected " + std::to_string(fields_.size()) +
                  " elements");
    }
  } else if (!value.is_object()) {
    throw Error("expected a JSON object");
  }
}

const nlohmann::json& StrictRecord::at(const char* key) const {
  if (value_.is_array()) {
    // In the array form a value's place is its name's place in `fields_`: the second name reads
    // element 1.
    const auto i = std::find(fields_.begin(), fields_.end(), key) - fields_.begin();
    return value_.at(static_cast<std::size_t>(i));
  }
  const auto it = value_.find(key);
  if (it == value_.end()) throw Error(std::string("missing field `") + key + "`");
  return *it;
}

std::string StrictRecord::text(const char* key) const {
  const auto& v = at(key);
  if (!v.is_string()) throw Error(std::string("invalid type for `") + key + "`: expected a string");
  return v.get<std::string>();
}

unsigned StrictRecord::number(const char* key, unsigned max) const {
  const auto& v = at(key);
  // Compared in 64 bits before the cast: with a `max` of 65535, 4294967297 is refused instead of
  // being cut down to 1.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) {
    throw Error(std::string("invalid value for `") + key + "`: expected an integer from 0 to " + std::to_string(max));
  }
  return static_cast<unsigned>(v.get<std::uint64_t>());
}

}  // namespace kr::shop
