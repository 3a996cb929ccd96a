// What the server relies on from the table of connections when it answers
// from another thread than the connection's own: a connection whose request
// came whole is never dropped until it waits again, and one dropped before
// then is told so when its request completes.
#include <gtest/gtest.h>

#include "app/server/connection_limits.h"

namespace kr::test {
namespace {

using app::server::ConnectionLimits;

TEST(ConnectionLimitsSlots, AServedConnectionStaysUntilIdleAndADroppedOneIsToldSo) {
  auto table = ConnectionLimits::make(1, 1);
  auto first = table->admit("10.0.0.1");
  ASSERT_TRUE(first);
  int closings = 0;
  first->on_drop([&] { ++closings; });
  ASSERT_TRUE(first->served());
  // In the middle of its request nothing takes its place.
  EXPECT_FALSE(table->admit("10.0.0.1"));
  EXPECT_EQ(closings, 0);
  first->idle();
  auto second = table->admit("10.0.0.1");
  ASSERT_TRUE(second);
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(first->busy());

  // Dropped while its first request was still coming in.
  int second_closings = 0;
  second->on_drop([&] { ++second_closings; });
  auto third = table->admit("10.0.0.1");
  ASSERT_TRUE(third);
  EXPECT_EQ(second_closings, 1);
  EXPECT_FALSE(second->served());
  EXPECT_TRUE(third->served());
}

}  // namespace
}  // namespace kr::test
