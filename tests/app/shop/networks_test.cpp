// This PC's networks: addresses by kind and preference, and Tailscale's
// state read from a fake `tailscale` program on PATH (canned states,
// garbage, nothing, a hang, a large answer).
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "app/shop/networks.h"
#include "app/shop/tailscale.h"
#include "db/error.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::shop {
namespace {

struct FakeAdapters : phone::NetworkAdapters {
  std::optional<std::string> primary;
  std::optional<std::vector<phone::AdapterAddress>> list;
  std::optional<std::string> default_route_address() override { return primary; }
  std::optional<std::vector<phone::AdapterAddress>> addresses() override { return list; }
};

std::string listed(const std::vector<LocalAddress>& a) {
  std::string out;
  for (const auto& x : a) out += (out.empty() ? "" : " ") + x.address + "/" + std::string(network_kind_text(x.kind));
  return out;
}

TEST(LocalAddresses, KindsPreferencesAndOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> primary;
    std::optional<std::vector<phone::AdapterAddress>> list;
    const char* expected;
  } cases[] = {
      {"the default route's address first, then private ranges", "10.0.0.5",
       std::vector<phone::AdapterAddress>{{"eth1", "192.168.1.20"}, {"eth0", "10.0.0.5"}},
       "10.0.0.5/lan 192.168.1.20/lan"},
      {"kinds by name and range", std::nullopt,
       std::vector<phone::AdapterAddress>{{"MyTailScale0", "192.168.9.9"},
                                          {"wlan0", "100.100.1.1"},
                                          {"wlan1", "100.128.0.1"},
                                          {"eth2", "25.1.2.3"},
                                          {"ZeroTier One", "10.147.17.3"},
                                          {"eth3", "8.8.4.4"},
                                          {"eth4", "172.16.0.9"}},
       "172.16.0.9/lan 8.8.4.4/lan 100.128.0.1/lan 192.168.9.9/tailscale 100.100.1.1/tailscale 25.1.2.3/hamachi "
       "10.147.17.3/zerotier"},
      {"virtual adapters, IPv6 and unusable addresses are left out, the route's address is kept",
       "172.20.0.2",
       std::vector<phone::AdapterAddress>{{"vEthernet (WSL)", "172.20.0.2"},
                                          {"docker0", "172.17.0.1"},
                                          {"eth0", "fe80::1"},
                                          {"eth0", "169.254.3.3"},
                                          {"lo", "127.0.0.1"}},
       "172.20.0.2/lan"},
      {"an address reported twice is listed once", std::nullopt,
       std::vector<phone::AdapterAddress>{{"eth0", "192.168.1.2"}, {"eth1", "192.168.1.2"}}, "192.168.1.2/lan"},
      {"an unreadable adapter list leaves the route's address", "192.168.1.7", std::nullopt, "192.168.1.7/lan"},
  };
  for (const auto& c : cases) {
    FakeAdapters a;
    a.primary = c.primary;
    a.list = c.list;
    EXPECT_EQ(listed(local_addresses(a)), c.expected) << c.what;
  }
}

// A `tailscale` on PATH that prints a canned answer (or hangs).
class FakeTailscale : public ::testing::Test {
 protected:
  void install(const std::string& body) {
    const auto path = dir_ / "tailscale";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  void answer(const std::string& text) {
    std::ofstream(dir_ / "answer.json") << text;
    install("cat '" + (dir_ / "answer.json").string() + "'");
  }
  TailscaleSystem sys() {
    auto s = system_tailscale();
    s.adapters = &adapters_;
    s.now = [] { return SystemTime{} + std::chrono::hours(24 * 20000); };  // 2024-10-04T00:00Z
    return s;
  }
  test::TempDir dir_;
  test::ScopedEnv path_{"PATH", dir_.path().string() + ":/usr/bin:/bin"};
  FakeAdapters adapters_;
};

TEST_F(FakeTailscale, StatesFromTheStatusAnswer) {
  struct Case {
    std::string output;
    const char* state;
  } cases[] = {
      {R"({"BackendState":"Running"})", "running"},
      {R"({"BackendState":"NeedsLogin","Self":{"DNSName":"caisse-2.x.ts.net."}})", "needs-login"},
      {R"({"BackendState":"NeedsMachineAuth"})", "needs-login"},
      {R"({"BackendState":"Stopped"})", "stopped"},
      {R"({"BackendState":"running"})", "stopped"},
      {R"({"BackendState":"Running"} trailing)", "stopped"},
      {R"({"BackendState":5})", "stopped"},
      {"{", "stopped"},
      {"", "stopped"},
      {"  \n", "stopped"},
  };
  for (const auto& c : cases) {
    answer(c.output);
    const auto info = detect_vpn_networks(sys());
    EXPECT_EQ(info.state, c.state) << c.output;
    if (info.state != "running") {
      EXPECT_EQ(write_tailscale_info(info).dump(),
                std::string(R"({"state":")") + c.state +
                    R"(","name":null,"address":null,"tailnet":null,"peersOnline":0,"keyExpires":null,"keyExpiresInDays":null})")
          << c.output;
    }
  }
}

