// The shop screen's network and start-up commands through the dispatcher:
// managers only, the replies' keys, the firewall verdict rules over a fake
// probe, and the start switch on a host and elsewhere.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/server/lan_config.h"

#include "app/shop/link_state.h"
#include "app/shop/shop_commands.h"
#include "app/shop/shop_firewall.h"
#include "app/shop/shop_link_commands.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

struct NoAdapters : phone::NetworkAdapters {
  std::optional<std::string> default_route_address() override { return "192.168.1.20"; }
  std::optional<std::vector<phone::AdapterAddress>> addresses() override {
    return std::vector<phone::AdapterAddress>{{"eth0", "192.168.1.20"}, {"tailscale0", "100.70.1.2"}};
  }
};

struct ProbeOnly : firewall::FirewallBackend {
  std::optional<firewall::ScriptRun> probe;
  std::optional<firewall::ScriptRun> run_probe(std::string_view) override { return probe; }
  std::optional<firewall::ScriptRun> run_elevated(std::string_view) override { return std::nullopt; }
};

class ShopCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    auto sys = std::make_shared<shop::ShopSystem>();
    sys->adapters = [this]() -> phone::NetworkAdapters& { return adapters_; };
    sys->tailscale = [] {
      auto t = shop::system_tailscale();
      t.find_program = [](std::string_view) { return std::optional<std::filesystem::path>(); };
      t.adapters = nullptr;
      return t;
    };
    sys->autostart_entry = dir_ / "config" / "autostart" / "kavrelo.desktop";
    sys->exe = "/opt/kavrelo/kavrelo";
    sys->awake = &awake_;
    app_.manage(sys);
  }
  void TearDown() override { shop::record_shop_link(app::ShopLink{}); }
  NoAdapters adapters_;
  app::KeepAwake awake_{false};
};

TEST_F(ShopCommands, ManagersOnlyAndTheNetworkReply) {
  const std::string manager = login("6829"), cashier = login("9473");
  for (const char* name : {"shop_network", "shop_tailscale_open", "shop_firewall_allow", "shop_startup_get"}) {
    EXPECT_EQ(call(name, {{"authToken", cashier}}).body, "shop:not-manager") << name;
  }
  EXPECT_EQ(call("shop_startup_set", {{"authToken", cashier}, {"on", true}}).body, "shop:not-manager");
  EXPECT_EQ(call("shop_startup_set", {{"authToken", manager}, {"on", "yes"}}).body.rfind(
                "invalid args `on` for command `shop_startup_set`: ", 0),
            0u);

  // Alone (no link): no firewall probe is run.
  auto probe = std::make_shared<ProbeOnly>();
  probe->probe = firewall::ScriptRun{"[]", "", 0};
  app_.manage<firewall::FirewallBackend>(probe);
  EXPECT_EQ(call("shop_network", {{"authToken", manager}}).body,
            R"({"addresses":[{"address":"192.168.1.20","kind":"lan"},{"address":"100.70.1.2","kind":"tailscale"}],)"
            R"("tailscale":{"state":"missing","name":null,"address":null,"tailnet":null,"peersOnline":0,)"
            R"("keyExpires":null,"keyExpiresInDays":null},"firewall":"unknown","firewallCommands":[],)"
            R"("listenedOn":["192.168.1.20","100.70.1.2"],"loopbackOnly":false})");
  shop::record_shop_link(app::ShopLink{"host", "127.0.0.1", 54329, "pw"});
  EXPECT_EQ(call("shop_network", {{"authToken", manager}}).json()["firewall"], "missing");

  EXPECT_EQ(call("shop_tailscale_open", {{"authToken", manager}}).body, "shop:tailscale-missing");

  // The fix: no PostgreSQL programs is said before anything is asked; then
  // the change goes to the backend, which declines it or makes it.
  const auto programs = dir_ / "install";
  app_.manage(std::make_shared<shop::ShopInstallation>(shop::ShopInstallation{programs, false, {}}));
  EXPECT_EQ(call("shop_firewall_allow", {{"authToken", manager}}).body, "shop:no-programs");
  std::filesystem::create_directories(programs / "postgres" / "bin");
  for (const char* tool : {"initdb", "pg_ctl", "postgres"}) std::ofstream(programs / "postgres" / "bin" / tool) << "";
  EXPECT_EQ(call("shop_firewall_allow", {{"authToken", manager}}).body, "shop:firewall-declined");
}

// A backend like this system's: it reads the ports itself and declines changes.
struct ReadsPorts : ProbeOnly {
  std::map<std::uint16_t, firewall::PortReading> ports;
  std::optional<firewall::PortReading> read_port(std::uint16_t port) override {
    const auto it = ports.find(port);
    return it == ports.end() ? firewall::PortReading{} : it->second;
  }
};

