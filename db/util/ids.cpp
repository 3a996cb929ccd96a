/*
 * Builds identifiers and time texts from the clock in now(). new_id joins the kind, the
 * milliseconds and a suffix that draws on a counter shared by all threads.
 */
#include "db/util/ids.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <fmt/format.h>

#include "db/util/clock.h"

namespace kr {

namespace {
std::atomic<std::uint64_t> g_counter{0};

std::int64_t nanos_since_epoch() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
}
}  // namespace

std::string now_unix_text() {
  const std::int64_t ns = nanos_since_epoch();
  if (ns < 0) return "0";
  return std::to_string(ns / 1000000);
}

std::string unique_id_suffix() {
  const std::int64_t ns = nanos_since_epoch();
  const std::uint64_t sub = ns < 0 ? 0 : static_cast<std::uint64_t>(ns % 1000000000);
  // The atomic step hands each caller a different number, even when threads read the same time.
  const std::uint64_t n = g_counter.fetch_add(1, std::memory_order_seq_cst);
  return fmt::format("{:x}{:x}", sub, n);
}

std::string new_id(std::string_view kind) {
  return fmt::format("{}-{}-{}", kind, now_unix_text(), unique_id_suffix());
}

std::string now_timestamp_text() {
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  std::int64_t secs = ms / 1000;
  std::int64_t frac = ms % 1000;
  // Division truncates toward zero, so before 1970 the remainder is negative: -1 ms becomes second
  // -1 with 999 ms.
  if (frac < 0) {
    frac += 1000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, frac);
}

}  // namespace kr
