/*
 * Lets a phone find the shop's PC by UDP, with one side answering probes and the other sending
 * them. phone_discovery_start creates the responder, whose thread filters each datagram by size,
 * destination, sender and content before it sends a Hello. On the searching side phone_find_pcs
 * gathers targets, sends the probe to them, and merges the answers that come from the same PC.
 * Addresses are held as integers in host byte order and converted only where they enter or leave a
 * socket structure.
 */
#include "app/phone/discovery.h"
#include "app/shop/link_state.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command/arg_kinds.h"
#include "app/phone_native/native_bridge.h"
#include "app/server/body_reader.h"
#include "app/server/lan_config.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/phone/shop_identity.h"
#include "db/util/utf8.h"

namespace kr::app::server {

using phone::Hello;
using phone::ShopHostHello;

template <>
const RecordSpec<ShopHostHello>& record_spec<ShopHostHello>() {
  static const RecordSpec<ShopHostHello> spec{
      "ShopHostHello", {field("joining", &ShopHostHello::joining), field("cert", &ShopHostHello::cert)}};
  return spec;
}

template <>
const RecordSpec<Hello>& record_spec<Hello>() {
  // Only host may be missing, which matches write_hello leaving it out when there is none.
  static const RecordSpec<Hello> spec{"Hello",
                                      {field("kr", &Hello::kr), field("v", &Hello::v), field("shop", &Hello::shop),
                                       field("name", &Hello::name), field("port", &Hello::port),
                                       field("hosts", &Hello::hosts), field_or_default("host", &Hello::host)}};
  return spec;
}

}  // namespace kr::app::server

namespace kr::phone {
namespace {

void log_line(const std::string& line) {
  // Text and newline go out in one call, so another thread's line cannot come between them.
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Takes the number instead of reading errno, which a later call such as close may have changed.
std::string errno_text(int e) { return std::strerror(e); }

// A UDP socket that is closed with its owner.
struct Socket {
  int fd = -1;
  // A failed creation leaves fd at -1; users of the type check for that before going on.
  Socket() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

sockaddr_in socket_address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

bool in_range(std::uint32_t a, std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); }

// Each part must be at most 255, or it spills into the part before it.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

}  // namespace

// ---- Hello ------------------------------------------------------------------------

std::string write_hello(const Hello& h) {
  nlohmann::ordered_json j;
  j["kr"] = h.kr;
  j["v"] = h.v;
  j["shop"] = h.shop;
  j["name"] = h.name;
  j["port"] = h.port;
  j["hosts"] = h.hosts;
  if (h.host) {
    nlohmann::ordered_json host;
    host["joining"] = h.host->joining;
    host["cert"] = h.host->cert;
    j["host"] = std::move(host);
  }
  return json::json_value_text(j);
}

Hello read_hello(std::string_view datagram) {
  using namespace app::server;
  try {
    BodyParser p(datagram);
    Hello h;
    read_value(p, nullptr, h);
    p.skip_ws();
    // Only white space may follow the object; anything else makes the whole datagram invalid.
    if (!p.at_end()) {
      p.bump();
      p.syntax("trailing characters", nullptr);
    }
    return h;
  } catch (const BodyError& e) {
    // Turned into the kr::Error that phone_find_pcs_probe catches to skip a bad answer.
    fail(e.text);
  }
}

bool is_discovery_probe(std::string_view datagram) {
  // Checked before parsing, so a large datagram costs no JSON work.
  if (datagram.size() > kProbeMaxBytes) return false;
  using namespace app::server;
  try {
    BodyParser p(datagram);
    nlohmann::json v = p.read_free(nullptr);
    p.skip_ws();
    if (!p.at_end()) return false;
    if (!v.is_object()) return false;
    auto kr = v.find("kr");
    // Other members are ignored. An answer carries "here" in this place, so two responders cannot
    // keep answering each other.
    return kr != v.end() && kr->is_string() && kr->get_ref<const std::string&>() == "find";
  } catch (const BodyError&) {
    return false;
  }
}

bool discovery_peer_allowed(const sockaddr_in& from) {
  const std::uint32_t a = ntohl(from.sin_addr.s_addr);
  return in_range(a, ip(127, 0, 0, 0), 8) || in_range(a, ip(10, 0, 0, 0), 8) || in_range(a, ip(172, 16, 0, 0), 12) ||
         in_range(a, ip(192, 168, 0, 0), 16) || in_range(a, ip(169, 254, 0, 0), 16) ||
         in_range(a, ip(100, 64, 0, 0), 10);
}

// The functions run later on the responder's thread and hold app by reference, so the App must
// outlive the responder.
HelloSource app_hello_source(app::App& app) {
  HelloSource s;
  s.shop_id = [&app] { return phone_shop_id(*app::managed_db(app)); };
  s.store_name = [&app] {
    const auto configured = app::server::lan_server_config().store_name;
    try {
      // A database error falls back to the configured name. The shop id has no such fallback: its
      // error reaches answer(), which then sends nothing.
      return store_display_name(*app::managed_db(app), configured);
    } catch (const Error&) {
      return configured;
    }
  };
  s.hosts = [] { return lan_ipv4_addresses(); };
  // The shop host's description comes with the shop link, which this
  // build does not hold yet: no PC announces itself as the host.
  s.shop_host = [] { return shop::shop_link_summary(); };
  return s;
}

// ---- The responder ----------------------------------------------------------------

DiscoveryResponder::DiscoveryResponder(ResponderOptions options, HelloSource source)
    : options_(std::move(options)), source_(std::move(source)) {
  auto bind_ip = parse_ipv4(options_.bind_address);
  if (!bind_ip) fail("invalid listening address " + options_.bind_address);
  // Bound to every address even when the server listens on one: a socket
  // bound to one address never receives broadcasts. What reached another
  // address is left unanswered below.
  if (*bind_ip != 0) {
    only_ = *bind_ip;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
      for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) != *bind_ip) continue;
        only_ifindex_ = static_cast<int>(::if_nametoindex(i->ifa_name));
        // The network's broadcast address as the system routes it: from the
        // mask (an address set without its "brd" shows none).
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET) {
          const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
          if (~mask > 1u) only_broadcast_ = *bind_ip | ~mask;
        }
        break;
      }
      ::freeifaddrs(list);
    }
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail(errno_text(errno));
  const int on = 1;
  // Asks the system to attach the destination address and interface to each datagram. run() drops
  // datagrams without them when only_ is set, so a failure here ends the construction.
  if (only_ && ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
    // errno is saved before close can change it. The destructor does not run when a constructor
    // throws, so the socket is closed by hand.
    const int e = errno;
    ::close(fd_);
    fail(errno_text(e));
  }
  sockaddr_in at = socket_address(0, options_.port);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    const int e = errno;
    ::close(fd_);
    fail(errno_text(e));
  }
  // With port 0 the system picks the port, so it is read back: port_ is what answer() announces.
  socklen_t len = sizeof at;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
  port_ = ntohs(at.sin_port);
  // Started after the socket and address members are set, because run() reads them without a lock.
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "phone-discovery");
}

