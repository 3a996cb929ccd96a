#pragma once
// This PC's own IPv4 addresses, each with the kind of network it belongs to
// (the LAN, or a VPN recognised by its adapter's name or address range), in
// the order the shop screens list them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/phone/lan_addresses.h"

namespace kr::shop {

// In sort and merge order.
enum class NetworkKind { Lan = 0, Tailscale = 1, Hamachi = 2, Zerotier = 3 };

std::string_view network_kind_text(NetworkKind k);

// By the adapter's name (any case) when it names a VPN, else by the address:
// 100.64.0.0/10 Tailscale, 25.0.0.0/8 Hamachi, anything else the LAN.
NetworkKind network_kind_of(std::string_view adapter, std::string_view address);
NetworkKind network_kind_of_address(std::string_view address);

struct LocalAddress {
  std::string address;
  NetworkKind kind = NetworkKind::Lan;
  bool operator==(const LocalAddress&) const = default;
};

// The usable IPv4 addresses of the non-virtual adapters and the default
// route's address (kept even on an adapter that looks virtual), by kind,
// then preference (the default route's first, then 192.168/16, 10/8,
// 172.16/12, others, 100.64/10), then address; each address once.
std::vector<LocalAddress> local_addresses(phone::NetworkAdapters& adapters);

}  // namespace kr::shop
