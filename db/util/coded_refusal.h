#pragma once
// Coded refusals: error texts for which the front end shows its own
// translated sentence. "kr:" + a code of the form area.reason, then, when
// there are details, one blank and the details as compact JSON.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr {

// The details are written only when they are an object with at least one
// member, as compact JSON with its keys in ascending order.
std::string coded_refusal(std::string_view code, const nlohmann::json& details = nlohmann::json::object());

}  // namespace kr
