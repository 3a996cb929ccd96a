/*
 * Listens on loopback from the constructor on, so address() can be used at once, while one
 * background thread accepts connections and reads them one after another. A connection is counted
 * when accepted, but its bytes are stored only when the sender closes it, so tests call
 * wait_closed() before received(). The mutex guards the stored bytes; the counter and the stop
 * flag are atomic.
 */
#pragma once
// A network printer for tests: a TCP listener on a loopback address that
// keeps what each connection sends. A stalled sink accepts but never reads,
// with small segments and buffers so that a sender soon has to wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/ports.h"

namespace kr::test {

class PrinterSink {
 public:
  // Port 0 lets the system choose a free port. The port argument is used for IPv4 only.
  explicit PrinterSink(bool ipv6 = false, bool stalled = false, std::uint16_t port = 0) : ipv6_(ipv6), stalled_(stalled) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen() so that accepted connections inherit the small sizes.
    if (stalled) {
      int seg = 536, buf = 4096;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &seg, sizeof seg);
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    }
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      // Reads back the port the system chose, which address() needs.
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    ::listen(fd_, 16);
    // Started last, since serve() uses the socket set up above.
    thread_ = std::thread([this] { serve(); });
  }
  ~PrinterSink() { close(); }

  // "127.0.0.1:P" or "[::1]:P".
  std::string address() const {
    return (ipv6_ ? std::string("[::1]:") : std::string("127.0.0.1:")) + std::to_string(port_);
  }
  int connections() const { return connections_.load(); }
  std::vector<std::string> received() {
    std::lock_guard l(m_);
    return received_;
  }
  // Waits until `n` connections have ended.
  bool wait_closed(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard l(m_);
        if (static_cast<int>(received_.size()) >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Stops listening; a stalled sink resets its connections.
  void close() {
    // The thread polls fd_, so it must be joined before the descriptor is closed. A second call
    // does nothing, which lets a test close early and the destructor close again.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  void serve() {
    std::vector<int> held;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit lets the loop notice stop_ when nobody connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      if (stalled_) {
        held.push_back(c);
        continue;
      }
      std::string data;
      char buf[65536];
      // Reads until the sender closes; stop_ is not looked at here, so close() waits for that too.
      for (;;) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      ::close(c);
      std::lock_guard l(m_);
      received_.push_back(std::move(data));
    }
    for (int c : held) {
      linger lg{1, 0};  // reset, as a printer switched off would
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      ::close(c);
    }
  }

  bool ipv6_, stalled_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex m_;
  std::vector<std::string> received_;
  std::thread thread_;
};

inline std::string closed_address() { return "127.0.0.1:" + std::to_string(closed_port()); }

}  // namespace kr::test
