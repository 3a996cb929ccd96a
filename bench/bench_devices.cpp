// What a manager waits for when setting up devices:
//  - serial_device_diagnose of a scale profile through the dispatcher, on a
//    pseudo-terminal pair whose other end answers like a scale, against a
//    bare open-configure-write-read-close on the same pair plus one bare
//    SQLite UPDATE of the profile's row with the current time (as the test
//    records it: a constant would let SQLite write nothing). Target: R >= 0.5.
//  - scale_probe of a TCP listener on the loopback through the dispatcher,
//    against a bare connect-close. Target: P >= 0.1.
// The last line: "devices: diagnose/bare R; probe/bare P" (rates).
//
// KR_BENCH_QUICK=1 runs fewer rounds (well under 20 s).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/devices/serial_ports.h"
#include "bench/bench_till.h"
#include "db/util/ids.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

template <class F>
double time_ns(int calls, F&& fn) {
  const auto start = Clock::now();
  for (int c = 0; c < calls; ++c) fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Paired {
  double measured_ns, baseline_ns, rate_ratio;
};

// The two in alternating rounds, so that a busy machine weighs on both
// alike; the ratio is the median of the rounds' own ratios.
template <class F, class G>
Paired paired(int rounds, int calls, F&& measured, G&& baseline) {
  std::vector<double> m, b, ratio;
  for (int r = 0; r < rounds; ++r) {
    b.push_back(time_ns(calls, baseline));
    m.push_back(time_ns(calls, measured));
    ratio.push_back(b.back() / m.back());
  }
  return {median(m), median(b), median(ratio)};
}

// The scale's end of the pair: answers every weight request.
struct ScriptedScale {
  int master = -1, slave = -1;
  std::string path;
  std::atomic<bool> stop{false};
  std::thread thread;
  ScriptedScale() {
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) std::exit(1);
    path = name;
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    thread = std::thread([this] {
      char buf[64];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (::read(master, buf, sizeof buf) > 0) (void)!::write(master, "ST,GS,+  1.234kg\r\n", 18);
      }
    });
  }
  ~ScriptedScale() {
    stop = true;
    thread.join();
    ::close(slave);
    ::close(master);
  }
};

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    port = ntohs(a.sin_port);
    ::listen(fd, 512);
    thread = std::thread([this] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
      }
    });
  }
  ~Listener() {
    stop = true;
    thread.join();
    ::close(fd);
  }
};

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 5 : 11;
  const int calls = quick ? 30 : 150;
  kr::bench::SignedInTill till("kr-bench-devices-", "bench-devices-pc");
  ScriptedScale scale;

  const auto id = json::parse(till.run(
      "serial_device_profile_save",
      {{"profile", {{"name", "Balance"}, {"deviceType", "scale"}, {"port", scale.path}, {"protocol", "cas-scale"}}}}))["id"]
                      .get<std::string>();
  const auto diagnose = [&] {
    const auto r = till.run("serial_device_diagnose", {{"id", id}});
    if (r.find("\"ok\":true") == std::string::npos) {
      std::fprintf(stderr, "diagnose: %s\n", r.c_str());
      std::exit(1);
    }
  };
  auto ports = kr::devices::linux_serial_ports();
  kr::devices::SerialLineSettings settings;
  settings.port = scale.path;
  kr::bench::Stmt update(till.raw, "UPDATE serial_device_profiles SET last_success_at=?1,last_error=NULL WHERE id=?2");
  const auto bare = [&] {
    {
      auto link = ports->open(settings);
      link->write_all("W\r\n");
      (void)link->read_once(512);
    }
    update.text(1, kr::now_timestamp_text()).text(2, id).step();
  };
  const auto d = paired(rounds, calls, diagnose, bare);

  Listener listener;
  const json probe_args = {{"ip", "127.0.0.1"}, {"port", listener.port}};
  const auto probe = [&] { (void)till.run("scale_probe", probe_args); };
  const auto connect_close = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(listener.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
    ::close(fd);
  };
  const auto p = paired(rounds, calls, probe, connect_close);

  std::printf("diagnose %.1f us, bare exchange + update %.1f us\n", d.measured_ns / 1000, d.baseline_ns / 1000);
  std::printf("probe %.1f us, bare connect-close %.1f us\n", p.measured_ns / 1000, p.baseline_ns / 1000);
  std::printf("devices: diagnose/bare %.2f; probe/bare %.2f\n", d.rate_ratio, p.rate_ratio);
  const bool ok = d.rate_ratio >= 0.5 && p.rate_ratio >= 0.1;
  if (!ok) std::printf("devices: a target missed (diagnose >= 0.5, probe >= 0.1)\n");
  return ok ? 0 : 1;
}
