#pragma once
// The application handle that command bodies receive as their injected `app`
// argument: the values the application manages (taken by type, like the
// shared database handle `kr::db::DbState`) and the event bus.
//
// Managed values are registered by the set-up sequence before any window can
// call a command; registering and reading are safe from any thread. A reader
// gets a shared pointer, so a value replaced meanwhile stays alive until the
// call that holds it ends.
#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "app/command/event_bus.h"

namespace kr::app {

class App {
 public:
  explicit App(EventBus& events) : events_(events) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  EventBus& events() const { return events_; }

  // Makes `value` available to every command from now on; replaces a value
  // of the same type registered before.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    values_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(value));
  }

  // The managed value of type T, made (default-constructed) and registered
  // by the first caller when none was.
  template <class T>
  std::shared_ptr<T> state_or_make() {
    if (auto v = try_state<T>()) return v;
    std::unique_lock lock(mutex_);
    auto& slot = values_[std::type_index(typeid(T))];
    if (!slot) slot = std::static_pointer_cast<void>(std::make_shared<T>());
    return std::static_pointer_cast<T>(slot);
  }

  // The managed value of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  EventBus& events_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace kr::app
