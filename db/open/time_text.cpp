/*
 * Splits the time into whole UTC seconds and leftover nanoseconds, then prints the shortest
 * fraction that loses nothing.
 */
#include "db/open/time_text.h"

#include <ctime>
#include <fmt/format.h>

namespace kr::db {

std::string rfc3339_auto(SystemTime t) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1000000000;
  std::int64_t frac = ns % 1000000000;
  // Division truncates toward zero: 0.25 s before 1970 gives secs 0 and frac -250000000, put right
  // as -1 and 750000000.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac == 0) {
    // whole second: no fraction
  } else if (frac % 1000000 == 0) {
    // 120000000 ns gives ".120".
    out += fmt::format(".{:03}", frac / 1000000);
  } else if (frac % 1000 == 0) {
    out += fmt::format(".{:06}", frac / 1000);
  } else {
    out += fmt::format(".{:09}", frac);
  }
  return out + "+00:00";
}

}  // namespace kr::db
