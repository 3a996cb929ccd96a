#pragma once
// What the LAN benches measure a route against: a bare Beast handler that
// answers the same bytes with no layers, no pool and no database, and the
// keep-alive clients that hammer one or the other.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kr::bench {

namespace lan_bare_detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A bare Beast handler on as many threads as the LAN server reads and writes
// its connections with (its io_threads): the same reply bytes, and when given
// a piece of work, that work run for every request. The server's own limit
// is what its I/O threads can carry: a handler given a thread per connection
// would measure every core of the machine against two.
class BareServer {
 public:
  explicit BareServer(std::string body, std::function<void()> work = {}, unsigned threads = 2)
      : body_(std::move(body)), work_(std::move(work)) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    accept_next();
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~BareServer() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    Session(BareServer& server, tcp::socket s) : server(server), socket(std::move(s)) {}
    void read() {
      req = {};
      http::async_read(socket, buf, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        if (self->server.work_) self->server.work_();
        self->res = {http::status::ok, 11};
        self->res.set(http::field::content_type, "application/json");
        self->res.set("access-control-allow-origin", "*");
        self->res.body() = self->server.body_;
        self->res.prepare_payload();
        http::async_write(self->socket, self->res, [self](beast::error_code ec, std::size_t) {
          if (!ec) self->read();
        });
      });
    }
    BareServer& server;
    tcp::socket socket;
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::response<http::string_body> res;
  };
  void accept_next() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      std::make_shared<Session>(*this, std::move(s))->read();
      accept_next();
    });
  }
  std::string body_;
  std::function<void()> work_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::vector<std::thread> threads_;
};

struct Request {
  http::verb verb = http::verb::get;
  std::string target;
  std::string body;
};

// The request a client sends for `r`, with the bearer token.
inline http::request<http::string_body> to_http(Request r, const std::string& token) {
  http::request<http::string_body> req{r.verb, r.target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::authorization, "Bearer " + token);
  if (r.verb != http::verb::get) {
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(r.body);
    req.prepare_payload();
  }
  return req;
}

// `connections` keep-alive clients sending `make` for `seconds`; requests/s.
inline double load(std::uint16_t port, int connections, double seconds, const std::string& token,
            const std::function<Request(int, long)>& make) {
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      asio::io_context ioc;
      tcp::socket s(ioc);
      s.connect({asio::ip::make_address("127.0.0.1"), port});
      beast::flat_buffer buf;
      for (long i = 0; !stop; ++i) {
        const auto req = to_http(make(c, i), token);
        http::write(s, req);
        http::response_parser<http::string_body> parser;
        parser.body_limit(1u << 30);
        http::read(s, buf, parser);
        const auto res = parser.release();
        if (res.result_int() != 200) {
          std::fprintf(stderr, "unexpected %u: %s\n", res.result_int(), res.body().c_str());
          std::exit(1);
        }
        done.fetch_add(1);
      }
    });
  }
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long count = done.load();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  stop = true;
  for (auto& t : clients) t.join();
  return static_cast<double>(count) / elapsed;
}

// Keep-alive clients held open on several servers at once, the clients of
// one server only sending at a time. The windows of a comparison then follow
// one another with no thread started and no connection made between them,
// so they can be short and many, taken in turns: a swing of the machine's
// load lasting a second falls on both sides of a ratio instead of deciding
// one window of a second each.
class TurnLoad {
 public:
  struct Target {
    std::uint16_t port = 0;
    std::string token;
    std::function<Request(int, long)> make;
  };

  TurnLoad(std::vector<Target> targets, int connections) : targets_(std::move(targets)), sides_(targets_.size()) {
    for (std::size_t k = 0; k < targets_.size(); ++k)
      for (int c = 0; c < connections; ++c) clients_.emplace_back([this, k, c] { client(k, c); });
    // Every client connected before the first window opens.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return connected_ == clients_.size(); });
  }
  ~TurnLoad() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    for (auto& t : clients_) t.join();
  }
  TurnLoad(const TurnLoad&) = delete;
  TurnLoad& operator=(const TurnLoad&) = delete;

  // The requests/s that target `k`'s clients complete in `seconds`, the
  // others idle; it returns once every one of them is idle again, so that
  // no two windows overlap.
  double window(std::size_t k, double seconds) {
    auto& side = sides_[k];
    side.done = 0;
    {
      std::lock_guard lock(mutex_);
      active_ = static_cast<int>(k);
    }
    changed_.notify_all();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long count = side.done.load();
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::unique_lock lock(mutex_);
    active_ = -1;
    changed_.wait(lock, [&] { return side.sending == 0; });
    return static_cast<double>(count) / elapsed;
  }

 private:
  struct Side {
    std::atomic<long> done{0};
    int sending = 0;  // under mutex_
  };

  void client(std::size_t k, int c) {
    const auto& target = targets_[k];
    auto& side = sides_[k];
    asio::io_context ioc;
    std::optional<tcp::socket> s;
    beast::flat_buffer buf;
    const auto connect = [&] {
      s.emplace(ioc);
      s->connect({asio::ip::make_address("127.0.0.1"), target.port});
      buf.clear();
    };
    const auto exchange = [&](const http::request<http::string_body>& req, beast::error_code& ec) {
      http::response_parser<http::string_body> parser;
      parser.body_limit(1u << 30);
      http::write(*s, req, ec);
      if (!ec) http::read(*s, buf, parser, ec);
      return parser.release();
    };
    connect();
    {
      std::lock_guard lock(mutex_);
      ++connected_;
    }
    changed_.notify_all();
    long i = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || active_ == static_cast<int>(k); });
        if (quit_) return;
        ++side.sending;
      }
      while (active_.load() == static_cast<int>(k)) {
        const auto req = to_http(target.make(c, i++), target.token);
        beast::error_code ec;
        auto res = exchange(req, ec);
        if (ec) {
          // A connection the server closed while it sat idle between two
          // windows: this request again on a new one.
          connect();
          res = exchange(req, ec);
          if (ec) {
            std::fprintf(stderr, "request failed: %s\n", ec.message().c_str());
            std::exit(1);
          }
        }
        if (res.result_int() != 200) {
          std::fprintf(stderr, "unexpected %u: %s\n", res.result_int(), res.body().c_str());
          std::exit(1);
        }
        side.done.fetch_add(1);
      }
      {
        std::lock_guard lock(mutex_);
        --side.sending;
      }
      changed_.notify_all();
    }
  }

  std::vector<Target> targets_;
  std::vector<Side> sides_;
  std::vector<std::thread> clients_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> active_{-1};
  std::size_t connected_ = 0;  // under mutex_
  bool quit_ = false;          // under mutex_
};

// One reply body of the server.
inline std::string fetch(std::uint16_t port, const std::string& target, const std::string& token) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::authorization, "Bearer " + token);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return res.body();
}

}  // namespace lan_bare_detail

using lan_bare_detail::BareServer;
using lan_bare_detail::fetch;
using lan_bare_detail::load;
using lan_bare_detail::Request;
using lan_bare_detail::TurnLoad;

}  // namespace kr::bench
