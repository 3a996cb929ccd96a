// The opening's time-stamp form: only as many fraction digits as needed.
#include <gtest/gtest.h>

#include "db/open/time_text.h"

namespace kr::db {
namespace {

TEST(Rfc3339Auto, UsesNoneThreeSixOrNineFractionDigits) {
  using namespace std::chrono;
  const SystemTime base = sys_days{year{2024} / 5 / 1} + hours{8} + minutes{30};
  EXPECT_EQ(rfc3339_auto(base), "2024-05-01T08:30:00+00:00");
  EXPECT_EQ(rfc3339_auto(base + milliseconds{120}), "2024-05-01T08:30:00.120+00:00");
  EXPECT_EQ(rfc3339_auto(base + microseconds{1}), "2024-05-01T08:30:00.000001+00:00");
  EXPECT_EQ(rfc3339_auto(base + nanoseconds{5}), "2024-05-01T08:30:00.000000005+00:00");
  EXPECT_EQ(rfc3339_auto(SystemTime{} - nanoseconds{1}), "1969-12-31T23:59:59.999999999+00:00");
}

}  // namespace
}  // namespace kr::db
