#include "app/command/event_bus.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kr::app {

EventBus::SubscriptionId EventBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*entries_);
  SubscriptionId id = next_id_++;
  next->push_back(Entry{id, std::make_shared<const Listener>(std::move(listener))});
  entries_ = std::move(next);
  return id;
}

void EventBus::unsubscribe(SubscriptionId id) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<std::vector<Entry>>(*entries_);
  std::erase_if(*next, [&](const Entry& e) { return e.id == id; });
  entries_ = std::move(next);
}

void EventBus::emit(const std::string& event, const std::string& payload_json) {
  std::shared_ptr<const std::vector<Entry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = entries_;
  }
  for (const auto& e : *snapshot) {
    {
      // Skip a listener removed by an earlier listener of this same emit.
      std::lock_guard lock(mutex_);
      if (entries_ != snapshot &&
          std::none_of(entries_->begin(), entries_->end(), [&](const Entry& x) { return x.id == e.id; }))
        continue;
    }
    try {
      (*e.listener)(event, payload_json);
    } catch (const std::exception& ex) {
      // One broken window must not keep the event from the others.
      std::fprintf(stderr, "[events] listener failed on %s: %s\n", event.c_str(), ex.what());
    }
  }
}

}  // namespace kr::app