bool DiscoveryResponder::for_this_server(std::uint32_t to, int ifindex) const {
  if (!only_) return true;
  if (to == *only_ || (only_broadcast_ && to == *only_broadcast_)) return true;
  return to == 0xFFFFFFFFu && only_ifindex_ != 0 && ifindex == only_ifindex_;
}

DiscoveryResponder::~DiscoveryResponder() {
  // The order matters: run() sees stop_ after its 200 ms wait at the latest, and the socket is
  // closed only once the thread has ended, so it never polls a closed descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

namespace {
// A phone looking for its PC probes a few times a second; an address that
// changed reaches it within this.
constexpr auto kHostsKeptFor = std::chrono::seconds(2);
}  // namespace

// Builds the Hello for one probe, or nothing when there is nothing fit to send. run() calls it on
// its one thread, so the kept shop id and host list need no lock.
std::optional<std::string> DiscoveryResponder::answer() {
  Hello h;
  h.kr = "here";
  h.v = 1;
  // Read once and then kept; a failed read is not remembered, so the next probe tries again.
  if (!shop_id_) {
    try {
      shop_id_ = source_.shop_id();
    } catch (const std::exception& e) {
      log_line(std::string("[phone-link] discovery answer failed: ") + e.what());
      return std::nullopt;
    }
  }
  h.shop = *shop_id_;
  h.name = source_.store_name();
  h.port = port_;
  const auto now = std::chrono::steady_clock::now();
  // The flag forces the first read, when hosts_read_at_ holds no real time yet.
  if (!hosts_read_ || now - hosts_read_at_ >= kHostsKeptFor) {
    hosts_ = source_.hosts();
    hosts_read_at_ = now;
    hosts_read_ = true;
  }
  h.hosts = hosts_;
  h.host = source_.shop_host();
  std::string text = write_hello(h);
  // An answer stays within what a probe may hold: a long store name is cut
  // (by whole characters) rather than sent in a larger datagram.
  while (text.size() > kHelloMaxBytes && !h.name.empty()) {
    // Steps back over UTF-8 continuation bytes to the start of the last character. In "Café", 5
    // bytes long, cut starts at 4 on the second byte of the é, moves to 3, and "Caf" remains.
    std::size_t cut = h.name.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(h.name[cut]) & 0xC0) == 0x80) --cut;
    h.name.resize(cut);
    text = write_hello(h);
  }
  // The host list alone can be too long even with an empty name; such an answer is not sent.
  if (text.size() > kHelloMaxBytes) return std::nullopt;
  return text;
}

