#pragma once
// A stand-in for the reading service on 127.0.0.1: one request per
// connection, recorded as received, answered with the status and body set
// by the test, or not answered at all (hang) until the client goes away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kr::test {

class FakeScanService {
 public:
  struct Request {
    std::string head;  // request line and headers
    std::string body;
  };

  FakeScanService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeScanService() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  void answer(int status, std::string body) {
    std::lock_guard l(m_);
    status_ = status;
    body_ = std::move(body);
  }
  void hang(bool on) { hang_ = on; }
  std::vector<Request> requests() {
    std::lock_guard l(m_);
    return seen_;
  }
  // Waits until a request has been read completely (`n` in all).
  void wait_requests(std::size_t n) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return seen_.size() >= n; });
  }
  // Waits until a hung request's client closed the connection.
  void wait_client_closed() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return closed_ > 0; });
  }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      handle(c);
      ::close(c);
    }
  }
  void handle(int c) {
    std::string data;
    char buf[65536];
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    for (;;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        auto p = data.find("Content-Length: ");
        if (p != std::string::npos && p < head_end) want = std::stoul(data.substr(p + 16));
      }
      if (data.size() >= head_end + 4 + want) break;
    }
    Request r{data.substr(0, head_end), data.substr(head_end + 4)};
    {
      std::lock_guard l(m_);
      seen_.push_back(std::move(r));
    }
    cv_.notify_all();
    if (hang_) {
      // Sits on the request until the client goes away.
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      {
        std::lock_guard l(m_);
        ++closed_;
      }
      cv_.notify_all();
      return;
    }
    std::string status_text, body;
    {
      std::lock_guard l(m_);
      status_text = std::to_string(status_);
      body = body_;
    }
    std::string out = "HTTP/1.1 " + status_text + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hang_{false};
  std::mutex m_;
  std::condition_variable cv_;
  int status_ = 200;
  std::string body_ = "{}";
  std::vector<Request> seen_;
  int closed_ = 0;
  std::thread thread_;
};

}  // namespace kr::test
