/*
 * Builds the ordered list of this PC's usable IPv4 addresses from what the adapters report plus
 * the default route's address. An entry gets a kind from its adapter's name or its range, then a
 * numeric preference, and one sort on kind, preference and address fixes the order. Nothing is
 * kept between calls.
 */
#include "app/shop/networks.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace kr::shop {

namespace {

bool in_range(std::uint32_t ip, std::uint32_t net, int bits) {
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (ip & mask) == (net & mask);
}

int preference(std::uint32_t ip, bool primary) {
  if (primary) return 0;
  if (in_range(ip, 0xC0A80000u, 16)) return 1;
  if (in_range(ip, 0x0A000000u, 8)) return 2;
  if (in_range(ip, 0xAC100000u, 12)) return 3;
  if (in_range(ip, 0x64400000u, 10)) return 5;
  return 4;
}

}  // namespace

std::string_view network_kind_text(NetworkKind k) {
  switch (k) {
    case NetworkKind::Lan: return "lan";
    case NetworkKind::Tailscale: return "tailscale";
    case NetworkKind::Hamachi: return "hamachi";
    case NetworkKind::Zerotier: return "zerotier";
  }
  return "lan";
}

NetworkKind network_kind_of_address(std::string_view address) {
  const auto ip = phone::parse_ipv4(address);
  if (ip && in_range(*ip, 0x64400000u, 10)) return NetworkKind::Tailscale;
  if (ip && in_range(*ip, 0x19000000u, 8)) return NetworkKind::Hamachi;
  return NetworkKind::Lan;
}

NetworkKind network_kind_of(std::string_view adapter, std::string_view address) {
  std::string lower(adapter);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("tailscale") != std::string::npos) return NetworkKind::Tailscale;
  if (lower.find("hamachi") != std::string::npos) return NetworkKind::Hamachi;
  if (lower.find("zerotier") != std::string::npos) return NetworkKind::Zerotier;
  return network_kind_of_address(address);
}

std::vector<LocalAddress> local_addresses(phone::NetworkAdapters& adapters) {
  struct Entry {
    NetworkKind kind;
    int pref;
    std::uint32_t ip;
    std::string text;
  };
  std::optional<std::string> primary = adapters.default_route_address();
  // From here on a set primary is known to parse, which the unchecked dereference further down
  // relies on.
  if (primary && (!phone::parse_ipv4(*primary) || !phone::usable_lan_address(*primary))) primary.reset();

  std::vector<Entry> entries;
  for (const auto& a : adapters.addresses().value_or(std::vector<phone::AdapterAddress>{})) {
    if (phone::adapter_name_excluded(a.adapter)) continue;
    const auto ip = phone::parse_ipv4(a.address);
    if (!ip || !phone::usable_lan_address(a.address)) continue;
    entries.push_back({network_kind_of(a.adapter, a.address), preference(*ip, primary && *primary == a.address), *ip,
                       a.address});
  }
  // Reached when the loop skipped the default route's adapter; without an adapter name, the
  // address alone decides the kind.
  if (primary && std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.text == *primary; })) {
    entries.push_back({network_kind_of_address(*primary), 0, *phone::parse_ipv4(*primary), *primary});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tuple(static_cast<int>(a.kind), a.pref, a.ip) < std::tuple(static_cast<int>(b.kind), b.pref, b.ip);
  });
  std::vector<LocalAddress> out;
  for (const auto& e : entries) {
    if (!out.empty() && out.back().address == e.text) continue;
    out.push_back({e.text, e.kind});
  }
  return out;
}

}  // namespace kr::shop
