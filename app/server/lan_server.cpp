#include "app/server/lan_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>

#include <ctime>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "app/command/app_handle.h"
#include "app/command/arg_kinds.h"
#include "app/auth/auth_context.h"
#include "app/server/auth_layer.h"
#include "app/server/connection_limits.h"
#include "app/server/front_end_pages.h"
#include "app/server/head_watcher.h"
#include "app/server/lan_origin.h"
#include "app/server/query_reader.h"
#include "app/server/reader_lane.h"
#include "app/server/routes/route_frame.h"
#include "app/server/write_layers.h"
#include "app/server/ws_feed.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/frame/writer_turn.h"
#include "db/read/reader.h"
#include "db/sync/feed_privacy.h"
#include "db/sync/journal_reads.h"
#include "db/sync/sqlite_reader.h"
#include "db/util/large_reply.h"
#include "db/util/utf8.h"

namespace kr::app::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// ---- The chain ---------------------------------------------------------------

namespace {

LanResponse bare_answer(const RouteMatch& m, const LanServerState& state, LanRequest& req) {
  if (m.route) {
    try {
      // A route that only reads stays off the writer's lock.
      std::optional<db::ReaderScope> reading;
      if (m.route->access == Access::Read) reading.emplace();
      return m.route->handler(state, req);
    } catch (const LanRefusal& r) {
      return r.response;
    } catch (const Error& e) {
      // A read that fails answers the operation's text (a database's own
      // words become a French text); routes that answer otherwise catch
      // their errors themselves.
      try {
        refuse_error(e, 500);
      } catch (const LanRefusal& r) {
        return r.response;
      }
    }
  }
  if (!m.allow.empty()) {
    LanResponse r = empty_reply(405);
    std::string allow;
    for (const auto& a : m.allow) allow += (allow.empty() ? "" : ",") + a;
    r.headers.emplace_back("allow", allow);
    return r;
  }
  return empty_reply(404);
}

}  // namespace

LanResponse run_chain(const LanServerState& state, const Router& router, LanRequest& req) {
  RouteMatch m = router.match(req.method, req.path);
  // What phones and other tills write gives way at the writer's lock to the
  // program's own commands: the till's checkout waits for at most the one
  // LAN write in progress, never for a queue of them, while the LAN's writes
  // read, check and answer side by side and meet only for their database
  // work.
  db::YieldingWrites giving_way;
  req.params = m.params;
  if (m.group == Group::Open && (m.route || !m.allow.empty())) return bare_answer(m, state, req);
  if (!m.route && m.allow.empty()) {
    if (auto page = front_end_page(req.method, req.path)) return std::move(*page);
  }
  return auth_middleware(state, req, [&](LanRequest& r1) {
    return stale_write_guard(state, r1, [&](LanRequest& r2) {
      return live_change_notifier(state, r2, [&](LanRequest& r3) { return bare_answer(m, state, r3); });
    });
  });
}

namespace {

// Reads small enough to answer on the I/O thread that read the request: one
// row by its id, the caller's own account, a short page of events. A hop to
// the pool and back costs two thread wake-ups, more than such a read itself
// on a busy machine. Beside a SQLite file, whose readers never wait on the
// network nor for one another, always; on a shop's server only as far as
// HttpSession::read_here allows; any longer read runs on the pool. Wherever it
// runs, the caller's checks and the answer of such a read share one read
// transaction.
constexpr std::int64_t kSmallEventPage = 100;

// The shop's handle when the request is such a read; none otherwise.
std::shared_ptr<db::DbState> small_read_db(const LanServerState& state, const RouteMatch& m, const LanRequest& req) {
  if (!m.route || m.route->access != Access::Read || m.route->method != "GET") return nullptr;
  const std::string& p = m.route->pattern;
  try {
    if (p == "/events") {
      const auto limit = QueryReader(req.query).i64("limit");
      if (!limit || *limit > kSmallEventPage) return nullptr;
    } else if (p != "/products/{id}" && p != "/contacts/{id}" && p != "/auth/me") {
      return nullptr;
    }
    return managed_db(*state.app);
  } catch (const std::exception&) {
    // The pool answers the refusal.
    return nullptr;
  }
}

}  // namespace

void check_single_private_key(const std::string& key_pem) {
  std::size_t count = 0;
  for (std::size_t at = key_pem.find("-----BEGIN "); at != std::string::npos; at = key_pem.find("-----BEGIN ", at + 1)) {
    auto eol = key_pem.find("-----", at + 11);
    if (eol == std::string::npos) break;
    std::string_view label(key_pem.data() + at + 11, eol - at - 11);
    if (label.ends_with("PRIVATE KEY")) ++count;
  }
  if (count != 1) fail("private key format not supported");
}

// ---- HTTP plumbing ------------------------------------------------------------

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

void add_cors(http::fields& res, bool preflight) {
  res.set("access-control-allow-origin", "*");
  if (preflight) {
    res.set("access-control-allow-methods", "GET,POST,PATCH,PUT,DELETE");
    res.set("access-control-allow-headers", "authorization,content-type,x-kr-expected-cursor,x-kr-person");
  } else {
    res.set("access-control-expose-headers", "x-kr-sync-rev, x-kr-sync-journal, x-kr-sync-schema, x-kr-events-next, retry-after");
  }
  res.set(http::field::vary, "origin, access-control-request-method, access-control-request-headers");
}

// The request target in origin form: an absolute-form target
// ("http://host:8080/products?x=1", as some clients and proxies send) is
// read by its path and query.
std::string origin_form(std::string_view target) {
  if (target.empty() || target.front() == '/') return std::string(target);
  const auto scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::string(target);
  const auto scheme = target.substr(0, scheme_end);
  if (!beast::iequals(scheme, "http") && !beast::iequals(scheme, "https")) return std::string(target);
  const auto rest = target.substr(scheme_end + 3);
  const auto path_at = rest.find_first_of("/?#");
  if (path_at == std::string_view::npos || rest[path_at] == '#') return "/";
  if (rest[path_at] == '?') return "/" + std::string(rest.substr(path_at));
  return std::string(rest.substr(path_at));
}

