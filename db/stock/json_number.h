#pragma once
// A double as the stock records write it: the number itself, or null when
// it is not finite (the writer must never fail on a NaN cost).
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kr::stock {

inline nlohmann::ordered_json json_number(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}
inline nlohmann::ordered_json json_opt_number(const std::optional<double>& v) {
  return v ? json_number(*v) : nlohmann::ordered_json(nullptr);
}
inline nlohmann::ordered_json json_opt_text(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace kr::stock
