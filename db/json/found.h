#pragma once
// How a JSON reader names the value it found in its messages
// ("integer `65536`", "floating point `5.0`", "string \"abc\"", "map" ...),
// and the two message forms built on it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kr::json {

// The value as the messages describe it.
std::string describe_found(const nlohmann::json& value);

// A double as the record writers write it (write_number): 5 -> "5.0",
// 12.5 -> "12.5", 1e16 -> "1e16", 1.5e-7 -> "1.5e-7", -0.0 -> "-0.0". Not
// finite values are written "NaN", "inf", "-inf".
std::string float_text(double value);

// A text in double quotes with its double quotes, backslashes and control
// characters escaped.
std::string quoted_text(std::string_view text);

// "invalid type: <found>, expected <expected>"
std::string type_message(const nlohmann::json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string value_message(const nlohmann::json& found, std::string_view expected);

}  // namespace kr::json