// The body moves into the request the routes read (a photo is megabytes);
// the head stays with `r`, which is read again after.
LanRequest to_lan_request(Request& r, const tcp::endpoint& peer, const tcp::endpoint& local, bool too_large) {
  LanRequest out;
  out.method = std::string(r.method_string());
  out.target = origin_form(r.target());
  auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = out.target.substr(q + 1);
  for (const auto& f : r) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  if (!too_large) out.body = std::move(r.body());
  out.body_too_large = too_large;
  // One form per client, as the connection counts know it: behind a
  // dual-stack listener an IPv4 client arrives as ::ffff:a.b.c.d, and the
  // sign-in counts and the tills known by their address must not see a
  // second, unknown client in it.
  out.peer_ip = connection_address_key(peer.address());
  out.peer_port = peer.port();
  out.reached = endpoint_text(local);
  return out;
}

// The bytes of `res` as they go on the wire.
std::string wire_text(Response& res) {
  std::string out;
  out.reserve(512 + res.body().size());
  http::response_serializer<http::string_body> sr(res);
  beast::error_code ec;
  do {
    sr.next(ec, [&](beast::error_code&, const auto& buffers) {
      for (const auto b : beast::buffers_range_ref(buffers)) out.append(static_cast<const char*>(b.data()), b.size());
      sr.consume(beast::buffer_bytes(buffers));
    });
  } while (!ec && !sr.is_done());
  return out;
}

template <class Body>
void set_head(http::response<Body>& res, LanResponse& lr, bool keep_alive) {
  if (!lr.content_type.empty()) res.set(http::field::content_type, lr.content_type);
  for (auto& [k, v] : lr.headers) res.set(k, v);
  add_cors(res, false);
  res.keep_alive(keep_alive);
}

Response to_beast(LanResponse&& lr, unsigned version, bool head, bool keep_alive) {
  Response res{static_cast<http::status>(lr.status), version};
  set_head(res, lr, keep_alive);
  const auto size = lr.body.size();
  if (!head) res.body() = std::move(lr.body);
  res.content_length(size);
  return res;
}

// A body read from its open file while it is sent, 256 KiB at a time: the
// library's own file body reads 4 KiB at a time, two system calls for every
// 4 KiB of a copy of the shop that runs to hundreds of megabytes.
struct ChunkedFileBody {
  struct value_type {
    beast::file file;
    std::uint64_t size = 0;
  };
  static std::uint64_t size(const value_type& v) { return v.size; }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>&, value_type& body) : body_(body), left_(body.size) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (left_ == 0) return boost::none;
      if (buf_.empty()) buf_.resize(kChunk);
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buf_.size()));
      const std::size_t n = body_.file.read(buf_.data(), want, ec);
      if (ec) return boost::none;
      if (n == 0) {
        ec = http::error::short_read;
        return boost::none;
      }
      left_ -= n;
      return std::make_pair(const_buffers_type(buf_.data(), n), left_ > 0);
    }

   private:
    static constexpr std::size_t kChunk = 256 * 1024;
    value_type& body_;
    std::uint64_t left_;
    std::vector<char> buf_;
  };
};

// A reply whose body is read from its open file while it is sent.
using FileResponse = http::response<ChunkedFileBody>;

std::optional<FileResponse> to_beast_file(LanResponse& lr, unsigned version, bool head, bool keep_alive) {
  beast::file file;
  file.native_handle(lr.body_file->release());
  beast::error_code ec;
  const std::uint64_t size = file.size(ec);
  if (ec) return std::nullopt;
  FileResponse res{static_cast<http::status>(lr.status), version};
  set_head(res, lr, keep_alive);
  if (!head) {
    file.seek(0, ec);
    if (ec) return std::nullopt;
    res.body().file = std::move(file);
    res.body().size = size;
  }
  res.content_length(size);
  return res;
}

}  // namespace

struct LanServer::Impl {
  Impl(LanServerState s, Router r, LanServerOptions o)
      : state(std::move(s)),
        router(std::move(r)),
        options(std::move(o)),
        pool(options.pool_threads),
        limits(ConnectionLimits::make(kMaxConnections, options.connections_per_address, kMaxWaitingConnections)) {
    for (const auto& route : router.routes()) largest_body = std::max(largest_body, route.body_limit);
  }

  LanServerState state;
  Router router;
  LanServerOptions options;
  asio::io_context ioc;
  asio::thread_pool pool;
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  // Shared with the connections, which may end after the server.
  std::shared_ptr<ConnectionLimits> limits;
  std::shared_ptr<std::atomic<int>> large_bodies = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> refusing = std::make_shared<std::atomic<int>>(0);
  // I/O threads waiting on a PostgreSQL server for a small read: at least
  // one thread is always left to the other connections.
  std::atomic<unsigned> waiting_on_server{0};
  // The small reads on a shop's server that wait for a reader.
  ReaderLane reader_lane{db::kMaxPgReaders};
  // The largest body any route takes: the parser's cap until the head tells
  // the route (a declared length over it is refused as the head is read).
  std::size_t largest_body = kBodyLimit;
  std::vector<std::thread> threads;
  std::unique_ptr<HeadWatcher> watcher;
  std::mutex watcher_m;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;

  HeadWatcher& head_watcher() {
    std::lock_guard l(watcher_m);
    if (!watcher) watcher = std::make_unique<HeadWatcher>(managed_db(*state.app));
    return *watcher;
  }

  void accept_next();
};

