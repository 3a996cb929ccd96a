// Finding shop hosts: which discovery answers become rows, how answers of
// one shop over two networks merge, the order shown, the targets probed,
// and the host lookup of a member; the search stays on loopback.
#include <gtest/gtest.h>

#include "app/shop/link_state.h"
#include "app/shop/shop_commands.h"
#include "app/shop/shop_find.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

phone::FoundPc answer(std::string name, std::string address, std::optional<phone::ShopHostHello> host,
                      std::uint16_t port = 8080) {
  phone::FoundPc pc;
  pc.name = std::move(name);
  pc.address = std::move(address);
  pc.port = port;
  pc.host = std::move(host);
  return pc;
}

std::string rows_text(const std::vector<shop::FoundShop>& rows) {
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : " | ") + shop::write_found_shop(r).dump();
  return out;
}

TEST(ShopRows, AnswersBecomeOneRowPerShop) {
  shop::TailscaleInfo ts;
  ts.state = "running";
  ts.peers = {{"bureau", "100.70.0.9", true}, {"caisse-3", "100.70.0.3", false}};
  const phone::ShopHostHello a{false, "fp-a"}, b{true, "fp-b"}, c{false, "fp-c"};
  const auto rows = shop::shop_rows(
      {
          answer("Alpha", "100.70.0.9", a),            // over Tailscale first...
          answer("Alpha", "192.168.1.10", a),          // ...then over the LAN: one row, via the LAN, with the PC's name
          answer("Beta", "100.70.0.3", b),             // open to a new PC: listed first, even over Tailscale
          answer("Gamma", "127.0.0.1", c),             // loopback: never listed
          answer("Delta", "192.168.1.11", std::nullopt),  // hosts no shop
          answer("Epsilon", "192.168.1.12", phone::ShopHostHello{false, ""}),
          answer("Zeta", "25.1.2.3", phone::ShopHostHello{false, "fp-z"}),
          answer("Aardvark", "192.168.1.13", phone::ShopHostHello{false, "fp-y"}),
      },
      ts);
  EXPECT_EQ(rows_text(rows),
            R"({"name":"Beta","address":"100.70.0.3","port":8080,"via":"tailscale","pcName":"caisse-3","joining":true})"
            R"( | {"name":"Aardvark","address":"192.168.1.13","port":8080,"via":"lan","pcName":null,"joining":false})"
            R"( | {"name":"Alpha","address":"192.168.1.10","port":8080,"via":"lan","pcName":"bureau","joining":false})"
            R"( | {"name":"Zeta","address":"25.1.2.3","port":8080,"via":"hamachi","pcName":null,"joining":false})");
}

class ShopFindCommand : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    finder_ = std::make_shared<shop::ShopFinder>();
    finder_->tailscale = [this] { return tailscale_; };
    finder_->lan_port = [this] { return lan_port_; };
    finder_->network.targets = [this](const std::vector<std::uint16_t>& ports, std::optional<std::uint32_t>) {
      ports_asked_ = ports;
      std::vector<phone::Target> out;
      for (auto p : ports) out.push_back({0x7F000001u, p});
      return out;
    };
    app_.manage(finder_);
  }
  std::shared_ptr<shop::ShopFinder> finder_;
  shop::TailscaleInfo tailscale_;
  std::uint16_t lan_port_ = 8080;
  std::vector<std::uint16_t> ports_asked_;
};

TEST_F(ShopFindCommand, ProbesTheLanPortsAndListsNoLoopbackHost) {
  const std::string manager = login("6829"), cashier = login("9473");
  EXPECT_EQ(call("shop_find", {{"authToken", cashier}}).body, "shop:not-manager");

  // A host that answers from loopback is not listed.
  phone::HelloSource source;
  source.shop_id = [] { return std::string("0123456789abcdef01234567"); };
  source.store_name = [] { return std::string("Épicerie"); };
  source.hosts = [] { return std::vector<std::string>{"10.231.0.5"}; };
  source.shop_host = [] { return std::optional<phone::ShopHostHello>(phone::ShopHostHello{true, "fp"}); };
  phone::DiscoveryResponder responder({"127.0.0.1", 0, 1000}, source);
  lan_port_ = responder.port();
  tailscale_.state = "stopped";
  const auto r = call("shop_find", {{"authToken", manager}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["shops"], nlohmann::json::array());
  EXPECT_EQ(r.json()["tailscale"]["state"], "stopped");
  EXPECT_EQ(ports_asked_, (std::vector<std::uint16_t>{8080, lan_port_}));

  lan_port_ = 8080;
  ASSERT_TRUE(call("shop_find", {{"authToken", manager}}).ok);
  EXPECT_EQ(ports_asked_, (std::vector<std::uint16_t>{8080}));
}

TEST(ShopHostLookup, OnlyAMemberAndOnlyAnotherAddressOfItsShop) {
  shop::ShopFinder finder;
  int searches = 0;
  finder.tailscale = [&] {
    ++searches;
    return shop::TailscaleInfo{};
  };
  finder.network.targets = [](const std::vector<std::uint16_t>&, std::optional<std::uint32_t>) {
    return std::vector<phone::Target>{};
  };
  app::ShopLink host{.role = "host", .host = "", .port = 54329, .password = "pw", .certificate = "CERT"};
  EXPECT_EQ(shop::shop_host_lookup(finder, host), std::nullopt);
  EXPECT_EQ(searches, 0) << "a host never searches";
  app::ShopLink member{.role = "member", .host = "192.168.1.20", .port = 54329, .password = "pw", .certificate = "CERT"};
  EXPECT_EQ(shop::shop_host_lookup(finder, member), std::nullopt);
  EXPECT_EQ(searches, 1);

  EXPECT_EQ(shop::shop_certificate_fingerprint("CERT\n"), shop::shop_certificate_fingerprint(" CERT"));
  EXPECT_EQ(shop::shop_certificate_fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  shop::record_shop_link(member);
  EXPECT_EQ(shop::shop_link_summary(), std::nullopt);
  shop::record_shop_link(host);
  EXPECT_EQ(shop::shop_link_summary(), (phone::ShopHostHello{false, shop::shop_certificate_fingerprint("CERT")}));
  shop::record_shop_link(app::ShopLink{});
}

}  // namespace
}  // namespace kr::test
