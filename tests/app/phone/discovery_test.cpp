// Discovery: the addresses a PC gives phones, the probe and Hello readers,
// the responder on loopback (exact answer bytes, bounded answers, any
// datagram survived), the finder's merging of answers and its command.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "app/phone/discovery.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/test_network.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;
using phone::AdapterAddress;

struct FakeAdapters : phone::NetworkAdapters {
  std::optional<std::string> route;
  std::optional<std::vector<AdapterAddress>> list;
  std::optional<std::string> default_route_address() override { return route; }
  std::optional<std::vector<AdapterAddress>> addresses() override { return list; }
};

TEST(LanAddresses, DefaultRouteFirstThenPrivateRangesWithoutVirtualAdapters) {
  struct Case {
    const char* what;
    std::optional<std::string> route;
    std::vector<AdapterAddress> list;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"container adapters are left out",
       "10.231.0.5",
       {{"lo", "127.0.0.1"}, {"kr0", "10.231.0.5"}, {"kr0", "fe80::1"}, {"kr1", "192.168.77.20"},
        {"docker7", "172.20.0.3"}, {"kr2", "100.101.0.7"}},
       {"10.231.0.5", "192.168.77.20", "100.101.0.7"}},
      {"ranked, at most four",
       "10.0.0.5",
       {{"a", "10.0.0.5"}, {"b", "192.168.1.20"}, {"c", "100.101.0.7"}, {"d", "172.20.0.3"}, {"e", "8.8.4.4"}},
       {"10.0.0.5", "192.168.1.20", "172.20.0.3", "8.8.4.4"}},
      {"a virtual switch whatever its address",
       std::nullopt,
       {{"vEthernet (Default Switch)", "192.168.50.1"}, {"Wi-Fi", "10.1.2.3"}},
       {"10.1.2.3"}},
      {"only loopback and link-local", "127.0.0.1", {{"lo", "127.0.0.1"}, {"eth0", "169.254.3.4"}}, {}},
  };
  for (const auto& c : cases) {
    FakeAdapters a;
    a.route = c.route;
    a.list = c.list;
    EXPECT_EQ(phone::lan_ipv4_addresses(a), c.expected) << c.what;
  }
  FakeAdapters none;
  EXPECT_TRUE(phone::lan_ipv4_addresses(none).empty());
}

// The pairing card names only what the LAN server listens on.
TEST(LanAddresses, OnlyThoseTheServerListensOn) {
  const std::vector<std::string> found{"192.168.1.20", "10.0.0.5"};
  struct Case {
    const char* host;
    std::vector<std::string> expected;
    bool loopback;
  };
  const Case cases[] = {
      {"0.0.0.0", found, false},
      {"", found, false},
      {"::", found, false},
      {"127.0.0.1", {"127.0.0.1"}, true},
      {"127.0.1.1", {"127.0.1.1"}, true},
      {"localhost", {"127.0.0.1"}, true},
      {"::1", {"::1"}, true},
      {"10.0.0.5", {"10.0.0.5"}, false},
      {"172.16.4.4", {"172.16.4.4"}, false},
      {"169.254.1.1", {}, false},
      {"shop-pc.lan", found, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phone::addresses_listened_on(c.host, found), c.expected) << c.host;
    EXPECT_EQ(phone::loopback_bind_host(c.host), c.loopback) << c.host;
  }
}