namespace {

// One of the few large bodies read at once, given back when its request has
// been answered; null when all are taken.
std::shared_ptr<void> take_large_body(const std::shared_ptr<std::atomic<int>>& count) {
  if (count->fetch_add(1) >= kMaxLargeBodies) {
    count->fetch_sub(1);
    return nullptr;
  }
  // Points at the count itself (never freed through it): a null pointer
  // would read as no slot.
  return std::shared_ptr<void>(static_cast<void*>(count.get()), [count](void*) { count->fetch_sub(1); });
}

// A slot among the open connections, given back when its holder ends.
struct ConnectionSlot {
  explicit ConnectionSlot(std::shared_ptr<LimitSlot> h) : held(std::move(h)) {}
  std::shared_ptr<LimitSlot> held;
};

// Closes the connection of `stream` on its own executor when a newer one
// takes its place.
template <class Owner>
void drop_with(const std::shared_ptr<ConnectionSlot>& slot, const std::shared_ptr<Owner>& owner,
               void (Owner::*close)()) {
  std::weak_ptr<Owner> weak = owner;
  auto exec = owner->executor();
  slot->held->on_drop([weak, exec, close] {
    asio::post(exec, [weak, close] {
      if (auto o = weak.lock()) (o.get()->*close)();
    });
  });
}

// ---- WebSocket session -------------------------------------------------------

template <class Stream>
class WsSession : public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(LanServer::Impl* server, Stream&& stream, WsStart start,
            std::shared_ptr<ConnectionSlot> slot)
      : server_(server),
        ws_(std::move(stream)),
        start_(std::move(start)),
        cursor_(start_.cursor),
        timer_(ws_.get_executor()),
        slot_(std::move(slot)) {}

  void run(Request req) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(64 * 1024);
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->started();
    });
  }

 private:
  void started() {
    auto weak = std::weak_ptr<WsSession>(this->shared_from_this());
    auto exec = ws_.get_executor();
    subscription_ = server_->head_watcher().subscribe([weak, exec](const SyncHead& head) {
      asio::post(exec, [weak, head] {
        if (auto self = weak.lock()) self->on_head(head);
      });
    });
    subscribed_ = true;
    read_next();
    arm_timer();
  }

  void finish() {
    if (ended_) return;
    ended_ = true;
    if (subscribed_) server_->head_watcher().unsubscribe(subscription_);
    timer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

  void read_next() {
    ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->in_.consume(self->in_.size());  // the client's messages carry nothing for us
      self->read_next();
    });
  }

  // Phones and users alike are checked again (every 20 s by default): an
  // unlinked phone or a deactivated user loses the feed within that time.
  void arm_timer() {
    timer_.expires_after(server_->options.ws_recheck);
    timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      asio::post(self->server_->pool, [self] {
        bool ok = token_still_valid(self->server_->state, self->start_.token);
        asio::post(self->ws_.get_executor(), [self, ok] {
          if (self->ended_) return;
          if (ok) return self->arm_timer();
          self->close_without_code();
        });
      });
    });
  }

  void close_without_code() {
    closing_ = true;
    ws_.async_close(websocket::close_reason{}, [self = this->shared_from_this()](beast::error_code) { self->finish(); });
  }

  void on_head(const SyncHead& head) {
    if (ended_) return;
    head_cursor_ = head.cursor;
    if (start_.phone && head.rev) {
      if (last_rev_ && *head.rev > *last_rev_) send(rows_changed_frame(*head.rev));
      last_rev_ = head.rev;
    }
    catch_up();
  }

  // Catching up reads a page only while the send queue has room for it and
  // for the live frames that may come meanwhile; the rest waits for the
  // queue to drain (write_next calls again), so a feed opened far behind
  // is sent at the reader's pace, never beyond the queue's bound.
  void catch_up() {
    if (reading_ || ended_ || closing_ || cursor_ >= head_cursor_) return;
    if (queue_.size() + kCatchUpPage > kMaxQueuedFrames / 2) return;
    reading_ = true;
    asio::post(server_->pool, [self = this->shared_from_this(), from = cursor_] {
      std::optional<std::vector<db::DomainEvent>> page;
      try {
        page = db::domain_events_after_dispatch(*managed_db(*self->server_->state.app), from, kCatchUpPage);
      } catch (const std::exception&) {
        page.reset();
      }
      asio::post(self->ws_.get_executor(), [self, page = std::move(page)] {
        self->reading_ = false;
        if (self->ended_ || !page) return;  // a failed read waits for the next head move
        if (page->empty()) {
          self->cursor_ = self->head_cursor_;
          return;
        }
        for (const auto& e : *page) {
          self->cursor_ = e.cursor;
          if (db::feed_event_shown(e.domain, e.action)) self->send(domain_changed_frame(e));
        }
        self->catch_up();
      });
    });
  }

  void send(std::string frame) {
    if (ended_ || closing_) return;
    if (queue_.size() >= kMaxQueuedFrames) return close_without_code();
    queue_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->queue_.pop_front();
      self->writing_ = false;
      if (ec) return self->finish();
      if (!self->queue_.empty() && !self->closing_) self->write_next();
      self->catch_up();
    });
  }

  static constexpr std::int64_t kCatchUpPage = 250;

  LanServer::Impl* server_;
  websocket::stream<Stream> ws_;
  WsStart start_;
  std::int64_t cursor_ = 0;
  std::int64_t head_cursor_ = 0;
  std::optional<std::int64_t> last_rev_;
  asio::steady_timer timer_;
  std::shared_ptr<ConnectionSlot> slot_;
  beast::flat_buffer in_;
  std::deque<std::string> queue_;
  std::uint64_t subscription_ = 0;
  bool subscribed_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool ended_ = false;
};

