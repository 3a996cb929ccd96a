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

namespace kr::app::server {

inline std::string write_json(const nlohmann::json& v) { return v.dump(); }

// The first n lower-case hexadecimal digits of SHA-256(bytes).
std::string content_tag(std::string_view bytes, std::size_t n);

}  // namespace kr::app::server
