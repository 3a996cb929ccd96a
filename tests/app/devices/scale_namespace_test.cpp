// The scale sweep and probe on a network of their own (tests/support/
// test_network.h: 10.231.0.1/24 and 10.231.0.7), so the PC's own networks are never
// swept and the probe's fixed UDP ports are free. Skipped where the system
// refuses namespaces.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/devices/scale_probe.h"
#include "db/error.h"
#include "tests/support/test_network.h"

namespace kr::test {
namespace {

using nlohmann::json;

// A scale at 10.231.0.7: answers any datagram on the probe's UDP ports, and
// accepts TCP on `tcp_port` when asked.
class FakeScale {
 public:
  // The sockets are bound here, before the thread starts, so a probe sent as soon as the
  // constructor returns waits in a socket's queue instead of being lost.
  explicit FakeScale(std::optional<std::uint16_t> tcp_port) {
    for (std::uint16_t port : {5001, 5002, 5003}) udp_.push_back(bound(SOCK_DGRAM, port));
    if (tcp_port) {
      tcp_ = bound(SOCK_STREAM, *tcp_port);
      ::listen(tcp_, 16);
    }
    thread_ = std::thread([this] {
      char buf[2048];
      while (!stop_) {
        std::vector<pollfd> fds;
        for (int fd : udp_) fds.push_back({fd, POLLIN, 0});
        if (tcp_ >= 0) fds.push_back({tcp_, POLLIN, 0});
        // The 20 ms limit bounds how long the destructor waits for the thread to notice stop_. A
        // timeout and a failed poll both just start another round.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (const auto& f : fds) {
          if (!(f.revents & POLLIN)) continue;
          if (f.fd == tcp_) {
            // The accepted connection is closed at once, since connecting is all the caller needs;
            // accepting keeps the backlog of 16 from filling during a sweep.
            const int c = ::accept(tcp_, nullptr, nullptr);
            if (c >= 0) ::close(c);
            continue;
          }
          sockaddr_in from{};
          // recvfrom reads this length and overwrites it, so it is set afresh for each datagram.
          socklen_t l = sizeof from;
          // The reply goes back to whichever address sent the datagram. An empty datagram gives 0
          // and is left unanswered.
          if (::recvfrom(f.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &l) > 0)
            ::sendto(f.fd, "ok", 2, 0, reinterpret_cast<sockaddr*>(&from), l);
        }
      }
    });
  }
  ~FakeScale() {
    // The order matters: the thread must have ended before its descriptors are closed, or it could
    // poll closed ones, or numbers already reused for something else.
    stop_ = true;
    thread_.join();
    for (int fd : udp_) ::close(fd);
    if (tcp_ >= 0) ::close(tcp_);
  }

 private:
  static int bound(int type, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "10.231.0.7", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  std::vector<int> udp_;
  // Stays at -1 when no TCP port was asked for; the loop and the destructor both test for that.
  int tcp_ = -1;
  // Written by the destroying thread while the worker reads it, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ScaleNetwork, TheSweepFindsTheScaleOnThePCsNetwork) {
  // The result leaves the lambda as text and is parsed again outside, where the expectations run.
  // An empty optional means that the network could not be set up, which skips the test instead of
  // failing it.
  const auto out = in_test_network([] {
    FakeScale scale(5002);
    return devices::scale_discover(5002).dump();
  });
  if (!out) GTEST_SKIP() << "this system does not allow network namespaces";
  const auto r = json::parse(*out);
  // The whole array is compared, so a second entry for the same scale would fail as surely as a
  // missing one.
  EXPECT_EQ(r["found"], json::parse(R"([{"ip":"10.231.0.7","port":5002,"sameNetwork":true,"via":"10.231.0.1"}])"));
  EXPECT_EQ(r["localAddresses"], json::array({"10.231.0.1"}));
  EXPECT_LT(r["durationMs"].get<int>(), 2500);
}

TEST(ScaleNetwork, AUdpOnlyScaleAnswersAndNamesAreResolvedWithoutLeaving) {
  const auto out = in_test_network([] {
    std::string lines;
    {
      // With no TCP listener at this address, the probe can only succeed through a UDP reply.
      FakeScale scale(std::nullopt);
      lines += devices::scale_probe("10.231.0.7", 5002, devices::Millis(2000)) + "\n";
    }
    try {
      // Names under .invalid are reserved never to resolve. If this one did, the "resolved" line
      // would make the last expectation fail.
      devices::scale_probe("nohost.invalid", 5002, devices::Millis(500));
      lines += "resolved\n";
    } catch (const Error& e) {
      lines += std::string(e.what()) + "\n";
    }
    return lines;
  });
  if (!out) GTEST_SKIP() << "this system does not allow network namespaces";
  const auto cut = out->find('\n');
  EXPECT_EQ(out->substr(0, cut), "10.231.0.7:5002 answered");
  // Only the start is compared, because the rest is the reason for the failure and its wording is
  // not fixed here.
  EXPECT_TRUE(out->substr(cut + 1).starts_with("nohost.invalid:5002 is not a usable address: ")) << *out;
}

}  // namespace
}  // namespace kr::test
