#pragma once
// The status of a purchase receipt from what is owed and what was paid.
#include <string_view>

namespace kr {

// "partial" while at least half a cent remains to pay, else "received".
std::string_view receipt_status_label(double total, double paid);

}  // namespace kr