// ---- HTTP session -------------------------------------------------------------

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(LanServer::Impl* server, Stream&& stream, beast::flat_buffer buffer,
              std::shared_ptr<ConnectionSlot> slot, tcp::endpoint peer,
              std::optional<std::chrono::steady_clock::time_point> first_by = std::nullopt)
      : server_(server),
        stream_(std::move(stream)),
        buffer_(std::move(buffer)),
        slot_(std::move(slot)),
        peer_(std::move(peer)),
        first_by_(first_by) {}

  void run() {
    drop_with(slot_, this->shared_from_this(), &HttpSession::close);
    wait_for_request();
  }
  asio::any_io_executor executor() { return stream_.get_executor(); }
  void close() {
    beast::error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(stream_).close();
  }

 private:
  tcp::socket& socket() { return beast::get_lowest_layer(stream_).socket(); }

  // Up to 60 s for the next request to begin, then 10 s for its headers; a
  // new connection has its first request whole by `first_by_` or is closed.
  // The wait reads through the stream, not on the socket: over TLS the
  // request may already lie decrypted in the TLS layer (it came in the same
  // packet as the end of the handshake), and the socket would then stay
  // silent.
  //
  // Between requests a served connection is idle: a newer connection may
  // take its place (see ConnectionLimits), and it is busy again from the
  // first byte of its next request.
  void wait_for_request() {
    if (buffer_.size() > 0) return read_header();
    if (first_by_) beast::get_lowest_layer(stream_).expires_at(*first_by_);
    else beast::get_lowest_layer(stream_).expires_after(60s);
    if (!first_by_) slot_->held->idle();
    stream_.async_read_some(buffer_.prepare(kHeaderLimit),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec || !self->slot_->held->busy()) return self->close();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(server_->largest_body);
    if (first_by_) beast::get_lowest_layer(stream_).expires_at(*first_by_);
    else beast::get_lowest_layer(stream_).expires_after(10s);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->read_failed(ec);
                              self->check_head();
                            });
  }

  // What the headers alone decide: a malformed frame is refused before any
  // body is read, and a client that waits for "100 Continue" gets it.
  void check_head() {
    const auto& h = parser_->get();
    const auto hosts = h.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && h.version() >= 11)) return refuse_frame(400, "Missing or repeated Host header");
    // A transfer coding other than chunked leaves the body's length unknown.
    if (h.count(http::field::transfer_encoding) > 0 && !parser_->chunked())
      return refuse_frame(400, "Unsupported Transfer-Encoding");
    // The route's own cap: a declared length over it is answered from the
    // head, a chunked body stops there. A route that takes files reads a
    // larger body while one of the few large-body slots is free; the route
    // still checks its caller.
    large_body_.reset();
    body_limit_ = kBodyLimit;
    const std::string target = origin_form(h.target());
    const auto match = server_->router.match(std::string(h.method_string()), target.substr(0, target.find('?')));
    // A path parameter is text: bytes that decode to no UTF-8 are refused
    // on the head, before any body is read.
    for (const auto& [name, value] : match.params)
      if (!is_valid_utf8(value)) return refuse_frame(400, "Invalid URL: Invalid UTF-8 in `" + name + "`");
    if (!parser_->is_done()) {
      if (match.route && match.route->body_limit > kBodyLimit) body_limit_ = match.route->body_limit;
      const auto declared = parser_->content_length();
      if (declared && *declared > body_limit_) return too_large();
      if (body_limit_ > kBodyLimit) {
        large_body_ = take_large_body(server_->large_bodies);
        if (!large_body_) return refuse_frame(503, "Too many large requests at once: try again shortly");
      }
      parser_->body_limit(body_limit_);
    }
    if (h.version() >= 11 && !parser_->is_done() && beast::iequals(h[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      beast::get_lowest_layer(stream_).expires_after(10s);
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    if (first_by_) beast::get_lowest_layer(stream_).expires_at(*first_by_);
    else beast::get_lowest_layer(stream_).expires_after(60s);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->read_failed(ec);
      beast::get_lowest_layer(self->stream_).expires_never();
      self->handle(self->parser_->release(), false);
    });
  }

  // A read that failed: an oversized body is answered from its headers,
  // oversized headers are 431, any other fault of the message's framing
  // 400; a connection that ended, timed out or broke is just closed.
  void read_failed(beast::error_code ec) {
    if (ec == http::error::body_limit) return too_large();
    if (ec == http::error::header_limit) return refuse_frame(431, "Request header fields too large");
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::short_read &&
        ec != http::error::need_more && ec != http::error::need_buffer && ec != http::error::stale_parser)
      return refuse_frame(400, "Malformed request: " + ec.message());
    close();
  }

  // The answer to a request that cannot be read as sent; the rest of the
  // connection cannot be trusted either, so it closes after the answer.
  void refuse_frame(unsigned status, std::string text) {
    beast::get_lowest_layer(stream_).expires_never();
    write(to_beast(text_reply(status, std::move(text)), 11, false, false));
  }

  // The body passed the cap: the request is answered from its headers (the
  // body reader gives 413) and the connection then closes, since the rest
  // of the body was never read.
  void too_large() {
    beast::get_lowest_layer(stream_).expires_never();
    Request r;
    r.base() = parser_->get().base();
    handle(std::move(r), true);
  }

  void handle(Request req, bool too_large) {
    first_by_.reset();
    // A connection dropped for a newer one before its request came whole
    // has its closing queued on its executor: its answer must not be sent
    // from elsewhere meanwhile.
    const bool live = slot_->held->served();
    const bool head = req.method() == http::verb::head;
    const bool keep = req.keep_alive() && !too_large;
    if (req.method() == http::verb::options) {
      Response res{http::status::ok, req.version()};
      add_cors(res, true);
      res.keep_alive(keep);
      res.content_length(0);
      return write(std::move(res));
    }
    beast::error_code le;
    const auto local = socket().local_endpoint(le);
    auto lan = std::make_shared<LanRequest>(to_lan_request(req, peer_, le ? tcp::endpoint{} : local, too_large));
    lan->body_limit = body_limit_;
    auto match = server_->router.match(lan->method, lan->path);
    if (match.route && match.route->upgrade && websocket::is_upgrade(req)) return upgrade(std::move(req), lan);
    auto small = small_read_db(server_->state, match, *lan);
    std::vector<std::function<void()>> writes;
    if (auto out = small ? read_here(*small, *lan, writes) : std::nullopt) {
      if (out->body_file) {
        auto file = to_beast_file(*out, req.version(), head, keep);
        if (!file) return write(to_beast(empty_reply(500), req.version(), head, keep));
        return answer_after(std::move(writes), std::make_shared<FileResponse>(std::move(*file)));
      }
      return answer_after(std::move(writes),
                          std::make_shared<Response>(to_beast(std::move(*out), req.version(), head, keep)));
    }
    const bool on_server = small && small->dialect() == db::Dialect::Postgres;
    auto answer = [self = this->shared_from_this(), lan, head, keep, version = req.version(),
                   large = std::exchange(large_body_, nullptr), small = std::move(small),
                   send_here = on_server && live] {
      LanResponse out;
      try {
        std::optional<db::OneReadTransaction> reading;
        if (small) reading.emplace(*small);
        // A small read on a shop's server takes a caller admitted before at
        // the check's word, with the account's row read again in the same
        // round trip as the answer: a request whose row no longer bears the
        // guess out is answered again, as if it were the first.
        std::optional<CallerGuess> guess;
        if (small && small->dialect() == db::Dialect::Postgres) guess.emplace();
        out = run_chain(self->server_->state, self->server_->router, *lan);
        reading.reset();
        if (guess && !guess->confirmed()) {
          guess.reset();
          reading.emplace(*small);
          out = run_chain(self->server_->state, self->server_->router, *lan);
        }
      } catch (...) {
        out = empty_reply(500);
      }
      if (out.body_file) {
        if (auto file = to_beast_file(out, version, head, keep)) {
          auto res = std::make_shared<FileResponse>(std::move(*file));
          return asio::post(self->stream_.get_executor(), [self, res] { self->write(std::move(*res)); });
        }
        out = empty_reply(500);
      }
      auto res = std::make_shared<Response>(to_beast(std::move(out), version, head, keep));
      if (send_here) return self->send_from_pool(std::move(res));
      asio::post(self->stream_.get_executor(), [self, res] { self->write(std::move(*res)); });
    };
    // A small read on a shop's server waits its turn for a reader in the
    // lane, not on a pool thread of its own.
    if (on_server) return server_->reader_lane.submit(server_->pool, std::move(answer));
    asio::post(server_->pool, std::move(answer));
  }

  // A small read answered on this I/O thread, as the hop to the pool and
  // back costs more than the read; none when it goes to the pool instead.
  // Beside a SQLite file always. On PostgreSQL only with a reader of the
  // pool idle and ready (this thread never waits for one) and while another
  // I/O thread is left to the other connections, since this one waits on
  // the server's answer. What the checks write on the way (a phone's
  // last-seen mark, every two minutes) is left in `writes`, done on the pool
  // before the answer goes: this thread never waits for the writer. The
  // caller's checks and the answer read in one transaction.
  std::optional<LanResponse> read_here(db::DbState& db, LanRequest& lan, std::vector<std::function<void()>>& writes) {
    struct Waiting {
      std::atomic<unsigned>* count = nullptr;
      ~Waiting() {
        if (count) count->fetch_sub(1);
      }
    } waiting;
    const bool server = !db::sqlite_file_readers(db);
    if (server) {
      if (db.dialect() != db::Dialect::Postgres) return std::nullopt;
      auto& count = server_->waiting_on_server;
      if (count.fetch_add(1) + 1 >= std::max(1u, server_->options.io_threads)) {
        count.fetch_sub(1);
        return std::nullopt;
      }
      waiting.count = &count;
    }
    LanResponse out;
    std::optional<CallerGuess> guess;
    {
      DeferredWrites later(writes);
      db::OneReadTransaction reading(db);
      if (server) {
        if (!reading.hold_idle_reader()) return std::nullopt;
        // A caller admitted before is taken at the check's word, its
        // account's row read again in the same round trip as the answer.
        guess.emplace();
      }
      try {
        out = run_chain(server_->state, server_->router, lan);
      } catch (...) {
        out = empty_reply(500);
      }
    }
    if (guess && !guess->confirmed()) {
      // The row no longer bears the guess out: the pool answers the request
      // again from scratch, writes and all.
      writes.clear();
      return std::nullopt;
    }
    return out;
  }

  // Sends `res` once `writes` are done, on the pool when there are any.
  template <class Res>
  void answer_after(std::vector<std::function<void()>> writes, std::shared_ptr<Res> res) {
    if (writes.empty()) return write(std::move(*res));
    asio::post(server_->pool, [self = this->shared_from_this(), writes = std::move(writes), res] {
      for (const auto& w : writes) w();
      asio::post(self->stream_.get_executor(), [self, res] { self->write(std::move(*res)); });
    });
  }

  void upgrade(Request req, std::shared_ptr<LanRequest> lan) {
    auto shared_req = std::make_shared<Request>(std::move(req));
    asio::post(server_->pool, [self = this->shared_from_this(), lan, shared_req] {
      std::variant<LanResponse, WsStart> checked;
      try {
        checked = ws_check(self->server_->state, *lan);
      } catch (...) {
        checked = empty_reply(500);
      }
      asio::post(self->stream_.get_executor(), [self, shared_req, checked = std::move(checked)]() mutable {
        if (auto* refusal = std::get_if<LanResponse>(&checked))
          return self->write(to_beast(std::move(*refusal), shared_req->version(), false, false));
        auto ws = std::make_shared<WsSession<Stream>>(self->server_, std::move(self->stream_),
                                                       std::get<WsStart>(std::move(checked)), self->slot_);
        ws->run(std::move(*shared_req));
      });
    });
  }

  template <class Body>
  void write(http::response<Body> res) {
    if constexpr (std::is_same_v<Body, ChunkedFileBody>) {
      return write_file(std::make_shared<FileResponse>(std::move(res)));
    }
    auto shared = std::make_shared<http::response<Body>>(std::move(res));
    beast::get_lowest_layer(stream_).expires_after(60s);
    http::async_write(stream_, *shared, [self = this->shared_from_this(), shared](beast::error_code ec, std::size_t) {
      if constexpr (std::is_same_v<Body, http::string_body>) {
        const std::size_t sent = shared->body().size();
        std::string().swap(shared->body());
        after_reply(sent);
      }
      self->written(ec, shared->keep_alive());
    });
  }

  // What follows an answer that went out (or failed to).
  void written(beast::error_code ec, bool keep_alive) {
    if (ec) return close();
    if (!keep_alive) return close_after_answer();
    beast::get_lowest_layer(stream_).expires_never();
    wait_for_request();
  }

  // An answer made on a pool thread for a plain connection is sent from
  // that thread at once: a hop back to the connection's I/O thread first
  // would add a thread wake-up before the client has its answer. What
  // follows it (the wait for the next request, or what the socket did not
  // take at once) goes back to the I/O thread. Nothing else touches the
  // socket meanwhile: its request was read whole, no read, write or timer
  // of it is pending until this answer is sent, and a connection being
  // served is never dropped for a newer one (see ConnectionLimits) until
  // its I/O thread marks it idle again (one dropped before it was served
  // never comes here); the lane's and the pool's queues order what this
  // thread does after what the I/O thread did. Over TLS the answer takes
  // the hop, since the TLS layer's state belongs to the I/O thread.
  void send_from_pool(std::shared_ptr<Response> res) {
    auto self = this->shared_from_this();
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      auto wire = std::make_shared<std::string>(wire_text(*res));
      const ssize_t n = ::send(socket().native_handle(), wire->data(), wire->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(wire->size())) {
        after_reply(res->body().size());
        return asio::post(stream_.get_executor(), [self, keep = res->keep_alive()] { self->written({}, keep); });
      }
      const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return asio::post(stream_.get_executor(), [self] { self->close(); });
      return asio::post(stream_.get_executor(), [self, res, wire, sent] {
        beast::get_lowest_layer(self->stream_).expires_after(60s);
        asio::async_write(self->stream_, asio::buffer(wire->data() + sent, wire->size() - sent),
                          [self, res, wire](beast::error_code ec, std::size_t) {
                            after_reply(res->body().size());
                            self->written(ec, res->keep_alive());
                          });
      });
    }
    asio::post(stream_.get_executor(), [self, res] { self->write(std::move(*res)); });
  }

  // A reply from a file goes out a part at a time, each part with a minute of
  // its own: a copy of a shop of years to a phone on a slow Wi-Fi takes more
  // than a minute in all, while a client that stops reading is still let go.
  void write_file(std::shared_ptr<FileResponse> res,
                  std::shared_ptr<http::response_serializer<ChunkedFileBody>> sr = nullptr) {
    if (!sr) sr = std::make_shared<http::response_serializer<ChunkedFileBody>>(*res);
    beast::get_lowest_layer(stream_).expires_after(60s);
    http::async_write_some(stream_, *sr, [self = this->shared_from_this(), res, sr](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!sr->is_done()) return self->write_file(res, sr);
      if (!res->keep_alive()) return self->close_after_answer();
      beast::get_lowest_layer(self->stream_).expires_never();
      self->wait_for_request();
    });
  }

  // After a last answer the sending side ends, and what the client still
  // sends (the rest of a body or of headers that were refused) is read and
  // dropped for a moment: closing with unread bytes would reset the
  // connection, and a reset can destroy the answer before the client reads
  // it.
  void close_after_answer() {
    beast::error_code ec;
    socket().shutdown(tcp::socket::shutdown_send, ec);
    beast::get_lowest_layer(stream_).expires_after(2s);
    drain();
  }

  void drain() {
    beast::get_lowest_layer(stream_).async_read_some(
        asio::buffer(drain_buffer_), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
          self->drained_ += n;
          if (ec || self->drained_ > kBodyLimit) return self->close();
          self->drain();
        });
  }

  LanServer::Impl* server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<ConnectionSlot> slot_;
  tcp::endpoint peer_;
  std::optional<std::chrono::steady_clock::time_point> first_by_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t body_limit_ = kBodyLimit;
  std::shared_ptr<void> large_body_;  // held from the head until the answer is made
  std::array<char, 4096> drain_buffer_{};
  std::size_t drained_ = 0;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

