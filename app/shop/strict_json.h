#pragma once
// Reading the small fixed records of the shop link (the link file, its
// secrets, the join ticket and envelope) strictly: every named field
// required and of its type, integers within their field's range, a key given
// twice refused, unknown keys skipped. A record may also be given as the
// array of its field values in order, with exactly that many elements.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::shop {

// Parses JSON text; only white space may follow the value, and a key given
// twice in the top-level object is refused. Throws kr::Error(reader message).
nlohmann::json parse_record_text(std::string_view text);

class StrictRecord {
 public:
  // Throws kr::Error when `value` is neither an object nor an array of
  // exactly `fields.size()` elements.
  StrictRecord(const nlohmann::json& value, std::initializer_list<const char*> fields);
  std::string text(const char* key) const;
  // An integer from 0 to `max`; negative numbers, fractions and text refused.
  unsigned number(const char* key, unsigned max) const;

 private:
  const nlohmann::json& at(const char* key) const;
  const nlohmann::json& value_;
  std::vector<std::string> fields_;
};

}  // namespace kr::shop
