/*
 * Reads the kernel's route table and interface list, then turns them into a short ordered list of
 * IPv4 addresses to hand to phones. The list is built from two readings, the default route's
 * address and the full adapter list; either may fail alone and the other still counts. Text goes
 * through parse_ipv4 into a host-order number, so the filter and the ranking compare network
 * prefixes by shifting. A separate step then narrows such a list to what a given bind host can be
 * reached at.
 */
#include "app/phone/lan_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace kr::phone {
namespace {

class SystemAdapters final : public NetworkAdapters {
 public:
  // The route table gives an adapter's name but not its own address, so the name is looked up in
  // addresses(). The first default route in the file decides: if its adapter has no IPv4 address,
  // no other route is tried.
  std::optional<std::string> default_route_address() override {
    // The kernel's IPv4 route table: Iface Destination ...; the default
    // route has destination 00000000.
    std::string adapter;
    std::ifstream routes("/proc/net/route");
    if (!routes) return std::nullopt;
    std::string line;
    // The first line holds the column titles, not a route.
    std::getline(routes, line);
    while (std::getline(routes, line)) {
      std::istringstream in(line);
      std::string iface, destination;
      if (in >> iface >> destination && destination == "00000000") {
        adapter = iface;
        break;
      }
    }
    if (adapter.empty()) return std::nullopt;
    auto all = addresses();
    if (!all) return std::nullopt;
    for (const auto& a : *all)
      if (a.adapter == adapter && parse_ipv4(a.address)) return a.address;
    return std::nullopt;
  }

  std::optional<std::vector<AdapterAddress>> addresses() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<AdapterAddress> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // An interface without an address still gets an entry, with a null ifa_addr.
      if (!a->ifa_addr || !a->ifa_name) continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (a->ifa_addr->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text)) continue;
      } else if (a->ifa_addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) continue;
      } else {
        continue;
      }
      out.push_back({a->ifa_name, text});
    }
    // The list belongs to the caller of getifaddrs; names and texts were copied into out before it
    // goes.
    freeifaddrs(list);
    return out;
  }
};

}  // namespace

NetworkAdapters& system_network_adapters() {
  static SystemAdapters adapters;
  return adapters;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  std::uint32_t out = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    std::uint32_t v = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
      v = v * 10 + static_cast<std::uint32_t>(s[digits] - '0');
      if (++digits > 3 || v > 255) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    s.remove_prefix(digits);
    out = (out << 8) | v;
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

bool usable_lan_address(std::string_view dotted) {
  auto a = parse_ipv4(dotted);
  if (!a || *a == 0) return false;
  const std::uint32_t first = *a >> 24;
  if (first == 127 || (first >= 224 && first <= 239)) return false;
  return (*a >> 16) != ((169u << 8) | 254u);
}

int lan_address_rank(std::string_view dotted) {
  auto a = parse_ipv4(dotted);
  if (!a) return 3;
  if ((*a >> 16) == ((192u << 8) | 168u)) return 0;
  if ((*a >> 24) == 10) return 1;
  if ((*a >> 20) == ((172u << 4) | 1u)) return 2;
  if ((*a >> 22) == ((100u << 2) | 1u)) return 4;
  return 3;
}

bool adapter_name_excluded(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 7> kWords{"vethernet", "virtualbox", "vmware", "hyper-v",
                                                         "wsl",       "docker",     "loopback"};
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

std::vector<std::string> lan_ipv4_addresses(NetworkAdapters& adapters) {
  std::vector<std::string> out;
  if (auto first = adapters.default_route_address(); first && usable_lan_address(*first)) out.push_back(*first);
  std::vector<std::string> kept;
  if (auto all = adapters.addresses()) {
    for (const auto& a : *all)
      if (parse_ipv4(a.address) && usable_lan_address(a.address) && !adapter_name_excluded(a.adapter))
        kept.push_back(a.address);
  }
  // A stable sort leaves addresses of equal rank in the system's order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const std::string& x, const std::string& y) { return lan_address_rank(x) < lan_address_rank(y); });
  for (auto& a : kept)
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
  if (out.size() > kLanAddressesMax) out.resize(kLanAddressesMax);
  return out;
}

bool loopback_bind_host(std::string_view bind_host) {
  if (bind_host == "localhost" || bind_host == "::1" || bind_host == "[::1]") return true;
  const auto v4 = parse_ipv4(bind_host);
  return v4 && (*v4 >> 24) == 127;
}

std::vector<std::string> addresses_listened_on(std::string_view bind_host, std::vector<std::string> addresses) {
  if (bind_host.empty() || bind_host == "0.0.0.0" || bind_host == "::" || bind_host == "[::]") return addresses;
  if (loopback_bind_host(bind_host)) return {bind_host == "localhost" ? std::string("127.0.0.1") : std::string(bind_host)};
  if (parse_ipv4(bind_host)) {
    // A bound address phones cannot use, such as one in 169.254/16, yields nothing rather than the
    // unrelated adapter addresses.
    if (!usable_lan_address(bind_host)) return {};
    return {std::string(bind_host)};
  }
  return addresses;
}

}  // namespace kr::phone
