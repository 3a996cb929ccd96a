/*
 * Answers the shop screens' commands on networks, firewall, startup and pairing, and registers
 * these together with the host, join and leave commands. A call enters through a table entry,
 * passes a thin wrapper in kr::app that turns the result into JSON text, and reaches a function in
 * kr::shop. The functions defined here check for a manager before doing anything else. They then
 * take the system's parts from the app's state when supplied there, or from the real system, and
 * read the shop link afresh on each call.
 */
#include "app/shop/shop_commands.h"

#include "app/auth/auth_context.h"
#include "app/phone/lan_addresses.h"
#include "app/server/lan_config.h"
#include "app/shop/link_file.h"
#include "app/shop/link_state.h"
#include "app/shop/networks.h"
#include "app/shop/shop_find.h"
#include "app/shop/shop_firewall.h"
#include "app/shop/shop_link_commands.h"
#include "app/shop/shop_pairing.h"
#include "app/startup/data_folder.h"
#include "db/error.h"

namespace kr::shop {

namespace {

// A ShopSystem registered in the app's state replaces the real one as a whole; its fields are not
// merged with the defaults below. Adapters and Tailscale are callables, so building this struct
// does not query them yet. The caller gets its own copy, but `awake` stays a pointer to a shared
// object.
ShopSystem system_of(app::App& app) {
  if (auto s = app.try_state<ShopSystem>()) return *s;
  ShopSystem s;
  s.adapters = []() -> phone::NetworkAdapters& { return phone::system_network_adapters(); };
  s.tailscale = [] { return system_tailscale(); };
  s.autostart_entry = app::autostart_entry_path();
  s.exe = app::current_exe_text();
  s.awake = &app::keep_awake();
  return s;
}

// Like system_of, a registered backend comes before the system's, but this returns a reference to
// the shared object, not a copy.
firewall::FirewallBackend& backend_of(app::App& app) {
  if (auto b = app.try_state<firewall::FirewallBackend>()) return *b;
  return firewall::system_firewall_backend();
}

// False without a link as well as for a PC whose link has another role.
bool this_pc_hosts() {
  const auto link = shop_link_state();
  return link && link->role == "host";
}

// Queries the state instead of echoing a request, so after a change the screen shows what actually
// holds. A ShopSystem without `awake` reports keptAwake as false.
nlohmann::ordered_json startup_reply(const ShopSystem& sys) {
  nlohmann::ordered_json j;
  j["startsWithWindows"] = app::query_start_with_system(sys.autostart_entry, sys.exe);
  j["keptAwake"] = sys.awake && sys.awake->on();
  j["available"] = true;
  return j;
}

}  // namespace

// Passes by returning and refuses by throwing, so callers need no result to test but must call it
// before their first effect. The AuthCall ends with this function, so the callers' later work,
// some of it slow, runs outside it.
void shop_manager_check(app::App& app, std::string_view token) {
  app::AuthCall call(app);
  if (auth::require_session_user(call.state(), token).role != "manager") fail("shop:not-manager");
}

nlohmann::ordered_json shop_network(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  const auto sys = system_of(app);
  nlohmann::ordered_json j;
  j["addresses"] = nlohmann::ordered_json::array();
  // Keeps the bare address texts beside the JSON entries, in the same order, for the check against
  // the LAN server's bind address below.
  std::vector<std::string> listed;
  for (const auto& a : local_addresses(sys.adapters())) {
    j["addresses"].push_back({{"address", a.address}, {"kind", network_kind_text(a.kind)}});
    listed.push_back(a.address);
  }
  j["tailscale"] = write_tailscale_info(detect_vpn_networks(sys.tailscale()));
  // Read once, so that the role and the port used below come from the same link.
  const auto link = shop_link_state();
  const bool hosts = link && link->role == "host";
  const auto db_port = hosts ? static_cast<std::uint16_t>(link->port) : kDefaultShopPort;
  // The backend is asked only on a host. On any other PC the status is "unknown", the command list
  // stays an empty array, and the default port chosen above goes unused.
  j["firewall"] = hosts ? firewall_rules_status(backend_of(app), db_port) : std::string("unknown");
  // Where the program reads this system's firewall itself, what a manager
  // types to let the other PCs and the phones in (it never does so itself).
  j["firewallCommands"] = nlohmann::ordered_json::array();
  if (hosts)
    for (const auto& c : firewall_open_commands(backend_of(app), db_port)) j["firewallCommands"].push_back(c);
  // The other PCs join through the LAN server: of the addresses listed, the
  // ones it answers at, so that the card warns of the others as the phones'
  // pairing card does.
  const auto config = app::server::lan_server_config();
  j["listenedOn"] = phone::addresses_listened_on(config.host, listed);
  j["loopbackOnly"] = phone::loopback_bind_host(config.host);
  return j;
}

nlohmann::ordered_json shop_find(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  // A finder in the app's state replaces the system's; either one is handed the same limit of 1500
  // ms.
  const auto finder = app.try_state<ShopFinder>();
  return write_shop_find_reply(
      shop_find_hosts(finder ? *finder : system_shop_finder(), std::chrono::milliseconds(1500)));
}

void shop_tailscale_open(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  open_tailscale_app(system_of(app).tailscale());
}

std::string shop_firewall_allow(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  const ShopFolders f = shop_data_folder(app);
  const auto current = shop_link_state();
  const auto stored = shop_link_file_read(f.folder);
  // The running link's port wins, then the one in the link file, then the default. With a current
  // link on 54400 and a file saying 54329, the rules are made for 54400.
  const std::uint16_t port = static_cast<std::uint16_t>(current ? current->port : stored ? stored->port : kDefaultShopPort);
  const ShopInstallation installation = installation_of(app);
  // This system's backend declines the change: the answer is then
  // "shop:firewall-declined", and the screen shows the commands to type.
  firewall_rules_apply(backend_of(app), installation.program_folder, installation.system_programs, f.folder, port);
  // Asks the backend again after the change, so the reply is the status found, not the one
  // requested.
  return firewall_rules_status(backend_of(app), port);
}

nlohmann::ordered_json shop_startup_get(app::App& app, std::string_view token) {
  shop_manager_check(app, token);
  return startup_reply(system_of(app));
}

nlohmann::ordered_json shop_startup_set(app::App& app, std::string_view token, bool on) {
  shop_manager_check(app, token);
  const auto sys = system_of(app);
  // Only a host has the stay-ready setting changed; on a PC that joined, just the autostart entry
  // below follows `on`, and keptAwake in the reply shows whatever held before. This step comes
  // first, so if it throws, the autostart entry is left as it was.
  if (this_pc_hosts() && sys.awake) app::set_stay_ready(shop_data_folder(app).folder, on, *sys.awake);
  app::set_start_with_system(sys.autostart_entry, sys.exe, on);
  return startup_reply(sys);
}

nlohmann::ordered_json shop_pairing_open(app::App& app, std::string_view token, std::string_view store_name) {
  shop_manager_check(app, token);
  // The link is passed on even when there is none, leaving that case to the callee. The code and
  // its expiry come from one call and so belong together.
  const auto shown = shop_pairing_open_for(shop_link_state(), store_name);
  nlohmann::ordered_json j;
  j["code"] = shown.code;
  j["expiresAt"] = shown.expires_at;
  return j;
}

void shop_pairing_close(app::App& app, std::string_view token) {
  // The check has to precede the clearing, or any session could end a pairing that a manager
  // opened.
  shop_manager_check(app, token);
  shop_pairing_clear();
}

}  // namespace kr::shop

