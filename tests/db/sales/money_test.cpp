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

// Less than half a cent off a whole count of cents, however large the
// amount below a hundred billion and whatever binary error it carries, an
// amount rounds to that count, the double a stored amount of it reads as.
TEST(RoundCents, ANearWholeCountOfCentsRoundsToIt) {
  for (const double cents : {1.0, 7.0, 10.0, 30.0, 705.0, 99999.0, 12345678.0, 1e12, 9999999999999.0})
    for (const double sign : {1.0, -1.0})
      for (const double off : {-0.45, -0.39, -0.3, -1e-7, 0.0, 1e-7, 0.3, 0.39, 0.45}) {
        const double x = sign * (cents + off) / 100;
        EXPECT_EQ(round_cents(x), sign * cents / 100) << x;
      }
  // Sums the books make, each off the cent by its binary error.
  double sum = 0;
  for (int i = 0; i < 1000; ++i) {
    sum += 0.1;
    EXPECT_EQ(round_cents(sum), (i + 1) / 10.0) << i;
  }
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
