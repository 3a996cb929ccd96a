#include "app/bridge/bridge_server.h"
#include "app/tills/till_label.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "app/bridge/bridge_access.h"
#include "app/server/connection_limits.h"
#include "app/command/reply.h"
#include "db/error.h"

namespace kr::app::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kBodyLimit = std::size_t{64} << 20;  // exports travel as JSON byte lists
// A request line and headers the front end sends fit in a few hundred bytes;
// the limits only stop a caller from filling memory before it is checked.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTargetLimit = 8 * 1024;
// Open connections (event streams included): a page holds a handful, the
// browser tests a few dozen.
constexpr int kMaxConnections = 256;
// Connections that have not shown the secret yet: at most this many in all
// and from one address, and each has shown it by the options'
// first_request_within or is closed. A new connection takes the place of
// the oldest of them when full (see ConnectionLimits), so that idle sockets,
// even from the page's own address, leave room for the page.
constexpr int kMaxUnproven = 128;
constexpr int kMaxUnprovenPerAddress = 32;
// Out of descriptors, accepting again at once would fail at once, forever:
// wait this long before the next try.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr auto kIoTimeout = std::chrono::seconds(60);
constexpr auto kPingEvery = std::chrono::seconds(15);
constexpr std::size_t kMaxQueuedEvents = 4096;  // a reader this far behind is dropped; EventSource reconnects
constexpr std::string_view kInvokePrefix = "/__kr/invoke/";
constexpr std::string_view kEventsPath = "/__kr/events";

using Response = http::response<http::string_body>;

// A call names one of this PC's windows: "main" or a till window; the label
// decides which register the call works on.
bool valid_window_label(std::string_view label) { return tills::is_window_label(label); }

std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
  }
  return std::nullopt;
}

