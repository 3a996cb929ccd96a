#include "db/util/clock.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace kr {

namespace {
std::mutex g_mutex;
std::shared_ptr<std::function<SystemTime()>> g_override;
std::atomic<bool> g_has_override{false};
}  // namespace

SystemTime now() {
  if (!g_has_override.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
  std::shared_ptr<std::function<SystemTime()>> fn;
  {
    std::lock_guard lock(g_mutex);
    fn = g_override;
  }
  return fn ? (*fn)() : std::chrono::system_clock::now();
}

ScopedClock::ScopedClock(std::function<SystemTime()> fn) {
  std::lock_guard lock(g_mutex);
  g_override = std::make_shared<std::function<SystemTime()>>(std::move(fn));
  g_has_override.store(true, std::memory_order_release);
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(g_mutex);
  g_override.reset();
  g_has_override.store(false, std::memory_order_release);
}

}  // namespace kr
