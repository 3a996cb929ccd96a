#include "app/devices/scale_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <limits>
#include <thread>

#include "db/error.h"

namespace kr::devices {

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits are cut into slices so that an abandoned check notices it soon.
constexpr int kSlice = 50;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

sockaddr_in ipv4_addr(std::uint32_t host_order, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(host_order);
  return a;
}

bool is_private(std::uint32_t ip) {
  const unsigned a = ip >> 24, b = (ip >> 16) & 0xFF;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

// Starts a non-blocking connect; -1 when it failed at once.
int start_connect(const sockaddr* sa, socklen_t len) {
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, sa, len) == 0 || errno == EINPROGRESS) return fd;
  ::close(fd);
  return -1;
}

bool connected(int fd, short revents) {
  if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return false;
  int err = 0;
  socklen_t l = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) == 0 && err == 0 && (revents & POLLOUT);
}

// Connects to each host with its own time limit, at most kSweepParallel at
// once; the answering hosts.
std::set<std::uint32_t> tcp_sweep(const std::vector<std::uint32_t>& hosts, std::uint16_t port, Millis timeout) {
  struct Attempt {
    Fd fd;
    std::uint32_t host;
    Clock::time_point deadline;
  };
  std::set<std::uint32_t> answered;
  std::vector<Attempt> open;
  std::size_t next = 0;
  while (next < hosts.size() || !open.empty()) {
    while (next < hosts.size() && open.size() < kSweepParallel) {
      const auto sa = ipv4_addr(hosts[next], port);
      const int fd = start_connect(reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
      if (fd >= 0) open.push_back({Fd(fd), hosts[next], Clock::now() + timeout});
      ++next;
    }
    if (open.empty()) break;
    std::vector<pollfd> fds;
    auto soonest = open.front().deadline;
    for (const auto& a : open) {
      fds.push_back({a.fd.fd, POLLOUT, 0});
      soonest = std::min(soonest, a.deadline);
    }
    const int r = ::poll(fds.data(), fds.size(), std::min(kSlice, remaining_ms(soonest)));
    if (r < 0 && errno != EINTR) break;
    const auto now = Clock::now();
    std::vector<Attempt> still;
    for (std::size_t i = 0; i < open.size(); ++i) {
      const short ev = r > 0 ? fds[i].revents : 0;
      if (ev != 0) {
        if (connected(open[i].fd.fd, ev)) answered.insert(open[i].host);
        continue;
      }
      if (now >= open[i].deadline) continue;
      still.push_back(std::move(open[i]));
    }
    open = std::move(still);
  }
  return answered;
}

std::vector<std::uint32_t> private_ipv4_addresses() {
  std::vector<std::uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (auto* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::uint32_t ScaleAddress::ipv4_host_order() const {
  return ntohl(reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr.s_addr);
}

std::string ipv4_text(std::uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
         "." + std::to_string(ip & 0xFF);
}

double scale_probe_days_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(since).count();
  return (seconds > 0 ? seconds : 0.0) / 86400.0 + 25569.0;
}

std::array<ScaleDatagram, 3> scale_probe_packets(double days) {
  std::array<ScaleDatagram, 3> out;
  out[0].port = 5002;
  out[0].bytes = {0xAA, 0x00, 0x00, 0x00, 0x00, 0x71, 0x03, 0x00, 0x00, 0x00, 0x00,
                  0x06, 0x24, 0x0F, 'A',  'C',  'L',  'A',  'S',  0xB7, 0xDD};
  out[1].port = 5001;
  out[1].bytes = {0x0E, 0x03, 0x00, 0xFF, 0x0F, 0x00, 'l', 'i', 'n', 'k', '6', '5'};
  out[1].bytes.resize(259, 0);
  out[2].port = 5003;
  auto& c = out[2].bytes;
  put_u64(c, 3);
  put_u32(c, 1);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &days, sizeof bits);
  put_u64(c, bits);
  put_u32(c, 1);
  for (char ch : std::string_view("ACLAS")) c.push_back(static_cast<std::uint8_t>(ch));
  for (std::uint8_t b : {0x01, 0x00, 0x00, 0x01}) c.push_back(b);
  c.resize(40, 0);
  return out;
}

ScaleAddress parse_scale_address(const std::string& host, std::uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    fail(where + " is not a usable address: " + (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
  }
  if (!res) fail(where + " resolved to nothing");
  ScaleAddress out;
  std::memcpy(&out.addr, res->ai_addr, res->ai_addrlen);
  out.len = res->ai_addrlen;
  ::freeaddrinfo(res);
  return out;
}

bool scale_tcp_check(const ScaleAddress& address, Millis timeout, const std::atomic<bool>* cancel) {
  Fd fd(start_connect(reinterpret_cast<const sockaddr*>(&address.addr), address.len));
  if (fd.fd < 0) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (cancel && cancel->load()) return false;
    const int left = remaining_ms(deadline);
    if (left == 0) return false;
    pollfd p{fd.fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, std::min(kSlice, left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r > 0) return connected(fd.fd, p.revents);
  }
}

std::set<std::uint32_t> scale_udp_probe(std::uint32_t bind_ip, const std::vector<std::uint32_t>& targets, Millis window,
                                        std::optional<std::uint32_t> stop_at, const std::atomic<bool>* cancel) {
  std::set<std::uint32_t> responders;
  // Never blocks on a send: datagrams to hosts that do not exist wait for
  // address resolution and would fill the buffer; those sends are dropped.
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.fd < 0) return responders;
  const auto local = ipv4_addr(bind_ip, 0);
  if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return responders;
  const int yes = 1;
  ::setsockopt(fd.fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  const auto packets = scale_probe_packets(scale_probe_days_now());
  const auto start = Clock::now();
  std::vector<std::uint8_t> buf(2048);
  for (int pass = 1; pass <= 2; ++pass) {
    for (const auto& p : packets) {
      for (const auto t : targets) {
        const auto to = ipv4_addr(t, p.port);
        ::sendto(fd.fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
    const auto deadline = start + window * pass / 2;
    for (;;) {
      if (cancel && cancel->load()) return responders;
      const int left = remaining_ms(deadline);
      if (left == 0) break;
      pollfd pf{fd.fd, POLLIN, 0};
      const int r = ::poll(&pf, 1, std::min(kSlice, left));
      if (r <= 0) continue;
      sockaddr_storage from{};
      socklen_t fl = sizeof from;
      const ssize_t n = ::recvfrom(fd.fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 0 || from.ss_family != AF_INET) continue;
      const auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr);
      responders.insert(ip);
      if (stop_at && *stop_at == ip) return responders;
    }
  }
  return responders;
}

bool scale_reach_check(const ScaleAddress& address, Millis timeout) {
  if (!address.ipv4()) return scale_tcp_check(address, timeout);
  // Both checks at once, in one wait: the connection attempt and the UDP
  // probe's socket. The first that says yes settles it; one that fails
  // drops out and the other goes on.
  const std::uint32_t ip = address.ipv4_host_order();
  const auto start = Clock::now();
  Fd tcp(start_connect(reinterpret_cast<const sockaddr*>(&address.addr), address.len));
  Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto any = ipv4_addr(0, 0);
  if (udp.fd >= 0 && ::bind(udp.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) udp = Fd();
  const auto packets = scale_probe_packets(scale_probe_days_now());
  auto send_pass = [&] {
    const int yes = 1;
    ::setsockopt(udp.fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    for (const auto& p : packets) {
      const auto to = ipv4_addr(ip, p.port);
      ::sendto(udp.fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  };
  int pass = 1;
  if (udp.fd >= 0) send_pass();
  const auto tcp_deadline = start + timeout;
  std::vector<std::uint8_t> buf(2048);
  while (tcp.fd >= 0 || udp.fd >= 0) {
    const auto udp_deadline = start + timeout * pass / 2;
    pollfd fds[2];
    nfds_t n = 0;
    int wait = std::numeric_limits<int>::max();
    if (tcp.fd >= 0) {
      fds[n++] = {tcp.fd, POLLOUT, 0};
      wait = std::min(wait, remaining_ms(tcp_deadline));
    }
    if (udp.fd >= 0) {
      fds[n++] = {udp.fd, POLLIN, 0};
      wait = std::min(wait, remaining_ms(udp_deadline));
    }
    const int r = ::poll(fds, n, wait);
    if (r < 0 && errno != EINTR) return false;
    for (nfds_t i = 0; r > 0 && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == tcp.fd) {
        if (connected(tcp.fd, fds[i].revents)) return true;
        tcp = Fd();
        continue;
      }
      sockaddr_storage from{};
      socklen_t fl = sizeof from;
      while (::recvfrom(udp.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl) >= 0) {
        if (from.ss_family == AF_INET && ntohl(reinterpret_cast<const sockaddr_in*>(&from)->sin_addr.s_addr) == ip)
          return true;
        fl = sizeof from;
      }
    }
    const auto now = Clock::now();
    if (tcp.fd >= 0 && now >= tcp_deadline) tcp = Fd();
    if (udp.fd >= 0 && now >= udp_deadline) {
      if (pass == 1) {
        pass = 2;
        send_pass();
      } else {
        udp = Fd();
      }
    }
  }
  return false;
}

std::vector<std::uint32_t> scale_networks_of(std::vector<std::uint32_t> addresses) {
  std::erase_if(addresses, [](std::uint32_t ip) { return !is_private(ip); });
  std::sort(addresses.begin(), addresses.end());
  std::vector<std::uint32_t> out;
  for (auto ip : addresses) {
    if (out.empty() || (out.back() >> 8) != (ip >> 8)) out.push_back(ip);
  }
  return out;
}

std::vector<std::uint32_t> scale_local_networks() { return scale_networks_of(private_ipv4_addresses()); }

nlohmann::ordered_json scale_discover_on(const std::vector<std::uint32_t>& locals, std::uint16_t port,
                                         Clock::time_point started) {
  std::vector<std::vector<std::uint32_t>> hosts(locals.size());
  std::vector<std::set<std::uint32_t>> udp_found(locals.size());
  std::vector<std::thread> udp;
  for (std::size_t i = 0; i < locals.size(); ++i) {
    const std::uint32_t net = locals[i] & 0xFFFFFF00u;
    for (std::uint32_t h = 1; h <= 254; ++h)
      if ((net | h) != locals[i]) hosts[i].push_back(net | h);
    std::vector<std::uint32_t> targets = hosts[i];
    targets.push_back(net | 255);
    targets.push_back(0xFFFFFFFFu);
    udp.emplace_back([&, i, targets = std::move(targets)] {
      udp_found[i] = scale_udp_probe(locals[i], targets, kSweepTimeout, std::nullopt);
    });
  }
  // One sweeper for every network: the bound on open connections holds for
  // the PC as a whole.
  std::vector<std::uint32_t> all_hosts;
  for (const auto& h : hosts) all_hosts.insert(all_hosts.end(), h.begin(), h.end());
  const auto tcp_found = tcp_sweep(all_hosts, port, kSweepTimeout);
  for (auto& t : udp) t.join();

  std::map<std::uint32_t, std::uint32_t> found;  // address -> via
  for (std::size_t i = 0; i < locals.size(); ++i)
    for (auto ip : udp_found[i]) found.emplace(ip, locals[i]);
  for (std::size_t i = 0; i < locals.size(); ++i)
    for (auto ip : hosts[i])
      if (tcp_found.contains(ip)) found.emplace(ip, locals[i]);

  auto list = nlohmann::ordered_json::array();
  for (const auto& [ip, via] : found) {
    if (std::find(locals.begin(), locals.end(), ip) != locals.end()) continue;
    const bool same = std::any_of(locals.begin(), locals.end(), [&](std::uint32_t l) { return (l >> 8) == (ip >> 8); });
    nlohmann::ordered_json s;
    s["ip"] = ipv4_text(ip);
    s["port"] = port;
    s["sameNetwork"] = same;
    s["via"] = ipv4_text(via);
    list.push_back(std::move(s));
  }
  auto addresses = nlohmann::ordered_json::array();
  for (auto l : locals) addresses.push_back(ipv4_text(l));
  nlohmann::ordered_json out;
  out["found"] = std::move(list);
  out["localAddresses"] = std::move(addresses);
  out["durationMs"] = static_cast<std::uint64_t>(std::chrono::duration_cast<Millis>(Clock::now() - started).count());
  return out;
}

nlohmann::ordered_json scale_discover(std::uint16_t port) {
  const auto started = Clock::now();
  return scale_discover_on(scale_local_networks(), port, started);
}

std::string scale_probe(const std::string& ip, std::uint16_t port, Millis timeout) {
  const auto address = parse_scale_address(ip, port);
  const std::string where = ip + ":" + std::to_string(port);
  if (!scale_reach_check(address, timeout)) fail(where + " did not answer");
  return where + " answered";
}

}  // namespace kr::devices