TEST_F(ShopCommands, AHostsFirewallReadFromItsPorts) {
  const std::string manager = login("6829");
  shop::record_shop_link(app::ShopLink{"host", "127.0.0.1", 54400, "pw"});
  auto own = std::make_shared<ReadsPorts>();
  app_.manage<firewall::FirewallBackend>(own);
  const auto lan = static_cast<std::uint16_t>(app::server::lan_server_config().port);
  auto network = [&] { return call("shop_network", {{"authToken", manager}}).json(); };
  EXPECT_EQ(network()["firewall"], "unknown");
  own->ports[54400] = {"open", "ufw", "", std::nullopt};
  own->ports[lan] = {"no-rule", "ufw", "", std::nullopt};
  EXPECT_EQ(network()["firewall"], "missing");
  EXPECT_EQ(network()["firewallCommands"], nlohmann::json::array({"sudo ufw allow " + std::to_string(lan) + "/tcp"}));
  own->ports[lan].verdict = "open";
  EXPECT_EQ(network()["firewall"], "ok");
  EXPECT_EQ(network()["firewallCommands"], nlohmann::json::array());
}

// The host's card lists this PC's addresses; the reply says which of them
// the LAN server, through which the other PCs join, answers at.
TEST_F(ShopCommands, TheAddressesTheServerListensOn) {
  const std::string manager = login("6829");
  struct Case {
    const char* host;
    nlohmann::json listened;
    bool loopback;
  } cases[] = {
      {"0.0.0.0", {"192.168.1.20", "100.70.1.2"}, false},
      {"192.168.1.20", {"192.168.1.20"}, false},
      {"127.0.0.1", {"127.0.0.1"}, true},
  };
  for (const auto& c : cases) {
    ScopedEnv host("SERVER_HOST", c.host);
    const auto reply = call("shop_network", {{"authToken", manager}}).json();
    EXPECT_EQ(reply["listenedOn"], c.listened) << c.host;
    EXPECT_EQ(reply["loopbackOnly"], c.loopback) << c.host;
  }
}

TEST(ShopFirewallVerdict, RulesFromTheProbe) {
  const std::string db = R"({"name":"Kavrelo - shop database","enabled":"True","action":"Allow","profile":"Any"})";
  const std::string phone = R"({"name":"Kavrelo - phone","enabled":"True","action":"Allow","profile":"Domain, Private, Public"})";
  struct Case {
    std::string output;
    const char* verdict;
  } cases[] = {
      {"[" + db + "," + phone + "]", "ok"},
      {"", "missing"},
      {"[]", "missing"},
      {"[" + db + "]", "missing"},
      {"[" + db + R"(,{"name":"Kavrelo - phone","enabled":"True","action":"Allow","profile":"Private"}])", "missing"},
      {"[" + db + "," + phone + R"(,{"name":"Kavrelo - phone","enabled":"True","action":"Block","profile":"Any"}])",
       "missing"},
      {"[" + db + "," + phone + R"(,{"name":"Kavrelo - phone","enabled":"False","action":"Block"}])", "ok"},
      {"[" + db + R"(,{"name":"Kavrelo - phone","enabled":"true","action":"Allow","profile":"Any"}])", "missing"},
      {"not json", "unknown"},
      {"{}", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(shop::firewall_rules_verdict(c.output), c.verdict) << c.output;
  ProbeOnly none;
  EXPECT_EQ(shop::firewall_rules_status(none), "unknown");
  // This machine's firewall, read (never changed): whatever it has installed.
  const std::string here = shop::firewall_rules_status(firewall::system_firewall_backend());
  EXPECT_TRUE(here == "ok" || here == "missing" || here == "unknown") << here;
}

TEST_F(ShopCommands, StartSwitchOnAHostAndElsewhere) {
  const std::string manager = login("6829");
  const auto entry = dir_ / "config" / "autostart" / "kavrelo.desktop";
  EXPECT_EQ(call("shop_startup_get", {{"authToken", manager}}).body,
            R"({"startsWithWindows":false,"keptAwake":false,"available":true})");
  // A PC without a link changes only its autostart entry.
  EXPECT_EQ(call("shop_startup_set", {{"authToken", manager}, {"on", true}}).body,
            R"({"startsWithWindows":true,"keptAwake":false,"available":true})");
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stay-ready-off"));

  shop::record_shop_link(app::ShopLink{"host", "127.0.0.1", 54329, "pw"});
  EXPECT_EQ(call("shop_startup_set", {{"authToken", manager}, {"on", false}}).body,
            R"({"startsWithWindows":false,"keptAwake":false,"available":true})");
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "stay-ready-off"));
  EXPECT_EQ(call("shop_startup_set", {{"authToken", manager}, {"on", true}}).body,
            R"({"startsWithWindows":true,"keptAwake":true,"available":true})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stay-ready-off"));
}

}  // namespace
}  // namespace kr::test
