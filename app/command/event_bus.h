#pragma once
// The events the core sends to every window ("kr-live", "inventory-update",
// ...). Emitters call `emit` from any thread; each transport that shows
// windows (the desktop shell, the local browser bridge) subscribes once and
// forwards the events to its pages.
//
// Listeners run on the emitting thread, outside the bus's lock, and must be
// quick: a transport hands the event to its own thread and returns. A
// listener may unsubscribe itself or others from inside a call. After
// `unsubscribe` returns the listener is not called for any later `emit`; an
// emit already under way on another thread may still reach it once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command/invoke.h"

namespace kr::app {

class EventBus final : public EventSink {
 public:
  using Listener = std::function<void(const std::string& event, const std::string& payload_json)>;
  using SubscriptionId = std::uint64_t;

  SubscriptionId subscribe(Listener listener);
  void unsubscribe(SubscriptionId id);
  void emit(const std::string& event, const std::string& payload_json) override;

 private:
  struct Entry {
    SubscriptionId id;
    std::shared_ptr<const Listener> listener;
  };
  std::mutex mutex_;
  SubscriptionId next_id_ = 1;
  // Copy-on-write: emit takes a snapshot without holding the lock while
  // listeners run.
  std::shared_ptr<const std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
};

}  // namespace kr::app
