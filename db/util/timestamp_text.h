#pragma once
// Reading stored time stamps that may be either whole seconds since 1970 or
// already a text of their own.
#include <string>
#include <string_view>

namespace kr {

// A whole number (an optional "+" or "-", then digits, within the signed
// 64-bit range) is read as seconds since 1970-01-01 UTC and comes back as
// "YYYY-MM-DDTHH:MM:SS+00:00". Any other text, or a moment outside the
// calendar's range, comes back unchanged.
std::string parse_timestamp_text(std::string_view text);

}  // namespace kr
