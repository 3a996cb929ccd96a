#pragma once
// The one clock of the program. Everything that reads the time goes through
// `now()`, so that tests can fix it.
#include <chrono>
#include <functional>

namespace kr {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime now();

// Replaces the clock for the life of the object (tests only).
class ScopedClock {
 public:
  explicit ScopedClock(std::function<SystemTime()> fn);
  explicit ScopedClock(SystemTime fixed) : ScopedClock([fixed] { return fixed; }) {}
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace kr