void DiscoveryResponder::run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point window_start = Clock::now();
  unsigned answered = 0;
  // Must hold at least kProbeMaxBytes: the length reported with MSG_TRUNC can exceed the buffer,
  // and the size check below is what keeps the probe's view inside it.
  char buffer[600];
  while (!stop_) {
    pollfd pfd{fd_, POLLIN, 0};
    // The limited wait lets the loop look at stop_ even when no datagram comes.
    const int ready = ::poll(&pfd, 1, 200);
    if (ready <= 0) continue;
    sockaddr_in from{};
    iovec iov{buffer, sizeof buffer};
    // Read through cmsghdr pointers, so the bytes need that type's alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC gives the datagram's real length, so an oversized one is
    // known for what it is rather than read cut.
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_TRUNC);
    const socklen_t from_len = msg.msg_namelen;
    if (n < 0) {
      const int e = errno;
      // These are passing conditions and are retried at once. Other errors are logged and followed
      // by a pause, so a lasting one does not flood the log.
      if (e == EINTR || e == ECONNREFUSED || e == ECONNRESET || e == EAGAIN) continue;
      log_line("[phone-link] discovery read failed: " + errno_text(e));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (static_cast<std::size_t>(n) > kProbeMaxBytes || from.sin_family != AF_INET) continue;
    if (only_) {
      const in_pktinfo* info = nullptr;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
          info = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c));
      // Without destination information the datagram cannot be matched to the server's address, so
      // it is dropped.
      if (!info || !for_this_server(ntohl(info->ipi_addr.s_addr), info->ipi_ifindex)) continue;
    }
    if (!discovery_peer_allowed(from)) continue;
    if (!is_discovery_probe(std::string_view(buffer, static_cast<std::size_t>(n)))) continue;
    const auto now = Clock::now();
    // A window starts with the first probe after the last one ran out. The filters come first, so
    // refused datagrams do not use up the allowance.
    if (now - window_start >= std::chrono::seconds(1)) {
      window_start = now;
      answered = 0;
    }
    if (answered >= options_.answers_per_second) continue;  // dropped, never queued
    // Counted before the answer is built, so failing answers are limited too.
    ++answered;
    // An exception leaving the thread's function would end the process, so a failed answer is only
    // logged.
    try {
      if (auto text = answer()) {
        iovec out{text->data(), text->size()};
        alignas(cmsghdr) char source[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr reply{};
        reply.msg_name = &from;
        reply.msg_namelen = from_len;
        reply.msg_iov = &out;
        reply.msg_iovlen = 1;
        if (only_) {
          // From the server's address, which the phone then reaches it at.
          reply.msg_control = source;
          reply.msg_controllen = sizeof source;
          cmsghdr* c = CMSG_FIRSTHDR(&reply);
          c->cmsg_level = IPPROTO_IP;
          c->cmsg_type = IP_PKTINFO;
          c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
          in_pktinfo info{};
          // On sending, ipi_spec_dst sets the source address; the interface index left at 0 leaves
          // the route to the system.
          info.ipi_spec_dst.s_addr = htonl(*only_);
          // Copied by bytes, since CMSG_DATA does not promise alignment for in_pktinfo.
          std::memcpy(CMSG_DATA(c), &info, sizeof info);
        }
        ::sendmsg(fd_, &reply, 0);
      }
    } catch (const std::exception& e) {
      log_line(std::string("[phone-link] discovery answer failed: ") + e.what());
    }
  }
}