namespace kr::app {
namespace {

std::string network(App& app, const std::string& token) { return shop::shop_network(app, token).dump(); }
std::string find(App& app, const std::string& token) { return shop::shop_find(app, token).dump(); }
void tailscale_open(App& app, const std::string& token) { shop::shop_tailscale_open(app, token); }
std::string firewall_allow(App& app, const std::string& token) {
  // The status is a bare word, and the reply is sent as ready JSON, so it needs its quotes here:
  // unknown becomes "unknown" with the quotation marks in the text.
  return nlohmann::json(shop::shop_firewall_allow(app, token)).dump();
}
std::string startup_get(App& app, const std::string& token) { return shop::shop_startup_get(app, token).dump(); }
std::string startup_set(App& app, const std::string& token, bool on) {
  return shop::shop_startup_set(app, token, on).dump();
}

std::string pairing_open(App& app, const std::string& token, const std::string& store_name) {
  return shop::shop_pairing_open(app, token, store_name).dump();
}
void pairing_close(App& app, const std::string& token) { shop::shop_pairing_close(app, token); }

std::string host(App& app, const std::string& token) { return shop::shop_host(app, token).dump(); }
std::string join(App& app, const std::string& token, const std::string& address, const std::string& code,
                 const std::optional<shop::JoinEnvelope>& envelope) {
  return shop::shop_join(app, token, address, code, envelope).dump();
}
std::string link_status(App& app, const std::string& token) { return shop::shop_link_status(app, token).dump(); }
void leave(App& app, const std::string& token) { shop::shop_leave(app, token); }
void restart(App& app, const std::string& token) { shop::shop_restart(app, token); }

// The wrappers have already produced JSON text, so it passes unchanged; encoding it again would
// deliver one quoted string instead of an object.
std::string raw_json(const std::string& s) { return s; }
inline constexpr Reply<std::string> reply_shop_json{"reply_shop_json", &raw_json};

}  // namespace

// The argument descriptors must stand in the order of the wrapper's parameters: arg::app fills the
// App, and the named ones follow. Wrappers that return nothing use reply_unit, while those
// returning text use reply_shop_json and must hand over valid JSON.
void add_shop_commands(CommandTable& t) {
  t.add("shop_network", "shop", Mode::Async, reply_shop_json, &network, arg::app, arg::Text{"authToken"});
  t.add("shop_find", "shop", Mode::Async, reply_shop_json, &find, arg::app, arg::Text{"authToken"});
  t.add("shop_tailscale_open", "shop", Mode::Sync, reply_unit, &tailscale_open, arg::app, arg::Text{"authToken"});
  t.add("shop_firewall_allow", "shop", Mode::Async, reply_shop_json, &firewall_allow, arg::app, arg::Text{"authToken"});
  t.add("shop_startup_get", "shop", Mode::Async, reply_shop_json, &startup_get, arg::app, arg::Text{"authToken"});
  t.add("shop_startup_set", "shop", Mode::Async, reply_shop_json, &startup_set, arg::app, arg::Text{"authToken"},
        arg::Bool{"on"});
  t.add("shop_pairing_open", "shop", Mode::Sync, reply_shop_json, &pairing_open, arg::app, arg::Text{"authToken"},
        arg::Text{"storeName"});
  t.add("shop_pairing_close", "shop", Mode::Sync, reply_unit, &pairing_close, arg::app, arg::Text{"authToken"});
  t.add("shop_host", "shop", Mode::Async, reply_shop_json, &host, arg::app, arg::Text{"authToken"});
  // The envelope is the one optional argument here; read_join_envelope turns it into the record,
  // and the wrapper receives it as a std::optional.
  t.add("shop_join", "shop", Mode::Async, reply_shop_json, &join, arg::app, arg::Text{"authToken"},
        arg::Text{"address"}, arg::Text{"code"}, arg::OptRecord{"envelope", &shop::read_join_envelope});
  t.add("shop_link_status", "shop", Mode::Sync, reply_shop_json, &link_status, arg::app, arg::Text{"authToken"});
  t.add("shop_leave", "shop", Mode::Sync, reply_unit, &leave, arg::app, arg::Text{"authToken"});
  t.add("shop_restart", "shop", Mode::Sync, reply_unit, &restart, arg::app, arg::Text{"authToken"});
}

}  // namespace kr::app
