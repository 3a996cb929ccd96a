#pragma once
// A running LAN server on 127.0.0.1 over a fresh till (the command fixture's
// SQLite database and accounts), with a small blocking HTTP and WebSocket
// client. Every reply body and frame the client receives is kept, so a test
// can check at the end that no secret ever left.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "app/server/lan_server.h"
#include "db/auth/signing_secret.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {

struct HttpReply {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LanServerTest : public CommandTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server with these routes (the built ones by default).
  void start(std::optional<app::server::Router> routes = std::nullopt,
             std::chrono::milliseconds ws_recheck = std::chrono::milliseconds(20000));

  HttpReply http(const std::string& method, const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = {});
  HttpReply get(const std::string& target, const std::string& token = {}) {
    if (token.empty()) return http("GET", target);
    return http("GET", target, {{"Authorization", "Bearer " + token}});
  }

  // Moves the till onto a fresh PostgreSQL database (accounts, journal
  // triggers) under the configured target `shown` (the real one when
  // empty); false when no test server is running (the test is skipped).
  bool use_postgres(const std::string& shown = {});

  // A phone linked to the account `user_id`; returns its token.
  std::string link_phone(const std::string& device_id, const std::string& user_id,
                         const std::optional<std::string>& last_seen = std::nullopt);
  std::string manager_token() { return login("6829"); }
  std::string cashier_token() { return login("9473"); }
  void add_events(int n);

  // Everything received, for the secret scan.
  std::vector<std::string> received_;
  std::mutex received_mutex_;
  app::server::LanServerState state_;
  std::unique_ptr<app::server::LanServer> server_;
  // Changes the server's options before start() (TLS, time limits).
  std::function<void(app::server::LanServerOptions&)> tune_options_;
  std::uint16_t port_ = 0;
  // The client's own address (any of 127/8), so that tests can act as
  // several clients.
  std::string source_ip_ = "127.0.0.1";
  // How long http() waits for the whole exchange (a test on a fast clock
  // gives it a year of that clock).
  std::chrono::seconds client_timeout_{30};
  std::unique_ptr<PgDatabase> pg_;
};

// A blocking WebSocket client with a read deadline.
class WsClient {
 public:
  // `receive_buffer`: the socket's receive buffer in bytes (0: the system's).
  WsClient(std::uint16_t port, const std::string& target, std::vector<std::string>* received,
           int receive_buffer = 0);
  // The next text frame, or none when the deadline passes or the server
  // closed (then closed() is true).
  std::optional<std::string> next(std::chrono::milliseconds wait);
  bool closed() const { return closed_; }
  std::optional<boost::beast::websocket::close_reason> close_reason() const { return reason_; }
  void send(const std::string& text);
  // Bytes received by the socket and not read yet.
  std::size_t unread_bytes() { return boost::beast::get_lowest_layer(ws_).socket().available(); }

 private:
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_{ioc_};
  std::vector<std::string>* received_;
  bool closed_ = false;
  std::optional<boost::beast::websocket::close_reason> reason_;
};

// Answer of a refused handshake: status and body.
HttpReply ws_refusal(std::uint16_t port, const std::string& target);

}  // namespace kr::test