int select_http11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
                  void*) {
  static const unsigned char kProto[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kProto, sizeof kProto, in, inlen) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

namespace {

constexpr std::string_view kFullText = "Too many connections at once: try again shortly";
// Refusals being written at once; past it a connection is just closed.
constexpr int kMaxRefusing = 64;

const std::string& full_answer() {
  static const std::string text = fmt::format(
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      kFullText.size(), kFullText);
  return text;
}

// After the refusal the sending side ends, and what the client sent is read
// and dropped until it closes (a close with unread bytes would reset the
// connection and could destroy the answer before the client reads it).
template <class Stream>
void drain_and_close(std::shared_ptr<Stream> stream, std::shared_ptr<void> held,
                     std::shared_ptr<std::array<char, 1024>> buf = nullptr) {
  if (!buf) {
    buf = std::make_shared<std::array<char, 1024>>();
    beast::error_code ec;
    beast::get_lowest_layer(*stream).socket().shutdown(tcp::socket::shutdown_send, ec);
  }
  beast::get_lowest_layer(*stream).async_read_some(asio::buffer(*buf), [stream, held, buf](beast::error_code ec, std::size_t) {
    if (ec) return beast::get_lowest_layer(*stream).close();
    drain_and_close(stream, held, buf);
  });
}

// A connection no cap has room for is answered 503 with a time to come back,
// not reset: a phone or a till then waits and asks again. Each refusal has 5
// seconds in all.
void refuse_full(tcp::socket s, ssl::context* tls, const std::shared_ptr<std::atomic<int>>& refusing) {
  if (refusing->fetch_add(1) >= kMaxRefusing) {
    refusing->fetch_sub(1);
    beast::error_code ignored;
    s.close(ignored);
    return;
  }
  std::shared_ptr<void> held(static_cast<void*>(refusing.get()), [refusing](void*) { refusing->fetch_sub(1); });
  if (!tls) {
    auto stream = std::make_shared<PlainStream>(std::move(s));
    stream->expires_after(5s);
    asio::async_write(*stream, asio::buffer(full_answer()), [stream, held](beast::error_code ec, std::size_t) {
      if (ec) return stream->close();
      drain_and_close(stream, held);
    });
    return;
  }
  auto stream = std::make_shared<TlsStream>(std::move(s), *tls);
  beast::get_lowest_layer(*stream).expires_after(5s);
  stream->async_handshake(ssl::stream_base::server, [stream, held](beast::error_code ec) {
    if (ec) return beast::get_lowest_layer(*stream).close();
    asio::async_write(*stream, asio::buffer(full_answer()), [stream, held](beast::error_code wec, std::size_t) {
      if (wec) return beast::get_lowest_layer(*stream).close();
      drain_and_close(stream, held);
    });
  });
}

}  // namespace

void LanServer::Impl::accept_next() {
  // Connections and pending operations hold a plain pointer: the server
  // outlives them (its destructor stops the loop before anything is freed).
  acceptor.async_accept(asio::make_strand(ioc), [self = this](beast::error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      const auto accepted = std::chrono::steady_clock::now();
      beast::error_code pe;
      auto peer = s.remote_endpoint(pe);
      auto held = pe ? nullptr : self->limits->admit(connection_address_key(peer.address()));
      if (pe) {
        beast::error_code ignored;
        s.close(ignored);
      } else if (!held) {
        refuse_full(std::move(s), self->tls ? &*self->tls : nullptr, self->refusing);
      } else {
        auto slot = std::make_shared<ConnectionSlot>(std::move(held));
        const auto first_by = accepted + self->options.first_request_within;
        // Small replies go out at once, not after the client's delayed ack.
        s.set_option(tcp::no_delay(true), pe);
        if (self->tls) {
          auto tls_stream = std::make_shared<TlsStream>(std::move(s), *self->tls);
          beast::get_lowest_layer(*tls_stream).expires_at(first_by);
          std::weak_ptr<TlsStream> weak = tls_stream;
          slot->held->on_drop([weak, exec = tls_stream->get_executor()] {
            asio::post(exec, [weak] {
              if (auto t = weak.lock()) beast::get_lowest_layer(*t).close();
            });
          });
          tls_stream->async_handshake(ssl::stream_base::server,
                                      [self, tls_stream, slot, peer, first_by](beast::error_code hec) {
            if (hec) return;
            beast::get_lowest_layer(*tls_stream).expires_never();
            std::make_shared<HttpSession<TlsStream>>(self, std::move(*tls_stream), beast::flat_buffer{}, slot, peer,
                                                     first_by)
                ->run();
          });
        } else {
          std::make_shared<HttpSession<PlainStream>>(self, PlainStream(std::move(s)), beast::flat_buffer{}, slot, peer,
                                                      first_by)
              ->run();
        }
      }
    }
    self->accept_next();
  });
}

