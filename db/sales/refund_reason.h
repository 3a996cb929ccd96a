#pragma once
// The written reason every refund and exchange asks for.
#include <string>
#include <string_view>

namespace kr::sales {

// The reason without its surrounding (Unicode) white space. Refusals:
// "kr:refund.reason-too-short" under 3 bytes left, "kr:refund.reason-too-long"
// over 500 characters.
std::string check_refund_reason(std::string_view reason);

}  // namespace kr::sales
