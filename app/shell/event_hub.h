#pragma once
// What the desktop window needs of the program's event bus: a way to hear
// every event ("kr-live", "inventory-update", ...) and to stop hearing them.
// The command layer's bus is adapted to this interface where the program is
// assembled.
#include <cstdint>
#include <functional>
#include <string>

namespace kr::app::shell {

class EventHub {
 public:
  // Called with the event's name and its payload as JSON text, on any thread.
  using Callback = std::function<void(const std::string& event, const std::string& payload_json)>;
  using Id = std::uint64_t;

  virtual ~EventHub() = default;
  virtual Id subscribe(Callback callback) = 0;
  // After it returns, `id`'s callback is not called again.
  virtual void unsubscribe(Id id) = 0;
};

}  // namespace kr::app::shell
