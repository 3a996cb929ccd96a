// The checkout's money figures: line sum, discount both ways, VAT taken out
// of VAT-inclusive prices, and the edges where nothing is bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "db/sales/checkout_totals.h"

namespace kr::sales {
namespace {

CartItem line(double quantity, double price, std::optional<double> vat = std::nullopt) {
  CartItem c;
  c.id = "p";
  c.name = "p";
  c.quantity = quantity;
  c.price = price;
  c.vatRate = vat;
  return c;
}

TEST(CheckoutTotals, PercentageDiscountSpreadsOverTheLinesBeforeTheVat) {
  std::vector<CartItem> lines{line(2, 50), line(1, 100)};
  auto t = checkout_totals(lines, false, 10, true, 19);
  EXPECT_EQ(t.lines_total, 200);
  EXPECT_EQ(t.discount_amount, 20);
  EXPECT_EQ(t.discount_percent, 10);
  EXPECT_EQ(t.gross_total, 180);
  EXPECT_NEAR(t.vat_total, 180.0 * 19 / 119, 1e-12);
  EXPECT_EQ(t.net_total, t.gross_total - t.vat_total);
}

TEST(CheckoutTotals, PerLineRatesAndLinesWithoutARate) {
  std::vector<CartItem> lines{line(1, 119, 19), line(1, 109, 9)};
  auto t = checkout_totals(lines, false, 0, false, 99);  // the single rate is ignored
  EXPECT_DOUBLE_EQ(t.vat_total, 28);
  EXPECT_DOUBLE_EQ(t.net_total, 200);

  // No rate, or one of 0 or less: no VAT, but the amount counts in the sum
  // and the discount.
  std::vector<CartItem> mixed{line(1, 119, 19), line(1, 50), line(1, 50, 0), line(1, 50, -5)};
  auto m = checkout_totals(mixed, true, 26.9, false, 0);
  EXPECT_DOUBLE_EQ(m.lines_total, 269);
  EXPECT_DOUBLE_EQ(m.gross_total, 242.1);
  EXPECT_DOUBLE_EQ(m.vat_total, 119 * 0.9 * 19 / 119);
}

TEST(CheckoutTotals, FixedDiscountIsCappedAtTheSumAndReadAsAPercentage) {
  struct Case {
    const char* name;
    std::vector<CartItem> lines;
    double value;
    double amount, percent, gross;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Case> cases{
      {"within the sum", {line(2, 50)}, 25, 25, 25, 75},
      {"capped", {line(1, 100)}, 150, 100, 100, 0},
      {"NaN takes the sum", {line(1, 100)}, nan, 100, 100, 0},
      {"negative raises the total", {line(1, 100)}, -10, -10, -10, 110},
      {"empty list, positive value", {}, 5, 0, 0, 0},
      {"empty list, negative value passes", {}, -5, -5, 0, 5},
      {"sum below zero: no percentage", {line(-1, 40)}, 10, -10, 0, -30},
  };
  for (const auto& c : cases) {
    auto t = checkout_totals(c.lines, true, c.value, true, 19);
    EXPECT_EQ(t.discount_amount, c.amount) << c.name;
    EXPECT_EQ(t.discount_percent, c.percent) << c.name;
    EXPECT_EQ(t.gross_total, c.gross) << c.name;
  }
}

// Money given back: a fixed discount lowers the refund, never below nothing,
// and a discount of 0 leaves it whole.
TEST(CheckoutTotals, FixedDiscountOnANegativeSumLowersTheRefund) {
  struct Case {
    double quantity, price, value, gross;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {-1, 100, 0, -100}, {-1, 100, 30, -70}, {-1, 100, 100, 0},  {-1, 100, 250, 0},
      {-1, 100, nan, 0},  {1, 100, 0, 100},   {1, 100, 30, 70},   {-2, 25, 10, -40},
  };
  for (const Case& c : cases) {
    std::vector<CartItem> lines{line(c.quantity, c.price)};
    auto t = checkout_totals(lines, true, c.value, false, 0);
    EXPECT_EQ(t.gross_total, c.gross) << c.quantity << " x " << c.price << " less " << c.value;
  }
}

TEST(CheckoutTotals, NoVatWhenTheSumIsNotAboveZeroOrTheRateIsNot) {
  std::vector<CartItem> refund{line(-2, 50, 19)};
  auto t = checkout_totals(refund, false, 0, false, 0);
  EXPECT_EQ(t.lines_total, -100);
  EXPECT_EQ(t.vat_total, 0);
  EXPECT_EQ(t.net_total, t.gross_total);

  std::vector<CartItem> lines{line(1, 100)};
  EXPECT_EQ(checkout_totals(lines, false, 0, true, 0).vat_total, 0);
  EXPECT_EQ(checkout_totals(lines, false, 0, true, -19).vat_total, 0);

  // A percentage in an empty cart: no amount, the percentage as given.
  auto e = checkout_totals({}, false, 12.5, true, 19);
  EXPECT_EQ(e.discount_amount, 0);
  EXPECT_EQ(e.discount_percent, 12.5);
}

TEST(CheckoutTotals, PercentagesAboveAHundredGoBelowZero) {
  std::vector<CartItem> lines{line(1, 100)};
  auto t = checkout_totals(lines, false, 150, true, 19);
  EXPECT_EQ(t.gross_total, -50);
  // r = -0.5 spreads a negative amount: the VAT follows the sign.
  EXPECT_DOUBLE_EQ(t.vat_total, -50.0 * 19 / 119);
}

}  // namespace
}  // namespace kr::sales