// One SSE chunk: the event's name and its payload, a "data:" line per line.
std::string sse_chunk(const std::string& event, const std::string& payload) {
  std::string name = event;
  for (char& c : name)
    if (c == '\r' || c == '\n') c = ' ';
  std::string out = "event: " + name + "\n";
  std::size_t start = 0;
  while (true) {
    auto nl = payload.find('\n', start);
    std::string_view line(payload.data() + start, (nl == std::string::npos ? payload.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "data: ";
    out += line;
    out += '\n';
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  out += '\n';
  return out;
}

class SseStream;

// One open connection in the count, counted out once: when its holders let
// go, or at once when a newer connection takes its place (its closing is
// only posted then, and must not keep the room meanwhile).
class CountedConnection {
 public:
  explicit CountedConnection(std::shared_ptr<std::atomic<int>> counter) : counter_(std::move(counter)) {
    counter_->fetch_add(1);
  }
  ~CountedConnection() { count_out(); }
  void count_out() {
    if (!out_.exchange(true)) counter_->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<int>> counter_;
  std::atomic<bool> out_{false};
};

}  // namespace

struct BridgeServer::State {
  State(Dispatcher& d, EventBus& e, BridgeOptions o) : dispatcher(d), events(e), options(std::move(o)) {}

  Dispatcher& dispatcher;
  EventBus& events;
  BridgeOptions options;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::optional<AccessPolicy> policy;
  std::uint16_t port = 0;
  std::vector<std::thread> threads;
  EventBus::SubscriptionId subscription = 0;

  std::mutex streams_mutex;
  std::vector<std::weak_ptr<SseStream>> streams;
  // Open event streams; shared so that a stream outliving the server can
  // still count itself out.
  struct StreamCounter {
    std::atomic<int> open{0};
    std::function<void(int)> notify;
    void change(int delta) {
      const int now = open.fetch_add(delta) + delta;
      if (notify) notify(now);
    }
  };
  std::shared_ptr<StreamCounter> stream_counter = std::make_shared<StreamCounter>();

  // Open connections; each holds a token that counts it out when released.
  std::shared_ptr<std::atomic<int>> open_connections = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<server::ConnectionLimits> unproven =
      server::ConnectionLimits::make(kMaxUnproven, kMaxUnprovenPerAddress);
  bool refusing_logged = false;
  bool accept_failing_logged = false;
  asio::steady_timer accept_pause{ioc};

  std::mutex calls_mutex;
  std::condition_variable calls_done;
  int calls_in_flight = 0;

  void accept_next();
  void add_stream(const std::shared_ptr<SseStream>& s);
  void broadcast(const std::string& event, const std::string& payload);
  void call_started() {
    std::lock_guard lock(calls_mutex);
    ++calls_in_flight;
  }
  void call_ended() {
    std::lock_guard lock(calls_mutex);
    if (--calls_in_flight == 0) calls_done.notify_all();
  }
};

namespace {

class SseStream : public std::enable_shared_from_this<SseStream> {
 public:
  explicit SseStream(beast::tcp_stream stream) : stream_(std::move(stream)), ping_(stream_.get_executor()) {}

  // Released with the stream: counts it out of the open streams.
  std::shared_ptr<void> count_token;
  // Released with the stream: counts it out of the open connections.
  std::shared_ptr<CountedConnection> connection_token;

  void start() {
    stream_.expires_never();
    push(std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n: connected\n\n"));
    watch_for_close();
    schedule_ping();
  }

  // Called on the stream's executor.
  void push(std::shared_ptr<const std::string> chunk) {
    if (closed_) return;
    if (queue_.size() >= kMaxQueuedEvents) return close();
    queue_.push_back(std::move(chunk));
    if (!writing_) write_next();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    ping_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  void write_next() {
    writing_ = true;
    asio::async_write(stream_, asio::buffer(*queue_.front()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->queue_.pop_front();
                        if (ec) return self->close();
                        if (self->queue_.empty()) {
                          self->writing_ = false;
                        } else {
                          self->write_next();
                        }
                      });
  }

  // The client sends nothing more; a read ends when it goes away.
  void watch_for_close() {
    stream_.async_read_some(asio::buffer(probe_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watch_for_close();
    });
  }

  void schedule_ping() {
    ping_.expires_after(kPingEvery);
    ping_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      static const auto ping = std::make_shared<const std::string>(": ping\n\n");
      self->push(ping);
      self->schedule_ping();
    });
  }

  beast::tcp_stream stream_;
  asio::steady_timer ping_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  bool writing_ = false;
  bool closed_ = false;
  char probe_[256];
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, BridgeServer::State& st, std::shared_ptr<CountedConnection> connection_token,
              std::shared_ptr<server::LimitSlot> unproven_token, std::chrono::steady_clock::time_point first_by)
      : stream_(std::move(socket)),
        st_(st),
        connection_token_(std::move(connection_token)),
        unproven_token_(std::move(unproven_token)),
        first_by_(first_by) {}

  void start() {
    std::weak_ptr<HttpSession> weak = shared_from_this();
    unproven_token_->on_drop([weak, count = connection_token_, exec = stream_.get_executor()] {
      count->count_out();
      asio::post(exec, [weak] {
        if (auto self = weak.lock()) self->close();
      });
    });
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  // The head first: who is calling is decided on the request line and the
  // headers, before one byte of a body is read or kept.
  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    if (unproven_token_) stream_.expires_at(first_by_);
    else stream_.expires_after(kIoTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      // The start line is taken apart only once it is whole: no target yet
      // means the line itself was too long.
      const bool line = parser_->get().target().empty();
      return send(reply(line ? http::status::uri_too_long : http::status::request_header_fields_too_large, 11),
                  /*keep_alive=*/false);
    }
    if (ec) return close();
    const auto& req = parser_->get();
    // Without its body read, a refused request leaves the connection
    // unusable: it is closed after the answer.
    const bool keep_alive = req.keep_alive() && parser_->is_done();
    if (req.target().size() > kTargetLimit) return send(reply(http::status::uri_too_long, req.version()), false);
    auto refusal = admit(req);
    if (secret_shown_) unproven_token_.reset();
    // A caller that did not show the secret gets its answer and nothing
    // more: the connection is not kept for a next try.
    if (refusal) return send(std::move(*refusal), keep_alive && secret_shown_);
    if (parser_->is_done()) return handle(parser_->release());
    if (auto it = req.find(http::field::expect); it != req.end() && beast::iequals(it->value(), "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->read_body();
      });
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(kIoTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      Response res{http::status::payload_too_large, 11};
      return send(std::move(res), /*keep_alive=*/false);
    }
    if (ec) return close();
    handle(parser_->release());
  }

  Response reply(http::status status, unsigned version) {
    Response res{status, version};
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    return res;
  }

  // Decides on the head alone whether the request goes further: nothing when
  // it does, else the answer (a refusal, or the redirect that takes the
  // secret out of the address).
  std::optional<Response> admit(const http::request<http::string_body>& req) {
    const unsigned version = req.version();
    std::string_view target = req.target();
    auto qmark = target.find('?');
    std::string_view path = target.substr(0, qmark);
    std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);

    // 1. Our own address only: a page of another site (or a name that was
    //    rebound to 127.0.0.1) gets nothing. Two Host or Origin headers are
    //    refused: which one a proxy or a check reads is anyone's guess.
    if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
      return reply(http::status::bad_request, version);
    }
    std::optional<std::string_view> origin;
    if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    if (!st_.policy->own_address(req[http::field::host], origin)) {
      return reply(http::status::forbidden, version);
    }

    // 2. The secret, in one of its three forms. A page address carrying the
    //    secret counts even beside a cookie: the cookie may be left from an
    //    earlier launch on the same port, with an older secret.
    bool shown = false;
    bool query_matches = false;
    const bool secret_in_address =
        req.method() == http::verb::get && query_value(query, "kr_secret").has_value();
    if (auto it = req.find(http::field::authorization); it != req.end()) {
      auto token = bearer_token(it->value());
      shown = token && st_.policy->secret_matches(*token);
    } else {
      if (auto c = req.find(http::field::cookie);
          c != req.end() && cookie_value(c->value(), st_.policy->cookie_name())) {
        shown = st_.policy->secret_matches(*cookie_value(c->value(), st_.policy->cookie_name()));
      }
      if (secret_in_address) {
        auto decoded = percent_decode(*query_value(query, "kr_secret"));
        query_matches = decoded && st_.policy->secret_matches(*decoded);
        shown = shown || query_matches;
      }
    }
    secret_shown_ = shown;
    if (!shown) {
      auto res = reply(http::status::unauthorized, version);
      res.set(http::field::www_authenticate, "Bearer");
      return res;
    }

    // 3. Opened with the secret in the address: keep it in the cookie and
    //    take it out of the address bar (also when the cookie already held
    //    it), keeping the rest of the address ("?window=till-2",
    //    "?desktop=1") for the page.
    if (secret_in_address) {
      auto res = reply(http::status::see_other, version);
      bool plain_path = !path.empty() && path[0] == '/' && !path.starts_with("//");
      std::string location = plain_path ? std::string(path) : std::string("/");
      if (const std::string rest = query_without(query, "kr_secret"); !rest.empty()) location += "?" + rest;
      res.set(http::field::location, location);
      if (query_matches) res.set(http::field::set_cookie, st_.policy->set_cookie_header());
      return res;
    }
    return std::nullopt;
  }

  // An admitted request, body and all.
  void handle(http::request<http::string_body> req) {
    const unsigned version = req.version();
    const bool keep_alive = req.keep_alive();
    std::string_view target = req.target();
    std::string_view path = target.substr(0, target.find('?'));

    if (path.starts_with(kInvokePrefix)) return invoke(std::move(req), path.substr(kInvokePrefix.size()));
    if (path == kEventsPath) {
      if (req.method() != http::verb::get) return send(reply(http::status::method_not_allowed, version), keep_alive);
      return open_events();
    }
    if (req.method() != http::verb::get) return send(reply(http::status::method_not_allowed, version), keep_alive);
    serve_asset(path, version, keep_alive);
  }

  // A command under way for this connection. The dispatcher may let go of
  // its answer on one of its own threads after the answer went out, and
  // letting go of the connection closes its socket in this server's loop:
  // the call counts as ended only once the connection is let go, so that the
  // server, which waits for its calls before it stops its loop, never frees
  // the loop under a connection still held.
  struct CallInFlight {
    CallInFlight(std::shared_ptr<HttpSession> s, BridgeServer::State& st) : session(std::move(s)), state(st) {
      state.call_started();
    }
    ~CallInFlight() {
      session.reset();
      state.call_ended();
    }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;
    std::shared_ptr<HttpSession> session;
    BridgeServer::State& state;
  };

  void invoke(http::request<http::string_body> req, std::string_view raw_name) {
    const unsigned version = req.version();
    const bool keep_alive = req.keep_alive();
    if (req.method() != http::verb::post) return send(reply(http::status::method_not_allowed, version), keep_alive);
    auto name = percent_decode(raw_name);
    std::string window = "main";
    if (auto it = req.find("X-KR-Window"); it != req.end()) window = std::string(it->value());
    if (!name || !valid_window_label(window)) {
      auto res = reply(http::status::bad_request, version);
      res.set(http::field::content_type, "application/json");
      res.body() = error_json(!name ? "invalid command name in the address" : "invalid window label");
      return send(std::move(res), keep_alive);
    }

    bool bytes = false;
    if (auto it = req.find(http::field::content_type); it != req.end()) {
      bytes = it->value().starts_with("application/octet-stream");
    }
    std::string command = *name;
    auto call = std::make_shared<CallInFlight>(shared_from_this(), st_);
    auto done = [call, command, version, keep_alive](InvokeReply r) {
      const std::shared_ptr<HttpSession>& self = call->session;
      auto status = r.ok ? http::status::ok
                         : (self->st_.dispatcher.table().find(command) ? http::status::bad_request
                                                                      : http::status::not_found);
      asio::post(self->stream_.get_executor(), [self, status, version, keep_alive, r = std::move(r)]() mutable {
        auto res = self->reply(status, version);
        res.set(http::field::content_type, "application/json");
        res.body() = r.ok ? std::move(r.body) : error_json(r.body);
        self->send(std::move(res), keep_alive);
      });
    };
    if (bytes) {
      st_.dispatcher.invoke_bytes(std::move(*name), std::move(req.body()), std::move(window), std::move(done));
    } else {
      st_.dispatcher.invoke(InvokeRequest{std::move(*name), std::move(req.body()), std::move(window)}, std::move(done));
    }
  }

  void open_events() {
    auto sse = std::make_shared<SseStream>(std::move(stream_));
    sse->connection_token = connection_token_;
    auto counter = st_.stream_counter;
    counter->change(+1);
    sse->count_token = std::shared_ptr<void>(nullptr, [counter](void*) { counter->change(-1); });
    st_.add_stream(sse);
    sse->start();
  }

  void serve_asset(std::string_view path, unsigned version, bool keep_alive) {
    auto res = reply(http::status::not_found, version);
    if (st_.options.assets) {
      try {
        ServedAsset asset = st_.options.assets(path);
        res.result(http::status::ok);
        res.set(http::field::content_type, asset.mime);
        res.body() = std::move(asset.bytes);
      } catch (const Error&) {
        // not one of the front end's files: 404 without detail
      }
    }
    send(std::move(res), keep_alive);
  }

  void send(Response res, bool keep_alive) {
    res.keep_alive(keep_alive);
    res.prepare_payload();
    auto sp = std::make_shared<Response>(std::move(res));
    stream_.expires_after(kIoTimeout);
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      if (ec || !sp->keep_alive()) return self->close();
      self->read();
    });
  }

  // Ends the answer; what the caller still sends (the body of a refused
  // upload) is read and dropped for a moment, a bounded amount, because
  // closing on unread bytes resets the connection and the caller could lose
  // the answer it has not read yet.
  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    drain_left_ = kDrainLimit;
    drain_buffer_ = std::make_unique<char[]>(kDrainChunk);
    stream_.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_.get(), kDrainChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec || n >= self->drain_left_) return;  // the session ends: the socket closes
                              self->drain_left_ -= n;
                              self->drain();
                            });
  }

  static constexpr std::size_t kDrainChunk = 16 * 1024;
  static constexpr std::size_t kDrainLimit = 1024 * 1024;
  static constexpr auto kDrainTime = std::chrono::seconds(1);

  beast::tcp_stream stream_;
  BridgeServer::State& st_;
  std::size_t drain_left_ = 0;
  std::unique_ptr<char[]> drain_buffer_;
  std::shared_ptr<CountedConnection> connection_token_;
  // Held until a request shows the secret.
  std::shared_ptr<server::LimitSlot> unproven_token_;
  std::chrono::steady_clock::time_point first_by_;
  bool secret_shown_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

