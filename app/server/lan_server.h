#pragma once
// The LAN server: HTTP/1.1 (HTTPS when TLS material is given) and WebSocket
// on Boost.Beast, serving the route table behind its layers:
//   CORS (answers every OPTIONS itself) → isolation (the rest on the
//   blocking pool; an escaped failure is 500 with no body) → for protected
//   paths authentication, stale-write guard, live-change notifier → handler.
// Limits: 8 KiB of headers (431 beyond), 10 s to send them once a request
// starts, 60 s idle, 2 MiB bodies, 256 open connections and 32 from one
// address, 10 s from the connection for its first whole request, a bounded
// send queue per WebSocket: a feed far behind is read page by page as its
// queue drains, and only a reader that stops reading live frames is closed.
// Framing faults (no Host or two, two different lengths, a transfer coding
// other than chunked) are 400 and end the connection; "Expect: 100-continue"
// gets its interim answer before the body is read.
// HTTPS: TLS 1.2 with ECDHE and AES-GCM or ChaCha20-Poly1305 only, or TLS
// 1.3, in the server's order.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "app/server/connection_limits.h"
#include "app/server/lan_types.h"
#include "app/server/router.h"

namespace kr::app::server {

inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;
// Bodies above kBodyLimit (a route's own cap) read at once, over every
// connection: what a route that takes files can hold in memory is bounded
// before anyone is known.
inline constexpr int kMaxLargeBodies = 4;
inline constexpr std::uint32_t kHeaderLimit = 8 * 1024;
inline constexpr int kMaxConnections = 256;
// Of them, connections that have sent no whole request yet: the rest is
// kept for the callers being served (see ConnectionLimits).
inline constexpr int kMaxWaitingConnections = 128;
inline constexpr std::size_t kMaxQueuedFrames = 1024;

struct TlsMaterial {
  std::string certificate_pem;
  std::string key_pem;
};

struct LanServerOptions {
  boost::asio::ip::tcp::endpoint endpoint;
  std::optional<TlsMaterial> tls;
  unsigned io_threads = 2;
  unsigned pool_threads = 64;  // requests run at once; the rest wait their turn
  // How often a WebSocket's token is checked again (an unlinked phone or a
  // deactivated user loses the feed within this time).
  std::chrono::milliseconds ws_recheck{20000};
  // A new connection that has not sent one whole request by then is closed
  // (TLS handshake included).
  std::chrono::milliseconds first_request_within{10000};
  // Connections held at once from one address (a phone or till that opens
  // more takes the place of its own oldest one still waiting, or is refused
  // until one of its own closes).
  int connections_per_address = kMaxConnectionsPerAddress;
};

class LanServer {
 public:
  // Builds the TLS context (throws kr::Error with "private key format not
  // supported" or OpenSSL's text) and binds (throws kr::Error with the
  // system's text); serving starts with run() or start().
  LanServer(LanServerState state, Router router, LanServerOptions options);
  ~LanServer();
  LanServer(const LanServer&) = delete;
  LanServer& operator=(const LanServer&) = delete;

  std::uint16_t port() const;
  // Serves on background threads until the object ends.
  void start();
  // Serves on this thread (and the others) until stop().
  void run();
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The protected-group layers and the handler, as the isolation layer runs
// them; exposed for tests of the chain without sockets.
LanResponse run_chain(const LanServerState& state, const Router& router, LanRequest& req);

// The TLS refusal of a key file holding no private key or more than one.
void check_single_private_key(const std::string& key_pem);

// Checks TLS material as the server would serve it (one private key, the
// key belonging to the certificate, a context OpenSSL accepts) and gives
// the certificate's dates. Throws kr::Error with one clear text.
CertificateValidity check_tls_material(const TlsMaterial& material);

// From the set-up step: reads the configuration and starts the server on a
// detached thread of its own (2 MiB stack). Refusals and the end of serving
// are single lines on stderr; the program works on without the server.
void spawn_lan_server_thread(App& app);
// The body of that thread; returns when the server refuses to start or stops.
void lan_server_start(App& app, const LanServerConfig& config);
// Its start, up to a bound server not yet serving (none when it refuses,
// after its one line): the listening line names the port bound, and a
// certificate outside its dates is said on one line of its own.
std::unique_ptr<LanServer> lan_server_open(App& app, const LanServerConfig& config);

}  // namespace kr::app::server
