#pragma once
// The one clock of the program. Everything that reads the time goes through
// `now()`, so that tests can fix it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kr {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime now();

// The date of now() in the machine's time zone (the shop's), "%Y-%m-%d".
std::string local_date_today();

// Replaces the clock for the life of the object (tests only). Clocks nest:
// the latest one alive is in force.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<SystemTime()> fn);
  explicit ScopedClock(SystemTime fixed) : ScopedClock([fixed] { return fixed; }) {}
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<std::function<SystemTime()>> own_;
};

}  // namespace kr
