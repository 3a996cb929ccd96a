#pragma once
// Finding the PCs that host a shop database: the discovery probe sent to the
// LAN's broadcast and local targets and to this PC's Tailscale peers, and the
// answers of hosts kept once per shop (by certificate fingerprint), over the
// earliest kind of network.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/phone/discovery.h"
#include "app/shop/networks.h"
#include "app/shop/tailscale.h"
#include "app/startup/shop_services.h"

namespace kr::shop {

struct FoundShop {
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  NetworkKind via = NetworkKind::Lan;
  std::optional<std::string> pc_name;
  bool joining = false;
  std::string certificate;  // its fingerprint; never written
};

// {"name","address","port","via","pcName","joining"}.
nlohmann::ordered_json write_found_shop(const FoundShop& s);

// The answers that name a host, one row per shop, in the order shown: open
// to a new PC first, then by network kind, then by name.
std::vector<FoundShop> shop_rows(const std::vector<phone::FoundPc>& answers, const TailscaleInfo& tailscale);

struct ShopSearch {
  std::vector<FoundShop> shops;
  TailscaleInfo tailscale;
};

// What the search reaches; tests keep it on loopback.
struct ShopFinder {
  std::function<TailscaleInfo()> tailscale = [] { return detect_vpn_networks(system_tailscale()); };
  phone::PhoneFinderNetwork network;
  std::function<std::uint16_t()> lan_port;
};

ShopSearch shop_find_hosts(const ShopFinder& finder, std::chrono::milliseconds wait);

// {"shops": [...], "tailscale": {...}}.
nlohmann::ordered_json write_shop_find_reply(const ShopSearch& s);

// A member whose host no longer answers where its link says: the address
// where a shop with the link's certificate answers now, if it is another.
std::optional<std::string> shop_host_lookup(const ShopFinder& finder, const app::ShopLink& link);

// The finder of this system (the application's own when one is managed).
ShopFinder system_shop_finder();

}  // namespace kr::shop