namespace {

// TLS 1.2 suites: forward secrecy (ECDHE) and an AEAD cipher only, in the
// order the server picks them; TLS 1.3's own suites are all AEAD.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

std::chrono::system_clock::time_point asn1_time_point(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) fail("the certificate's dates cannot be read");
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Encrypted keys are not asked a passphrase for (nobody is there to type it).
int no_passphrase(char*, int, int, void*) { return 0; }

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// The leaf certificate's dates, once the key is known to be its own.
CertificateValidity check_key_and_dates(const TlsMaterial& m) {
  std::unique_ptr<BIO, BioFree> cert_bio(BIO_new_mem_buf(m.certificate_pem.data(), static_cast<int>(m.certificate_pem.size())));
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, no_passphrase, nullptr));
  if (!cert) {
    ERR_clear_error();
    fail("the certificate file holds no PEM certificate");
  }
  std::unique_ptr<BIO, BioFree> key_bio(BIO_new_mem_buf(m.key_pem.data(), static_cast<int>(m.key_pem.size())));
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, no_passphrase, nullptr));
  if (!key) {
    ERR_clear_error();
    fail("private key format not supported");
  }
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    fail("the private key does not belong to the certificate (the first one of the certificate file)");
  }
  return {asn1_time_point(X509_get0_notBefore(cert.get())), asn1_time_point(X509_get0_notAfter(cert.get()))};
}

