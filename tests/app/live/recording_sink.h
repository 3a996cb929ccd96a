#pragma once
// An EventSink that keeps every event, for threads under test.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command/invoke.h"

namespace kr::test {

class RecordingSink : public app::EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(m_);
    events_.emplace_back(event, payload_json);
    cv_.notify_all();
  }
  // Waits until at least `n` events have come; returns what came.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t n,
                                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Polls `pred` until it holds or `limit` has passed.
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kr::test
