// The shop screen's network and start-up commands through the dispatcher:
// managers only, the replies' keys, the firewall verdict rules over a fake
// probe, and the start switch on a host and elsewhere.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shop/link_state.h"
#include "app/shop/shop_commands.h"
#include "app/shop/shop_firewall.h"
#include "tests/app/support/command_fixture.h"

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
            R"("keyExpires":null,"keyExpiresInDays":null},"firewall":"unknown"})");
  shop::record_shop_link(app::ShopLink{"host", "127.0.0.1", 54329, "pw"});
  EXPECT_EQ(call("shop_network", {{"authToken", manager}}).json()["firewall"], "missing");

  EXPECT_EQ(call("shop_tailscale_open", {{"authToken", manager}}).body, "shop:tailscale-missing");
  EXPECT_EQ(call("shop_firewall_allow", {{"authToken", manager}}).body, "shop:firewall-unavailable");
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
  EXPECT_EQ(shop::firewall_rules_status(firewall::system_firewall_backend()), "unknown");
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
