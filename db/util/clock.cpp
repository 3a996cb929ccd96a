/*
 * Gives the time from the system clock or from the newest living override. Overrides sit in one
 * list under a mutex, and an atomic flag tells whether it holds any, so calls without an override
 * take no lock.
 */
#include "db/util/clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace kr {

namespace {
std::mutex g_mutex;
// The clocks in force, the latest last; each goes when its owner does,
// whatever the order.
std::vector<std::shared_ptr<std::function<SystemTime()>>> g_clocks;
std::atomic<bool> g_has_override{false};
}  // namespace

SystemTime now() {
  if (!g_has_override.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
  std::shared_ptr<std::function<SystemTime()>> fn;
  {
    std::lock_guard lock(g_mutex);
    // The copied pointer keeps the function alive once the lock is released, even if its
    // ScopedClock ends before the call below.
    if (!g_clocks.empty()) fn = g_clocks.back();
  }
  // Empty when the last override went away between the flag check and the lock.
  return fn ? (*fn)() : std::chrono::system_clock::now();
}

std::string local_date_today() {
  const std::time_t t = std::chrono::system_clock::to_time_t(now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

ScopedClock::ScopedClock(std::function<SystemTime()> fn)
    : own_(std::make_shared<std::function<SystemTime()>>(std::move(fn))) {
  std::lock_guard lock(g_mutex);
  g_clocks.push_back(own_);
  g_has_override.store(true, std::memory_order_release);
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(g_mutex);
  // Removes by pointer identity, so ending an older clock leaves a newer one in force.
  g_clocks.erase(std::remove(g_clocks.begin(), g_clocks.end(), own_), g_clocks.end());
  g_has_override.store(!g_clocks.empty(), std::memory_order_release);
}

}  // namespace kr