ssl::context make_tls_context(const TlsMaterial& m) {
  check_single_private_key(m.key_pem);
  check_key_and_dates(m);
  try {
    ssl::context ctx(ssl::context::tls_server);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX* c = ctx.native_handle();
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_options(c, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_cipher_list(c, kTls12Suites) != 1 || SSL_CTX_set_ciphersuites(c, kTls13Suites) != 1) {
      ERR_clear_error();
      fail("the TLS cipher suites are not available");
    }
    ctx.use_certificate_chain(asio::buffer(m.certificate_pem));
    ctx.use_private_key(asio::buffer(m.key_pem), ssl::context::pem);
    SSL_CTX_set_alpn_select_cb(c, select_http11, nullptr);
    return ctx;
  } catch (const boost::system::system_error& e) {
    fail(e.code().message());
  }
}

}  // namespace

CertificateValidity check_tls_material(const TlsMaterial& material) {
  make_tls_context(material);
  return check_key_and_dates(material);
}

LanServer::LanServer(LanServerState state, Router router, LanServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(state), std::move(router), std::move(options))) {
  if (impl_->options.tls) {
    impl_->tls.emplace(make_tls_context(*impl_->options.tls));
    impl_->state.certificate = check_key_and_dates(*impl_->options.tls);
  }
  beast::error_code ec;
  auto& a = impl_->acceptor;
  a.open(impl_->options.endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(impl_->options.endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.message());
  // Not inherited by programs this process starts.
  ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC);
}

