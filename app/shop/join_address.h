#pragma once
// The host part of the address a manager types to join a shop.
#include <string>
#include <string_view>

namespace kr::shop {

// Drops an http:// then an https:// prefix (any case), a path and a port;
// the rest must be 1 to 253 ASCII letters, digits, "-" or ".", answered in
// lower case. User information ("@"), bracketed IPv6 literals, underscores
// and the like: "shop:bad-address".
std::string join_host_from_address(std::string_view address);

}  // namespace kr::shop
