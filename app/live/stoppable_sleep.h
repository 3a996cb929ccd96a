#pragma once
// A sleep that ends early when the thread is asked to stop.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace kr::app {

// Returns false when stop was requested (before or during the sleep).
inline bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace kr::app
