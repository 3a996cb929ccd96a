#pragma once
// How LAN replies are written: compact JSON; a float always with a fraction
// or an exponent (2 → 2.0), a float that is not finite as null; object
// members in the record's order, or for maps in byte order of their keys
// (nlohmann's default object). And the content tags by which phones learn
// that something changed.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/json/write.h"

namespace kr::app::server {

// Through the house writer, never the JSON library's dump: a phone and a
// till must read one text for one value (3e-7, not 3e-07), whichever way
// they asked.
inline std::string write_json(const nlohmann::json& v) { return kr::json::json_value_text(v); }
inline std::string write_json(const nlohmann::ordered_json& v) { return kr::json::json_value_text(v); }

// The first n lower-case hexadecimal digits of SHA-256(bytes).
std::string content_tag(std::string_view bytes, std::size_t n);

}  // namespace kr::app::server