LanServer::~LanServer() {
  stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
  impl_->pool.join();
  // The watcher first (its thread tells the sessions), then the loop with
  // every pending operation, which closes the connections.
  impl_->watcher.reset();
  impl_.reset();
}

std::uint16_t LanServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void LanServer::start() {
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->accept_next();
  for (unsigned i = 0; i < std::max(1u, impl_->options.io_threads); ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
}

void LanServer::run() {
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->accept_next();
  for (unsigned i = 1; i < std::max(1u, impl_->options.io_threads); ++i)
    impl_->threads.emplace_back([impl = impl_.get()] { impl->ioc.run(); });
  impl_->ioc.run();
}

void LanServer::stop() {
  impl_->work.reset();
  impl_->ioc.stop();
}

// ---- Start ---------------------------------------------------------------------

namespace {

// A certificate chain or a key is a few kilobytes: a path that names
// something endless (a device) or huge is refused once this much was read.
constexpr std::size_t kMaxTlsFileBytes = 1 << 20;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(fmt::format("No such file or directory (os error 2): {}", path));
  std::string out(kMaxTlsFileBytes + 1, '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (in.bad()) fail("failed to read " + path);
  out.resize(static_cast<std::size_t>(in.gcount()));
  if (out.size() > kMaxTlsFileBytes) fail(fmt::format("{} is larger than 1 MiB", path));
  return out;
}

void line(std::FILE* to, const std::string& text) {
  std::fputs((text + "\n").c_str(), to);
  std::fflush(to);
}

}  // namespace

std::unique_ptr<LanServer> lan_server_open(App& app, const LanServerConfig& config) {
  const auto refuse_start = [](const std::string& text) {
    line(stderr, text);
    return std::unique_ptr<LanServer>();
  };
  std::shared_ptr<const auth::Bytes> secret;
  try {
    AuthCall call(app);
    secret = std::make_shared<const auth::Bytes>(auth::auth_signing_secret(call.state()));
  } catch (const std::exception& e) {
    return refuse_start(fmt::format("Refusing to start the LAN server without an auth secret: {}", e.what()));
  }
  if (config.tls_cert_path.has_value() != config.tls_key_path.has_value())
    return refuse_start("Refusing to start the LAN server: KR_TLS_CERT_PATH and KR_TLS_KEY_PATH must be configured "
                        "together");
  LanServerState state{&app, config, secret, std::nullopt};
  tcp::endpoint at;
  try {
    at = server_bind_address(config);
  } catch (const std::exception& e) {
    return refuse_start(fmt::format("Cannot resolve the LAN server address: {}", e.what()));
  }
  LanServerOptions options{at, std::nullopt, std::max(2u, std::thread::hardware_concurrency()), 64};
  std::optional<CertificateValidity> certificate;
  if (config.tls()) {
    try {
      TlsMaterial m;
      m.certificate_pem = read_file(*config.tls_cert_path);
      m.key_pem = read_file(*config.tls_key_path);
      certificate = check_tls_material(m);
      options.tls = std::move(m);
    } catch (const std::exception& e) {
      return refuse_start(fmt::format("Refusing to start the LAN server with invalid TLS material: {}", e.what()));
    }
  } else {
    line(stderr, "LAN server without TLS: passkeys and tokens cross the network in clear");
  }
  std::unique_ptr<LanServer> server;
  try {
    server = std::make_unique<LanServer>(std::move(state), build_lan_routes(), std::move(options));
  } catch (const std::exception& e) {
    // The material was checked above: what is left is the bind.
    if (config.tls()) return refuse_start(fmt::format("Secure LAN server stopped: {}", e.what()));
    return refuse_start(fmt::format("Failed to bind the LAN server: {}", e.what()));
  }
  // Announced once it is served, with the port actually bound (SERVER_PORT
  // 0 takes any free one).
  line(stdout, listening_url(config.scheme(), tcp::endpoint(at.address(), server->port())));
  note_lan_server_bound(config.scheme(), tcp::endpoint(at.address(), server->port()));
  if (certificate) {
    if (auto problem = certificate_problem(*certificate, std::chrono::system_clock::now())) line(stderr, *problem);
  }
  return server;
}

void lan_server_start(App& app, const LanServerConfig& config) {
  auto server = lan_server_open(app, config);
  if (!server) return;
  server->run();
  if (config.tls()) line(stderr, "Secure LAN server stopped: serving ended");
}

void spawn_lan_server_thread(App& app) {
  struct Start {
    App* app;
    LanServerConfig config;
  };
  auto* start = new Start{&app, lan_server_config()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        std::unique_ptr<Start> s(static_cast<Start*>(p));
        pthread_setname_np(pthread_self(), "kr-lan-server");
        try {
          lan_server_start(*s->app, s->config);
        } catch (const std::exception& e) {
          line(stderr, fmt::format("LAN server stopped: {}", e.what()));
        }
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    fail("failed to spawn the LAN server thread");
  }
}

}  // namespace kr::app::server
