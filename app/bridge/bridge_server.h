#pragma once
// The local browser bridge: the command dispatcher and the event bus over
// HTTP on a loopback address, so the real front end can run in a real
// browser (tests, machines without a display).
//
//   POST /__kr/invoke/<name>   arguments as a JSON object (or raw bytes with
//                              Content-Type application/octet-stream);
//                              X-KR-Window names the calling window ("main").
//                              200 + the reply's compact JSON, or 404 (unknown
//                              name) / 400 (any other rejection) + the JSON
//                              string of the error text.
//   GET  /__kr/events          Server-Sent Events: "event: <name>" and the
//                              payload's JSON as "data:".
//   GET  /<anything else>      the front end's files.
//
// Every request must name the bridge's own address in Host (and Origin when
// present), else 403; and show the secret (see bridge_access.h), else 401.
// Both refusals carry no body, and a refused call is never dispatched.
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/bridge/asset_source.h"
#include "app/command/dispatcher.h"
#include "app/command/event_bus.h"

namespace kr::app::bridge {

struct BridgeOptions {
  std::string address = "127.0.0.1:0";  // loopback only; port 0 picks a free one
  std::string secret;                    // see bridge_secret_from_env
  AssetSource assets;                    // may be empty: every file is then 404
  unsigned io_threads = 1;
  // Told the number of open event streams each time one opens or closes
  // (a browser page of the front end counts as one open window).
  std::function<void(int open_streams)> on_stream_count;
  // A connection that has not shown the secret in a whole request head by
  // then is closed.
  std::chrono::milliseconds first_request_within{10000};
};

class BridgeServer {
 public:
  // Binds and starts serving; throws kr::Error when the address is refused
  // or cannot be bound.
  BridgeServer(Dispatcher& dispatcher, EventBus& events, BridgeOptions options);
  // Stops accepting, waits for the calls under way, closes every connection.
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  std::uint16_t port() const;
  std::string address_url() const;  // "http://127.0.0.1:PORT/"
  std::string open_url() const;     // the same with "?kr_secret=<secret>"

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kr::app::bridge
