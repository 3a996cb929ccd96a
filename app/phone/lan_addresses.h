#pragma once
// The PC's LAN addresses as phones are told them: the default route's
// address first, then the usable IPv4 addresses of the other adapters,
// private ranges before the rest, virtual adapters (containers, virtual
// machines, loopback) left out; at most four.
//
// The system is reached through NetworkAdapters, so the choosing rules run
// against a fake in tests; system_network_adapters() reads this machine.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::phone {

inline constexpr std::size_t kLanAddressesMax = 4;

struct AdapterAddress {
  std::string adapter;  // the adapter's name as the system shows it
  std::string address;  // dotted IPv4, or an IPv6 text (never kept)
};

class NetworkAdapters {
 public:
  virtual ~NetworkAdapters() = default;
  // The first IPv4 address of the first adapter that carries a default
  // route; none when the system cannot tell.
  virtual std::optional<std::string> default_route_address() = 0;
  // Every adapter's addresses in the system's order; none when unreadable.
  virtual std::optional<std::vector<AdapterAddress>> addresses() = 0;
};

// This machine's adapters (the kernel's route table and interface list).
NetworkAdapters& system_network_adapters();

// Not 0.0.0.0, not 127/8, not 169.254/16, not multicast (224-239).
bool usable_lan_address(std::string_view dotted);
// 192.168/16: 0, 10/8: 1, 172.16/12: 2, 100.64/10: 4, other: 3.
int lan_address_rank(std::string_view dotted);
// The name contains (in any case) vethernet, virtualbox, vmware, hyper-v,
// wsl, docker or loopback.
bool adapter_name_excluded(std::string_view name);

std::vector<std::string> lan_ipv4_addresses(NetworkAdapters& adapters);
inline std::vector<std::string> lan_ipv4_addresses() { return lan_ipv4_addresses(system_network_adapters()); }

// Of `addresses`, those a server bound to `bind_host` is reached at: all of
// them when it listens on every interface ("0.0.0.0", "::" or empty), the
// loopback address alone when it listens on loopback only (only this
// machine reaches it, which the card says), the bound address alone when it
// names another; a host name keeps the list.
std::vector<std::string> addresses_listened_on(std::string_view bind_host, std::vector<std::string> addresses);
// A bind host that only this machine reaches: 127/8, "::1", "localhost".
bool loopback_bind_host(std::string_view bind_host);

// Parses a dotted IPv4 address (four decimal parts 0-255); none otherwise.
std::optional<std::uint32_t> parse_ipv4(std::string_view dotted);

}  // namespace kr::phone
