#pragma once
// The shop screen's commands about this PC's networks and staying ready:
// shop_network, shop_tailscale_open, shop_firewall_allow, shop_startup_get
// and shop_startup_set, all for managers only; add_shop_commands adds every
// shop command (the link's own are in shop_link_commands.h).
#include <string>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/command/command_table.h"
#include "app/shop/tailscale.h"
#include "app/startup/stay_ready.h"

namespace kr::shop {

// What the commands reach of the system; the application may register its
// own (tests do).
struct ShopSystem {
  std::function<phone::NetworkAdapters&()> adapters;
  std::function<TailscaleSystem()> tailscale;
  std::filesystem::path autostart_entry;
  std::optional<std::string> exe;
  app::KeepAwake* awake = nullptr;
};

// Refuses anyone but a signed-in manager ("shop:not-manager").
void shop_manager_check(app::App& app, std::string_view token);

nlohmann::ordered_json shop_network(app::App& app, std::string_view token);
nlohmann::ordered_json shop_find(app::App& app, std::string_view token);
void shop_tailscale_open(app::App& app, std::string_view token);
// Puts the two rules in place and answers the verdict that follows; this
// system's backend declines the change ("shop:firewall-declined").
std::string shop_firewall_allow(app::App& app, std::string_view token);
nlohmann::ordered_json shop_startup_get(app::App& app, std::string_view token);
nlohmann::ordered_json shop_startup_set(app::App& app, std::string_view token, bool on);
// {"code", "expiresAt"} of a new pairing on the running host.
nlohmann::ordered_json shop_pairing_open(app::App& app, std::string_view token, std::string_view store_name);
void shop_pairing_close(app::App& app, std::string_view token);

}  // namespace kr::shop

namespace kr::app {
void add_shop_commands(CommandTable& t);
}  // namespace kr::app
