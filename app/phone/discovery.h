#pragma once
// How phones find the shop's PCs on the LAN without being told an address.
//
// The responder: every PC answers a UDP probe {"kr":"find",...} on the LAN
// server's port with a Hello: {"kr":"here","v":1,"shop":S,"name":N,"port":P,
// "hosts":[...]} (and "host" on the PC that hosts the shop's database). It
// must not become a reflector for traffic sent in someone else's name: it
// answers only senders on loopback and private, link-local or carrier-grade
// ranges, at most `answers_per_second` answers (the rest are dropped, never
// queued), each answer at most 512 bytes; a server that listens on loopback
// only is not announced. A server that listens on one address is announced
// there only: the responder takes what is sent to that address or as a
// broadcast on its network (a phone that does not know the PC yet probes by
// broadcast), and answers from that address.
//
// The finder: sends the probe to the broadcast and chosen addresses, twice,
// and gathers the Hellos, one entry per PC.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/phone/lan_addresses.h"

namespace kr::phone {

inline constexpr std::string_view kDiscoveryProbe = R"({"kr":"find","v":1})";
inline constexpr std::size_t kProbeMaxBytes = 512;
inline constexpr std::size_t kHelloMaxBytes = 512;

struct ShopHostHello {
  bool joining = false;
  std::string cert;
  bool operator==(const ShopHostHello&) const = default;
};

struct Hello {
  std::string kr;
  std::uint8_t v = 0;
  std::string shop;
  std::string name;
  std::uint16_t port = 0;
  std::vector<std::string> hosts;
  std::optional<ShopHostHello> host;
};

// Compact JSON, members in order, "host" left out when none.
std::string write_hello(const Hello& h);
// The object or array form of one datagram; throws kr::Error with the
// reading error.
Hello read_hello(std::string_view datagram);
// A datagram of at most 512 bytes holding one JSON object whose "kr" is the
// text "find" (white space may follow; nothing else of it is looked at).
bool is_discovery_probe(std::string_view datagram);

// Whether the responder answers a sender at that address.
bool discovery_peer_allowed(const sockaddr_in& from);

// What an answer says, gathered afresh (store name, addresses, host) except
// the shop id, which never changes once made.
struct HelloSource {
  std::function<std::string()> shop_id;
  std::function<std::string()> store_name;
  std::function<std::vector<std::string>()> hosts;
  std::function<std::optional<ShopHostHello>()> shop_host;
};
// The answers of this PC (database, configuration, adapters, shop link).
HelloSource app_hello_source(app::App& app);

struct ResponderOptions {
  // The LAN server's address when it listens on one alone; "0.0.0.0" for all.
  std::string bind_address = "0.0.0.0";
  std::uint16_t port = 8080;
  unsigned answers_per_second = 50;
};

// A running responder; stops (and joins) when destroyed.
class DiscoveryResponder {
 public:
  // Binds now: throws kr::Error with the system's text when it cannot.
  DiscoveryResponder(ResponderOptions options, HelloSource source);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  void run();
  std::optional<std::string> answer();
  ResponderOptions options_;
  HelloSource source_;
  // Whether a datagram sent to `to` (host order) that arrived on interface
  // `ifindex` reached the server's address.
  bool for_this_server(std::uint32_t to, int ifindex) const;

  int fd_ = -1;
  std::uint16_t port_ = 0;
  // The one address the server listens on (host order), its network's
  // broadcast address and its interface; none when it listens on all.
  std::optional<std::uint32_t> only_;
  std::optional<std::uint32_t> only_broadcast_;
  int only_ifindex_ = 0;
  std::optional<std::string> shop_id_;
  // The LAN addresses, read again once they are older than a couple of
  // seconds: reading the adapters costs ten answers' worth.
  std::vector<std::string> hosts_;
  std::chrono::steady_clock::time_point hosts_read_at_{};
  bool hosts_read_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Starts this PC's responder for the process's life, on the LAN server's
// host and port; writes the tagged line and goes on when it cannot.
void phone_discovery_start(app::App& app);

// ---- The finder -------------------------------------------------------------------

struct FoundPc {
  std::string shop_id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  std::vector<std::string> hosts;
  std::optional<ShopHostHello> host;
};
nlohmann::ordered_json found_pc_json(const FoundPc& pc);

struct Target {
  std::uint32_t address = 0;  // host order
  std::uint16_t port = 0;
  bool operator==(const Target&) const = default;
};
std::string ipv4_text(std::uint32_t address);

// The local address the system would send from towards `to`; none on any
// failure.
std::optional<std::uint32_t> local_route_address(std::uint32_t to);

std::vector<Target> phone_find_targets(const std::vector<std::uint16_t>& ports, std::optional<std::uint32_t> near,
                                       NetworkAdapters& adapters,
                                       const std::function<std::optional<std::uint32_t>(std::uint32_t)>& route =
                                           local_route_address);

// One answer folded into the list: the same PC (same shop and port, and
// the same address or the same non-empty hosts) is kept once, under a LAN
// address rather than a loopback one.
void merge_found_pc(std::vector<FoundPc>& pcs, FoundPc pc);

std::vector<FoundPc> phone_find_pcs_probe(const std::vector<Target>& targets, std::chrono::milliseconds wait);

// Where the command's search goes: by default this machine's adapters and
// routes. Tests keep their searches on loopback with one of their own.
struct PhoneFinderNetwork {
  std::function<std::vector<Target>(const std::vector<std::uint16_t>&, std::optional<std::uint32_t>)> targets =
      [](const std::vector<std::uint16_t>& ports, std::optional<std::uint32_t> near) {
        return phone_find_targets(ports, near, system_network_adapters());
      };
  std::function<std::optional<std::uint32_t>(std::uint32_t)> route = local_route_address;
};

struct FindPcsArgs {
  std::vector<std::uint16_t> ports;
  std::optional<std::string> near;
  std::optional<std::uint64_t> wait_ms;
};
// The ports to probe (zeros dropped, 8080 when none, adjacent repeats
// dropped) and the wait (300 ms to 5 s, 1.5 s by default).
std::vector<std::uint16_t> find_ports(std::vector<std::uint16_t> ports);
std::chrono::milliseconds find_wait(std::optional<std::uint64_t> wait_ms);

nlohmann::ordered_json phone_find_pcs(app::App& app, const FindPcsArgs& args);

}  // namespace kr::phone
