#include "app/shop/shop_find.h"

#include <algorithm>

#include "app/server/lan_config.h"
#include "app/shop/link_state.h"

namespace kr::shop {

nlohmann::ordered_json write_found_shop(const FoundShop& s) {
  nlohmann::ordered_json j;
  j["name"] = s.name;
  j["address"] = s.address;
  j["port"] = s.port;
  j["via"] = network_kind_text(s.via);
  j["pcName"] = s.pc_name ? nlohmann::ordered_json(*s.pc_name) : nlohmann::ordered_json(nullptr);
  j["joining"] = s.joining;
  return j;
}

std::vector<FoundShop> shop_rows(const std::vector<phone::FoundPc>& answers, const TailscaleInfo& tailscale) {
  std::vector<FoundShop> rows;
  for (const auto& a : answers) {
    if (!a.host || a.host->cert.empty()) continue;
    const auto ip = phone::parse_ipv4(a.address);
    if (!ip || (*ip >> 24) == 127) continue;
    FoundShop row{a.name, a.address, a.port, network_kind_of_address(a.address), std::nullopt, a.host->joining,
                  a.host->cert};
    for (const auto& peer : tailscale.peers) {
      if (peer.address == a.address) {
        row.via = NetworkKind::Tailscale;
        row.pc_name = peer.name;
        break;
      }
    }
    auto same = std::find_if(rows.begin(), rows.end(), [&](const FoundShop& r) { return r.certificate == row.certificate; });
    if (same == rows.end()) {
      rows.push_back(std::move(row));
      continue;
    }
    if (static_cast<int>(row.via) < static_cast<int>(same->via)) {
      if (!row.pc_name) row.pc_name = same->pc_name;
      *same = std::move(row);
    } else if (!same->pc_name) {
      same->pc_name = row.pc_name;
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const FoundShop& a, const FoundShop& b) {
    if (a.joining != b.joining) return a.joining;
    if (a.via != b.via) return static_cast<int>(a.via) < static_cast<int>(b.via);
    return a.name < b.name;
  });
  return rows;
}

ShopSearch shop_find_hosts(const ShopFinder& finder, std::chrono::milliseconds wait) {
  ShopSearch out;
  out.tailscale = finder.tailscale();
  std::vector<std::uint16_t> ports{8080};
  const std::uint16_t lan = finder.lan_port ? finder.lan_port() : 8080;
  if (lan != 8080) ports.push_back(lan);
  auto targets = finder.network.targets(ports, std::nullopt);
  for (const auto& peer : out.tailscale.peers) {
    const auto ip = phone::parse_ipv4(peer.address);
    if (!ip) continue;
    for (const auto port : ports) {
      const phone::Target t{*ip, port};
      if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
    }
  }
  out.shops = shop_rows(phone::phone_find_pcs_probe(targets, wait), out.tailscale);
  return out;
}

nlohmann::ordered_json write_shop_find_reply(const ShopSearch& s) {
  nlohmann::ordered_json j;
  j["shops"] = nlohmann::ordered_json::array();
  for (const auto& shop : s.shops) j["shops"].push_back(write_found_shop(shop));
  j["tailscale"] = write_tailscale_info(s.tailscale);
  return j;
}

std::optional<std::string> shop_host_lookup(const ShopFinder& finder, const app::ShopLink& link) {
  if (link.role == "host") return std::nullopt;
  const auto found = shop_find_hosts(finder, std::chrono::seconds(2));
  const std::string fp = shop_certificate_fingerprint(link.certificate);
  for (const auto& s : found.shops) {
    if (s.certificate == fp && s.address != link.host) return s.address;
  }
  return std::nullopt;
}

ShopFinder system_shop_finder() {
  ShopFinder f;
  f.lan_port = [] { return app::server::lan_server_port(); };
  return f;
}

}  // namespace kr::shop