void phone_discovery_start(app::App& app) {
  const auto config = app::server::lan_server_config();
  // A server that only this PC can reach is nobody's to find.
  auto host = parse_ipv4(config.host);
  // Names are compared as text, IPv4 addresses by their first octet, so all of 127.x.x.x counts as
  // this PC only.
  if (config.host == "localhost" || config.host == "::1" || (host && (*host >> 24) == 127)) {
    log_line("[phone-link] not answering phones: the LAN server listens on " + config.host + " only");
    return;
  }
  ResponderOptions options;
  // A host that is not an IPv4 address would make the responder's constructor fail, so it is
  // replaced by every address.
  options.bind_address = host ? config.host : "0.0.0.0";
  options.port = config.port;
  try {
    auto responder = std::make_shared<DiscoveryResponder>(options, app_hello_source(app));
    // The App keeps the shared pointer, so the responder and its thread live on after this
    // function returns.
    app.manage<DiscoveryResponder>(responder);
  } catch (const Error& e) {
    // Failures end in a log line, so the program runs on without discovery.
    log_line("[phone-link] not answering phones on UDP " + std::to_string(config.port) + ": " + e.what());
  } catch (const std::system_error& e) {
    log_line(std::string("[phone-link] discovery thread failed: ") + e.what());
  }
}

// ---- The finder -------------------------------------------------------------------

nlohmann::ordered_json found_pc_json(const FoundPc& pc) {
  nlohmann::ordered_json j;
  j["shopId"] = pc.shop_id;
  j["name"] = pc.name;
  j["address"] = pc.address;
  j["port"] = pc.port;
  j["hosts"] = pc.hosts;
  // As in write_hello, the member is left out rather than written as null.
  if (pc.host) {
    nlohmann::ordered_json host;
    host["joining"] = pc.host->joining;
    host["cert"] = pc.host->cert;
    j["host"] = std::move(host);
  }
  return j;
}

// Takes host byte order: 0xC0A80114 gives 192.168.1.20.
std::string ipv4_text(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

// Finds which of this device's addresses would be used to reach the given one. Connecting a UDP
// socket sends nothing; it makes the system choose a route, and getsockname then shows the source
// address it picked.
std::optional<std::uint32_t> local_route_address(std::uint32_t to) {
  Socket s;
  if (s.fd < 0) return std::nullopt;
  sockaddr_in any = socket_address(0, 0);
  if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in dest = socket_address(to, 9);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&dest), sizeof dest) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  const std::uint32_t a = ntohl(local.sin_addr.s_addr);
  if (a == 0) return std::nullopt;
  return a;
}