TEST(Discovery, ProbesAndHellosAreReadStrictly) {
  struct Probe {
    std::string datagram;
    bool answered;
  };
  const std::string probe(phone::kDiscoveryProbe);
  for (const Probe& p : {Probe{probe, true}, Probe{R"({"kr":"find"})", true}, Probe{R"({"kr":"find","v":7})", true},
                         Probe{probe + "\n", true}, Probe{probe + "x", false}, Probe{R"({"kr":"FIND"})", false},
                         Probe{R"(["find",1])", false}, Probe{R"({"kr":1})", false},
                         Probe{probe + std::string(512 - probe.size(), ' '), true},
                         Probe{probe + std::string(513 - probe.size(), ' '), false}, Probe{"", false},
                         Probe{std::string(200, '['), false}})
    EXPECT_EQ(phone::is_discovery_probe(p.datagram), p.answered) << p.datagram.substr(0, 40);

  auto hello = phone::read_hello(R"(["here",1,"s","Magasin",8080,["10.0.0.5"]])");
  EXPECT_EQ(hello.port, 8080);
  EXPECT_EQ(hello.hosts, std::vector<std::string>{"10.0.0.5"});
  EXPECT_FALSE(hello.host);
  hello = phone::read_hello(R"({"kr":"here","v":1,"shop":"s","name":"n","port":1,"hosts":[],"extra":[1],"host":{"joining":true,"cert":"ab","x":0}})");
  ASSERT_TRUE(hello.host);
  EXPECT_EQ(hello.host->cert, "ab");

  struct Bad {
    const char* datagram;
    const char* error;
  };
  for (const Bad& b : {Bad{R"({"kr":"here","kr":"here","v":1,"shop":"s","name":"n","port":1,"hosts":[]})", "duplicate field `kr`"},
                       Bad{R"({"kr":"here","v":256,"shop":"s","name":"n","port":1,"hosts":[]})", "invalid value: integer `256`, expected u8"},
                       Bad{R"({"kr":"here","v":1,"shop":"s","name":"n","port":70000,"hosts":[]})", "invalid value: integer `70000`, expected u16"},
                       Bad{R"({"kr":"here","v":1,"shop":"s","name":"n","port":1,"hosts":[]}x)", "trailing characters"},
                       Bad{R"({"kr":"here","v":1,"shop":"s","name":"n","port":1})", "missing field `hosts`"},
                       Bad{R"({"kr":"here","v":1,"shop":"s","name":"n","port":1,"hosts":[],"host":{"cert":"a"}})", "missing field `joining`"}}) {
    try {
      phone::read_hello(b.datagram);
      ADD_FAILURE() << b.datagram;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
    }
  }
}

TEST(Discovery, OnlyLocalNetworksAreAnswered) {
  auto from = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
  };
  for (const char* ok : {"127.0.0.1", "10.231.0.5", "172.16.0.1", "172.31.255.255", "192.168.1.2", "169.254.1.1",
                         "100.64.0.1", "100.127.255.255"})
    EXPECT_TRUE(phone::discovery_peer_allowed(from(ok))) << ok;
  for (const char* no : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "192.169.0.1", "1.1.1.1", "224.0.0.1", "255.255.255.255"})
    EXPECT_FALSE(phone::discovery_peer_allowed(from(no))) << no;
}

// A UDP client on loopback.
struct Client {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ~Client() { ::close(fd); }
  void send(std::uint16_t port, std::string_view bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::optional<std::string> receive(std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    char buf[4096];
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }
};

phone::HelloSource fake_source(std::string name, int* shop_reads = nullptr, int* host_reads = nullptr) {
  phone::HelloSource s;
  s.shop_id = [shop_reads] {
    if (shop_reads) ++*shop_reads;
    return std::string("0123456789abcdef01234567");
  };
  s.store_name = [name] { return name; };
  s.hosts = [host_reads] {
    if (host_reads) ++*host_reads;
    return std::vector<std::string>{"10.231.0.5", "192.168.77.20", "100.101.0.7"};
  };
  s.shop_host = [] { return std::optional<phone::ShopHostHello>(); };
  return s;
}

TEST(Discovery, TheResponderAnswersProbesExactlyAndSurvivesAnyDatagram) {
  int shop_reads = 0, host_reads = 0;
  const auto started = std::chrono::steady_clock::now();
  phone::DiscoveryResponder responder({"127.0.0.1", 0, 1000},
                                      fake_source("Épicerie \"du coin\"", &shop_reads, &host_reads));
  const auto port = responder.port();
  Client c;
  // Noise: none of it is answered, and the responder goes on. In small
  // batches, so that loopback's buffers never drop the probe behind them.
  std::mt19937 rng(7);
  for (int batch = 0; batch < 10; ++batch) {
    for (int i = 0; i < 20; ++i) {
      std::string junk(rng() % 700, '\0');
      for (auto& ch : junk) ch = static_cast<char>(rng());
      c.send(port, junk);
    }
    c.send(port, phone::kDiscoveryProbe);
    ASSERT_TRUE(c.receive(5s)) << batch;
  }
  c.send(port, R"({"kr":"FIND"})");
  c.send(port, std::string(phone::kDiscoveryProbe) + std::string(600, ' '));
  c.send(port, phone::kDiscoveryProbe);
  auto answer = c.receive(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, R"({"kr":"here","v":1,"shop":"0123456789abcdef01234567","name":"Épicerie \"du coin\"","port":)" +
                         std::to_string(port) + R"(,"hosts":["10.231.0.5","192.168.77.20","100.101.0.7"]})");
  EXPECT_FALSE(c.receive(100ms));
  c.send(port, phone::kDiscoveryProbe);
  EXPECT_TRUE(c.receive(5s));
  EXPECT_EQ(shop_reads, 1);  // read once, kept
  // The addresses are read again every two seconds at most, not for each
  // of the twelve answers.
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(host_reads, 1);
  EXPECT_LE(host_reads, 1 + static_cast<int>(seconds / 2));
}

