#pragma once
// Pins the process's time zone (a POSIX TZ text, "EET-2" is two hours east
// of UTC) for the life of the object.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kr::test {

class PinnedZone {
 public:
  explicit PinnedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~PinnedZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  PinnedZone(const PinnedZone&) = delete;
  PinnedZone& operator=(const PinnedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace kr::test
