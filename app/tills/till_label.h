#pragma once
// Till numbers and window labels: "main" is till 1, "till-N" is till N for
// N from 2 to 8, the most tills one PC runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr::app::tills {

inline constexpr std::uint32_t kMostTills = 8;

// The till number of a label: "till-" then an unsigned decimal number of
// 32 bits (digits only, after one optional "+") from 2 to 8. "main" and
// everything else give nothing.
std::optional<std::uint32_t> parse_till_label(std::string_view label);

// "main" for 1 (and 0), "till-" + N otherwise.
std::string till_label(std::uint32_t number);

// The window labels a caller may name: "main" and the till labels.
inline bool is_window_label(std::string_view label) { return label == "main" || parse_till_label(label).has_value(); }

// "Caisse · N": the name of a till whose register cannot be had.
std::string fallback_till_name(std::uint32_t number);

}  // namespace kr::app::tills