namespace {

// Failures that say the process or the system has no room for one more
// socket: trying again at once would spin.
bool out_of_room(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == beast::error_code(ENFILE, boost::system::system_category());
}

}  // namespace

void BridgeServer::State::accept_next() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (out_of_room(ec)) {
      if (!accept_failing_logged) {
        accept_failing_logged = true;
        std::fprintf(stderr, "[bridge] cannot accept a connection (%s); trying again shortly\n", ec.message().c_str());
      }
      accept_pause.expires_after(kAcceptBackoff);
      accept_pause.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && acceptor.is_open()) accept_next();
      });
      return;
    }
    if (!ec) {
      accept_failing_logged = false;
      if (open_connections->load() >= kMaxConnections) {
        // Full: this caller is turned away at once rather than left waiting.
        if (!refusing_logged) {
          refusing_logged = true;
          std::fprintf(stderr, "[bridge] %d connections are open; refusing more until some close\n", kMaxConnections);
        }
        socket.close(ec);
      } else {
        refusing_logged = false;
        const auto first_by = std::chrono::steady_clock::now() + options.first_request_within;
        beast::error_code pe;
        const auto peer = socket.remote_endpoint(pe);
        auto unproven_token = pe ? nullptr : unproven->admit(server::connection_address_key(peer.address()));
        if (!unproven_token) {
          socket.close(ec);
        } else {
          socket.set_option(tcp::no_delay(true), ec);
          auto token = std::make_shared<CountedConnection>(open_connections);
          std::make_shared<HttpSession>(std::move(socket), *this, std::move(token), std::move(unproven_token), first_by)
              ->start();
        }
      }
    }
    accept_next();
  });
}

