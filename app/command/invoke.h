#pragma once
// What every transport (the desktop window, the local browser bridge) hands
// to the command dispatcher, and what it gets back. The transports know
// nothing else of the command layer.
#include <functional>
#include <string>

namespace kr::app {

struct InvokeRequest {
  std::string name;          // the command's name, matched exactly
  std::string payload_json;  // the call's arguments as JSON text (normally an object)
  std::string window = "main";  // label of the calling window
};

struct InvokeReply {
  bool ok = false;
  // ok: the reply as compact JSON text. Not ok: the error text itself (not
  // JSON-quoted); a transport that must send JSON quotes it.
  std::string body;
};

using InvokeDone = std::function<void(InvokeReply)>;

// Implemented by the dispatcher. `done` is called exactly once, on any thread.
class Invoker {
 public:
  virtual ~Invoker() = default;
  virtual void invoke(InvokeRequest request, InvokeDone done) = 0;
};

// Events from the core to every window: a name ("kr-live",
// "inventory-update", ...) and a JSON payload.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

}  // namespace kr::app