std::vector<Target> phone_find_targets(const std::vector<std::uint16_t>& ports, std::optional<std::uint32_t> near,
                                       NetworkAdapters& adapters,
                                       const std::function<std::optional<std::uint32_t>(std::uint32_t)>& route) {
  std::vector<std::uint32_t> local;
  if (near)
    if (auto a = route(*near)) local.push_back(*a);
  // With local_route_address as the route function, nothing is sent to this address; it only
  // stands for the way out to the internet.
  if (auto a = route(ip(8, 8, 8, 8))) local.push_back(*a);
  for (const auto& text : lan_ipv4_addresses(adapters))
    if (auto a = parse_ipv4(text)) local.push_back(*a);
  std::vector<Target> out;
  auto add = [&](std::uint32_t a, std::uint16_t port) {
    Target t{a, port};
    // The same address often comes both from a route and from the adapter list, and one probe to
    // it is enough.
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  for (std::uint16_t port : ports) {
    add(0xFFFFFFFFu, port);
    for (std::uint32_t a : local) add((a & 0xFFFFFF00u) | 0xFFu, port);
    // Sent directly, this can reach a PC where the network does not pass broadcasts.
    if (near) add(*near, port);
    add(ip(127, 0, 0, 1), port);
  }
  return out;
}

// Adds a PC or folds it into one already listed. Shop id and port must match, and then either the
// address or the host list; the first answer's other values are kept.
void merge_found_pc(std::vector<FoundPc>& pcs, FoundPc pc) {
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (auto& kept : pcs) {
    if (kept.shop_id != pc.shop_id || kept.port != pc.port) continue;
    // Sorted copies are compared because the order may differ between answers. Empty lists prove
    // nothing, so then only the address counts.
    const bool same = kept.address == pc.address || (!pc.hosts.empty() && sorted(kept.hosts) == sorted(pc.hosts));
    if (!same) continue;
    const bool kept_loopback = kept.address.starts_with("127.");
    // A loopback address is of use on this device only, so a network address replaces it whichever
    // answer came first.
    if (kept_loopback && !pc.address.starts_with("127.")) kept.address = pc.address;
    return;
  }
  pcs.push_back(std::move(pc));
}

// Sends the probe to the targets and gathers answers until the wait is over. A socket that cannot
// be made or bound gives an empty list instead of an error.
std::vector<FoundPc> phone_find_pcs_probe(const std::vector<Target>& targets, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  std::vector<FoundPc> pcs;
  Socket s;
  if (s.fd < 0) return pcs;
  sockaddr_in any = socket_address(0, 0);
  if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return pcs;
  // Without this option the system refuses to send to broadcast addresses.
  int on = 1;
  ::setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  auto send_all = [&] {
    for (const auto& t : targets) {
      sockaddr_in to = socket_address(t.address, t.port);
      ::sendto(s.fd, kDiscoveryProbe.data(), kDiscoveryProbe.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  };
  send_all();
  bool resent = false;
  const auto start = Clock::now();
  const auto third = wait / 3;
  char buffer[2048];
  while (true) {
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (passed >= wait) break;
    // UDP may lose a datagram, so the probe goes out a second time after a third of the wait, at
    // 500 ms of 1500.
    if (!resent && passed >= third) {
      send_all();
      resent = true;
    }
    // At most a third, so the loop wakes in time to send again, and at least 10 ms, so it does not
    // spin near the end; the search can overrun its wait by about that much.
    auto timeout = std::min(wait - passed, third);
    if (timeout <= std::chrono::milliseconds(10)) timeout = std::chrono::milliseconds(10);
    pollfd pfd{s.fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(s.fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    // MSG_TRUNC reports the real length, so an answer longer than the buffer is skipped instead of
    // parsed cut.
    if (n <= 0 || static_cast<std::size_t>(n) > sizeof buffer || from.sin_family != AF_INET) continue;
    Hello h;
    try {
      h = read_hello(std::string_view(buffer, static_cast<std::size_t>(n)));
    } catch (const Error&) {
      continue;
    }
    if (h.kr != "here" || h.shop.empty()) continue;
    // The address is the datagram's sender, which is known to reach this device, while the hosts
    // are only what the PC says of itself.
    merge_found_pc(pcs, FoundPc{h.shop, h.name, ipv4_text(ntohl(from.sin_addr.s_addr)), h.port, h.hosts, h.host});
  }
  return pcs;
}

std::vector<std::uint16_t> find_ports(std::vector<std::uint16_t> ports) {
  std::erase(ports, 0);
  if (ports.empty()) ports.push_back(8080);
  // Drops neighbouring repeats only: 8080, 8080, 9000 becomes 8080, 9000. Repeats further apart
  // stay, and phone_find_targets drops the double targets they give.
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::chrono::milliseconds find_wait(std::optional<std::uint64_t> wait_ms) {
  if (!wait_ms) return std::chrono::milliseconds(1500);
  // Clamped before the conversion, so a huge unsigned value cannot overflow: 100 becomes 300 and
  // 60000 becomes 5000.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*wait_ms, 300, 5000));
}

nlohmann::ordered_json phone_find_pcs(app::App& app, const FindPcsArgs& args) {
  const auto ports = find_ports(args.ports);
  std::optional<std::uint32_t> near;
  // A text that is no IPv4 address leaves near empty, as if it had not been given.
  if (args.near) near = parse_ipv4(trim_unicode_white_space(*args.near));
  bool switched = false;
  try {
    phone_native_call(app, "discovery_switch", {{"on", true}});
    // Remembered so that only a switch that was turned on is turned off again after the search.
    switched = true;
  } catch (const Error&) {
    // A PC has no phone side to switch; the search goes on.
  }
  // A PhoneFinderNetwork held by the App takes the place of the default one.
  auto network = app.try_state<PhoneFinderNetwork>();
  if (!network) network = std::make_shared<PhoneFinderNetwork>();
  std::optional<std::uint32_t> own;
  if (near) own = network->route(*near);
  // The route towards the expected PC is preferred; the general route is the fallback.
  if (!own) own = network->route(ip(8, 8, 8, 8));
  const auto pcs = phone_find_pcs_probe(network->targets(ports, near), find_wait(args.wait_ms));
  if (switched) {
    // A failure to switch off must not lose the PCs already found.
    try {
      phone_native_call(app, "discovery_switch", {{"on", false}});
    } catch (const Error&) {
    }
  }
  nlohmann::ordered_json out;
  auto list = nlohmann::ordered_json::array();
  for (const auto& pc : pcs) list.push_back(found_pc_json(pc));
  out["pcs"] = std::move(list);
  // Null tells the caller that no route gave this device an address.
  out["phoneAddress"] = own ? nlohmann::ordered_json(ipv4_text(*own)) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace kr::phone