TEST(Discovery, AnswersAreBoundedInSizeAndRate) {
  phone::DiscoveryResponder responder({"127.0.0.1", 0, 3}, fake_source(std::string(2000, 'e')));
  Client c;
  for (int i = 0; i < 10; ++i) c.send(responder.port(), phone::kDiscoveryProbe);
  int answers = 0;
  while (auto a = c.receive(300ms)) {
    ++answers;
    EXPECT_LE(a->size(), phone::kHelloMaxBytes);
    EXPECT_NO_THROW(phone::read_hello(*a));
  }
  EXPECT_GE(answers, 1);
  EXPECT_LE(answers, 6);  // three a second at most (the probes may straddle two seconds)
}

// A PC whose LAN server listens on one of its addresses (10.231.0.1 here,
// beside 10.231.0.7 on another adapter): a phone that does not know the PC
// yet finds it by broadcast, and what it finds is that address; probes that
// reach the PC through an address its server does not listen on get no
// answer.
TEST(Discovery, APcListeningOnOneAddressAnswersBroadcastsThere) {
  const auto seen = in_test_network([]() -> std::string {
    phone::DiscoveryResponder responder({"10.231.0.1", 0, 1000}, fake_source("Magasin"));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, "10.231.0.7", &own.sin_addr);
    int on = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
      return "no client socket";
    std::string out;
    for (const char* to : {"10.231.0.255", "10.231.0.1", "10.231.0.7", "127.0.0.1"}) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(responder.port());
      inet_pton(AF_INET, to, &a.sin_addr);
      ::sendto(fd, phone::kDiscoveryProbe.data(), phone::kDiscoveryProbe.size(), 0, reinterpret_cast<sockaddr*>(&a),
               sizeof a);
      out += std::string(to) + ":";
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 500) > 0) {
        char buf[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0) break;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        out += std::string(" ") + text;
      }
      out += ";";
    }
    ::close(fd);
    return out;
  });
  if (!seen) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(*seen, "10.231.0.255: 10.231.0.1;10.231.0.1: 10.231.0.1;10.231.0.7:;127.0.0.1:;");
}

TEST(Discovery, TheFinderListsEachPcOnceUnderItsLanAddress) {
  auto pc = [](const char* address, std::vector<std::string> hosts, std::string shop = "s", std::uint16_t port = 8080) {
    return phone::FoundPc{shop, "M", address, port, std::move(hosts), std::nullopt};
  };
  const std::vector<std::string> hosts{"10.231.0.5", "192.168.1.20"};
  const std::vector<std::string> shuffled{"192.168.1.20", "10.231.0.5"};
  struct Case {
    const char* what;
    std::vector<phone::FoundPc> answers;
    std::vector<std::string> addresses;
  };
  for (const Case& c : std::vector<Case>{
           {"loopback first", {pc("127.0.0.1", hosts), pc("10.231.0.5", shuffled)}, {"10.231.0.5"}},
           {"loopback last", {pc("10.231.0.5", hosts), pc("127.0.0.1", hosts)}, {"10.231.0.5"}},
           {"other hosts: another PC", {pc("10.231.0.5", hosts), pc("10.231.0.6", {"10.231.0.6"})}, {"10.231.0.5", "10.231.0.6"}},
           {"same address, another port", {pc("10.0.0.1", {}, "s", 8080), pc("10.0.0.1", {}, "s", 9000)}, {"10.0.0.1", "10.0.0.1"}},
           {"empty hosts never match", {pc("10.0.0.1", {}), pc("10.0.0.2", {})}, {"10.0.0.1", "10.0.0.2"}}}) {
    std::vector<phone::FoundPc> list;
    for (auto a : c.answers) phone::merge_found_pc(list, a);
    std::vector<std::string> got;
    for (const auto& p : list) got.push_back(p.address);
    EXPECT_EQ(got, c.addresses) << c.what;
  }

  // Over loopback, against a responder.
  phone::DiscoveryResponder responder({"127.0.0.1", 0, 1000}, fake_source("Magasin"));
  auto found = phone::phone_find_pcs_probe({{0x7F000001u, responder.port()}}, 300ms);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(phone::found_pc_json(found[0]).dump(),
            R"({"shopId":"0123456789abcdef01234567","name":"Magasin","address":"127.0.0.1","port":)" +
                std::to_string(responder.port()) + R"(,"hosts":["10.231.0.5","192.168.77.20","100.101.0.7"]})");
}

