#pragma once
// Finding label scales on the PC's networks and telling whether one answers.
// A scale answers when its TCP port accepts a connection in time, or when
// any datagram comes back from its address to the probe's UDP socket (the
// three probe datagrams go to UDP ports 5002, 5001 and 5003 whatever the
// TCP port is). Nothing here is stored.
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::devices {

using Millis = std::chrono::milliseconds;

inline constexpr std::uint16_t kScaleDefaultPort = 5002;
inline constexpr Millis kSweepTimeout{1500};
// At most this many connection attempts are open at once during a sweep,
// however many networks the PC has.
inline constexpr std::size_t kSweepParallel = 256;

struct ScaleDatagram {
  std::vector<std::uint8_t> bytes;
  std::uint16_t port = 0;
};

// The three probe datagrams in sending order; `days` is the time field of
// the third (days since 1899-12-30, UTC).
std::array<ScaleDatagram, 3> scale_probe_packets(double days);
// The current time in that form (25569.0 before 1970).
double scale_probe_days_now();

struct ScaleAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
  bool ipv4() const { return addr.ss_family == AF_INET; }
  std::uint32_t ipv4_host_order() const;
};

// Resolves a host text and a port; throws kr::Error with
// "<host>:<port> is not a usable address: <system text>" or
// "<host>:<port> resolved to nothing".
ScaleAddress parse_scale_address(const std::string& host, std::uint16_t port);

bool scale_tcp_check(const ScaleAddress& address, Millis timeout, const std::atomic<bool>* cancel = nullptr);

// The IPv4 addresses (host order) that sent any datagram to the probe's
// socket. Never fails: an unusable socket gives the empty set.
std::set<std::uint32_t> scale_udp_probe(std::uint32_t bind_ip, const std::vector<std::uint32_t>& targets, Millis window,
                                        std::optional<std::uint32_t> stop_at, const std::atomic<bool>* cancel = nullptr);

bool scale_reach_check(const ScaleAddress& address, Millis timeout);

// The PC's private IPv4 addresses, one per /24 (its lowest), ascending.
std::vector<std::uint32_t> scale_local_networks();
// The same rule over a given list of addresses.
std::vector<std::uint32_t> scale_networks_of(std::vector<std::uint32_t> addresses);

std::string ipv4_text(std::uint32_t host_order);

// The sweep of `scale_discover` over the given local addresses.
nlohmann::ordered_json scale_discover_on(const std::vector<std::uint32_t>& locals, std::uint16_t port,
                                         std::chrono::steady_clock::time_point started);
nlohmann::ordered_json scale_discover(std::uint16_t port);

// `scale_probe`: "<ip>:<port> answered", or throws the address texts or
// "<ip>:<port> did not answer".
std::string scale_probe(const std::string& ip, std::uint16_t port, Millis timeout);

}  // namespace kr::devices
