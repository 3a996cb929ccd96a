#include <gtest/gtest.h>

#include "app/live/till_windows.h"

namespace kr::app {
namespace {

TEST(TillWindows, MainAndTillsTwoToEightCount) {
  const std::pair<const char*, bool> cases[] = {
      {"main", true},     {"till-2", true},  {"till-8", true},   {"till-+3", true},  {"till-02", true},
      {"till-1", false},  {"till-9", false}, {"till-", false},   {"till-+", false},  {"till-2x", false},
      {"till--2", false}, {"Main", false},   {"settings", false}, {"till-99999999999", false},
  };
  for (const auto& [label, counts] : cases) EXPECT_EQ(is_till_window_label(label), counts) << label;
  EXPECT_EQ(count_till_windows({"main", "till-1", "till-4", "report"}), 2);
}

}  // namespace
}  // namespace kr::app
