// Rounding to cents on the decimal text, and the stamp duty's brackets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/sales/money.h"

namespace kr::sales {
namespace {

TEST(RoundCents, HalfAwayFromZeroOnTheShortestDecimalText) {
  struct Case {
    double x, want;
  } cases[] = {
      {1.005, 1.01},   {2.675, 2.68},  {-1.005, -1.01}, {1.004999999999999, 1.0}, {0.125, 0.13},
      {-0.125, -0.13}, {0.005, 0.01},  {0.0049, 0.0},   {0.0005, 0.0},            {12.0, 12.0},
      {99.995, 100.0}, {1e-7, 0.0},    {123456789.125, 123456789.13},          {1e20, 1e20},
      {0.1 + 0.2, 0.3}, {1234567890123.455, 1234567890123.46},
  };
  for (const auto& c : cases) EXPECT_EQ(round_cents(c.x), c.want) << c.x;
  // Nothing left is no negative amount: it never reads "-0,00".
  for (const double x : {-0.001, -0.0, -0.004999})
    EXPECT_FALSE(std::signbit(round_cents(x))) << x;
  EXPECT_TRUE(std::isnan(round_cents(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(round_cents(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

TEST(StampDuty, BracketsAndCeilingOnTheTotalInWholeCents) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double total, duty;
  } cases[] = {
      {250, 0},       {300, 0},         {300.004, 0},      {300.01, 5},    {350, 5},
      {500, 5},       {501, 6},         {30000, 300},      {30000.000000000004, 300},
      {30001, 451.5}, {100000, 1500},   {100001, 2002},    {1000, 10},     {0, 0},
      {-500, 0},      {inf, 0},         {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e16, 2e14},
  };
  for (const auto& c : cases) EXPECT_EQ(stamp_duty(c.total), c.duty) << c.total;
}

}  // namespace
}  // namespace kr::sales
