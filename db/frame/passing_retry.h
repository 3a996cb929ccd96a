#pragma once
// Work that is safe to repeat, tried again while the database reports a
// fault that passes (DbFault::passing: a deadlock the server broke, a
// serialization failure, a lock not granted, a file held busy). Tills that
// start together on one shared database meet such faults as a matter of
// course; giving up at the first one would leave the work undone until a
// restart.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "db/frame/db_fault.h"

namespace kr::db {

// Runs `attempt` until it returns, a fault that does not pass escapes, or
// `for_at_most` has gone by since the first try (the last fault then
// escapes). Each attempt must leave nothing behind when it throws (its
// transaction rolls back).
template <class F>
auto retry_while_passing(F&& attempt, std::chrono::milliseconds for_at_most = std::chrono::seconds(30))
    -> decltype(attempt()) {
  const auto start = std::chrono::steady_clock::now();
  auto wait = std::chrono::milliseconds(5);
  thread_local std::minstd_rand jitter(std::random_device{}());
  for (;;) {
    try {
      return attempt();
    } catch (const DbFault& e) {
      if (!e.passing() || std::chrono::steady_clock::now() - start >= for_at_most) throw;
    }
    // Tills that met the same deadlock do not come back in step.
    std::this_thread::sleep_for(wait + std::chrono::milliseconds(jitter() % (wait.count() + 1)));
    wait = std::min(wait * 2, std::chrono::milliseconds(250));
  }
}

}  // namespace kr::db