TEST_F(FakeTailscale, RunningDetailsAndPeers) {
  answer(R"({"BackendState":"Running","CurrentTailnet":{"Name":"boutique@example.com"},
    "Self":{"DNSName":"caisse-2.tail1234.ts.net.","HostName":"x","TailscaleIPs":["fd7a::1","100.101.102.103"],
            "KeyExpiry":"2024-10-05T12:00:00Z"},
    "Peer":{"a":{"HostName":"  Bureau  ","TailscaleIPs":["100.64.0.2"],"Online":false},
            "b":{"DNSName":"zeta.ts.net.","TailscaleIPs":["100.64.0.3"],"Online":true},
            "c":{"DNSName":"v6only.ts.net.","TailscaleIPs":["fd7a::9"],"Online":true},
            "d":{"DNSName":"alpha.ts.net.","TailscaleIPs":["100.64.0.4"],"Online":true}}})");
  const auto info = detect_vpn_networks(sys());
  EXPECT_EQ(write_tailscale_info(info).dump(),
            R"({"state":"running","name":"caisse-2","address":"100.101.102.103","tailnet":"boutique@example.com",)"
            R"("peersOnline":2,"keyExpires":"2024-10-05","keyExpiresInDays":1})");
  ASSERT_EQ(info.peers.size(), 3u);
  EXPECT_EQ(info.peers[0], (TailscalePeer{"alpha", "100.64.0.4", true}));
  EXPECT_EQ(info.peers[1], (TailscalePeer{"zeta", "100.64.0.3", true}));
  EXPECT_EQ(info.peers[2], (TailscalePeer{"Bureau", "100.64.0.2", false}));

  for (const char* expiry : {"1999-01-01T00:00:00Z", "next week"}) {
    answer(std::string(R"({"BackendState":"Running","Self":{"KeyExpiry":")") + expiry + "\"}}");
    const auto i = detect_vpn_networks(sys());
    EXPECT_EQ(i.key_expires, std::nullopt) << expiry;
    EXPECT_EQ(i.key_expires_in_days, std::nullopt) << expiry;
  }
  answer(R"({"BackendState":"Running","Self":{"KeyExpiry":"2024-10-02T12:00:00Z"}})");
  EXPECT_EQ(detect_vpn_networks(sys()).key_expires_in_days, -1) << "36 hours ago";
}

// An answer larger than a pipe holds is read while the program runs.
TEST_F(FakeTailscale, LargeAnswerIsReadWhileItRuns) {
  std::string peers;
  for (int i = 0; i < 900; ++i) {
    peers += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":{\"DNSName\":\"peer-" + std::to_string(i) +
             ".ts.net.\",\"TailscaleIPs\":[\"100.64." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
             "\"],\"Online\":true,\"Padding\":\"" + std::string(60, 'x') + "\"}";
  }
  const std::string big = R"({"BackendState":"Running","Peer":{)" + peers + "}}";
  ASSERT_GT(big.size(), 100u * 1024);
  answer(big);
  const auto info = detect_vpn_networks(sys());
  EXPECT_EQ(info.state, "running");
  EXPECT_EQ(info.peers_online, 900u);
}

TEST_F(FakeTailscale, AHangIsKilledAndReadsStopped) {
  install("exec sleep 10");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(detect_vpn_networks(sys()).state, "stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(9)) << "killed at its limit, not waited for";
}

TEST_F(FakeTailscale, NotInstalledReadsTheAdapters) {
  std::filesystem::remove(dir_ / "tailscale");
  test::ScopedEnv bare("PATH", dir_.path().string());
  adapters_.list = std::vector<phone::AdapterAddress>{{"eth0", "192.168.1.4"}};
  EXPECT_EQ(detect_vpn_networks(sys()).state, "missing");
  adapters_.list->push_back({"tailscale0", "100.90.1.2"});
  const auto info = detect_vpn_networks(sys());
  EXPECT_EQ(info.state, "running");
  EXPECT_EQ(info.address, "100.90.1.2");
  try {
    open_tailscale_app(sys());
    FAIL() << "opened a program that is not there";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "shop:tailscale-missing");
  }
}

TEST_F(FakeTailscale, WaitingEndsWhenReadyOrAtTheLimit) {
  answer(R"({"BackendState":"Stopped"})");
  auto s = sys();
  auto clock = std::make_shared<SystemTime>(SystemTime{});
  s.now = [clock] { return *clock; };
  std::vector<int> slept;
  const auto info = wait_tailscale_ready(s, 15, [&](std::chrono::seconds d) {
    slept.push_back(static_cast<int>(d.count()));
    *clock += d;
  });
  EXPECT_EQ(info.state, "stopped");
  EXPECT_EQ(slept.size(), 8u) << "runs at 0, 2, ... 16 s";
  answer(R"({"BackendState":"Running"})");
  slept.clear();
  EXPECT_EQ(wait_tailscale_ready(s, 15, [&](std::chrono::seconds d) { slept.push_back(1); *clock += d; }).state, "running");
  EXPECT_TRUE(slept.empty());
}

}  // namespace
}  // namespace kr::shop
