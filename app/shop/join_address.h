#pragma once
// The host part of the address a manager types to join a shop.
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::shop {

// Drops an http:// then an https:// prefix (any case), a path and a port;
// the rest must be 1 to 253 ASCII letters, digits, "-" or ".", answered in
// lower case. User information ("@"), bracketed IPv6 literals, underscores
// and the like: "shop:bad-address".
std::string join_host_from_address(std::string_view address);

// Where the host's LAN server hands out its join envelope, as the settings
// page reads a typed address: any scheme and path dropped, a host name or
// IPv4 address in lower case and an optional port (8080 when none is typed);
// anything else: "shop:bad-address".
struct LanAddress {
  std::string host;
  std::uint16_t port = 8080;
};
LanAddress join_envelope_address(std::string_view address);

}  // namespace kr::shop