TEST(Discovery, TargetsPortsAndWaits) {
  FakeAdapters a;
  a.route = "192.168.1.20";
  a.list = std::vector<AdapterAddress>{{"eth0", "192.168.1.20"}, {"wlan0", "10.0.0.7"}};
  auto route = [](std::uint32_t) { return std::optional<std::uint32_t>(*phone::parse_ipv4("192.168.1.20")); };
  std::vector<std::string> got;
  for (const auto& t : phone::phone_find_targets({8080, 9000}, phone::parse_ipv4("192.168.1.5"), a, route))
    got.push_back(phone::ipv4_text(t.address) + ":" + std::to_string(t.port));
  EXPECT_EQ(got, (std::vector<std::string>{"255.255.255.255:8080", "192.168.1.255:8080", "10.0.0.255:8080",
                                           "192.168.1.5:8080", "127.0.0.1:8080", "255.255.255.255:9000",
                                           "192.168.1.255:9000", "10.0.0.255:9000", "192.168.1.5:9000",
                                           "127.0.0.1:9000"}));
  using P = std::vector<std::uint16_t>;
  EXPECT_EQ(phone::find_ports({}), P{8080});
  EXPECT_EQ(phone::find_ports({0}), P{8080});
  EXPECT_EQ(phone::find_ports({8080, 8080, 9000, 8080}), (P{8080, 9000, 8080}));
  EXPECT_EQ(phone::find_wait(0), 300ms);
  EXPECT_EQ(phone::find_wait(100000), 5000ms);
  EXPECT_EQ(phone::find_wait(std::nullopt), 1500ms);
}

TEST_F(CommandTest, PhoneFindPcsReadsItsArgumentsStrictly) {
  // The search stays on loopback: a test sends nothing to the machine's networks.
  auto network = std::make_shared<phone::PhoneFinderNetwork>();
  std::vector<std::string> asked;
  network->targets = [&](const std::vector<std::uint16_t>& ports, std::optional<std::uint32_t> near) {
    asked.push_back(near ? phone::ipv4_text(*near) : "none");
    std::vector<phone::Target> out;
    for (auto p : ports) out.push_back({0x7F000001u, p});
    return out;
  };
  network->route = [](std::uint32_t) { return std::optional<std::uint32_t>(0x0AE70005u); };
  app_.manage(network);
  EXPECT_EQ(call("phone_find_pcs", {{"ports", "8080"}}).body,
            "invalid args `ports` for command `phone_find_pcs`: invalid type: string \"8080\", expected a sequence");
  EXPECT_EQ(call("phone_find_pcs", {{"ports", {70000}}}).body.find("invalid args `ports` for command `phone_find_pcs`: "), 0u);
  EXPECT_EQ(call("phone_find_pcs", {{"ports", {8080}}, {"waitMs", 1.5}}).body.find("invalid args `waitMs` for command `phone_find_pcs`: "), 0u);
  EXPECT_EQ(call("phone_find_pcs", nlohmann::json::object()).body.find("invalid args `ports`"), 0u);
  // A near address that is no address is no target and no error.
  auto r = call("phone_find_pcs", {{"ports", {1}}, {"near", "tablette"}, {"waitMs", 0}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["pcs"], nlohmann::json::array());
  EXPECT_EQ(r.json()["phoneAddress"], "10.231.0.5");
  EXPECT_EQ(asked, std::vector<std::string>{"none"});
  ASSERT_TRUE(call("phone_find_pcs", {{"ports", {1}}, {"near", " 192.168.1.5 "}, {"waitMs", 0}}).ok);
  EXPECT_EQ(asked.back(), "192.168.1.5");
}

}  // namespace
}  // namespace kr::test