void BridgeServer::State::add_stream(const std::shared_ptr<SseStream>& s) {
  std::lock_guard lock(streams_mutex);
  std::erase_if(streams, [](const auto& w) { return w.expired(); });
  streams.push_back(s);
}

void BridgeServer::State::broadcast(const std::string& event, const std::string& payload) {
  auto chunk = std::make_shared<const std::string>(sse_chunk(event, payload));
  std::lock_guard lock(streams_mutex);
  for (const auto& w : streams) {
    if (auto s = w.lock()) asio::post(s->executor(), [s, chunk] { s->push(chunk); });
  }
}

BridgeServer::BridgeServer(Dispatcher& dispatcher, EventBus& events, BridgeOptions options)
    : state_(std::make_shared<State>(dispatcher, events, std::move(options))) {
  auto& st = *state_;
  BindAddress bind = parse_bind_address(st.options.address);
  if (st.options.secret.empty()) throw Error("the bridge needs a secret");

  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address(bind.ip), bind.port);
  st.acceptor.open(endpoint.protocol(), ec);
  if (!ec) st.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) st.acceptor.bind(endpoint, ec);
  if (!ec) st.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw Error(fmt::format("cannot listen on {}: {}", st.options.address, ec.message()));
  st.port = st.acceptor.local_endpoint().port();
  st.policy.emplace(bind.ip, st.port, st.options.secret);
  st.stream_counter->notify = st.options.on_stream_count;

  std::weak_ptr<State> weak = state_;
  st.subscription = events.subscribe([weak](const std::string& event, const std::string& payload) {
    if (auto s = weak.lock()) s->broadcast(event, payload);
  });

  st.accept_next();
  unsigned n = std::max(1u, st.options.io_threads);
  for (unsigned i = 0; i < n; ++i) st.threads.emplace_back([&st] { st.ioc.run(); });
}

BridgeServer::~BridgeServer() {
  auto& st = *state_;
  st.events.unsubscribe(st.subscription);
  asio::post(st.ioc, [&st] {
    beast::error_code ec;
    st.acceptor.close(ec);
    st.accept_pause.cancel();
  });
  {
    // A call under way answers through this server's threads, and holds
    // its connection until it ends.
    std::unique_lock lock(st.calls_mutex);
    st.calls_done.wait(lock, [&] { return st.calls_in_flight == 0; });
  }
  {
    std::lock_guard lock(st.streams_mutex);
    for (const auto& w : st.streams)
      if (auto s = w.lock()) asio::post(s->executor(), [s] { s->close(); });
    st.streams.clear();
  }
  st.ioc.stop();
  for (auto& t : st.threads) t.join();
}

std::uint16_t BridgeServer::port() const { return state_->port; }
std::string BridgeServer::address_url() const { return state_->policy->address_url(); }
std::string BridgeServer::open_url() const { return state_->policy->open_url(); }

}  // namespace kr::app::bridge
