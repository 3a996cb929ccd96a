// The checkout's price check: the server's own subtotal and total, the
// 0.005 tolerance, "fixed" spelt exactly, and sums that stop being numbers.
#include <gtest/gtest.h>

#include "db/error.h"
#include "db/sales/checkout_price_check.h"

namespace kr::sales {
namespace {

// Each pair is a quantity and a unit price; total is the figure the till sends.
Sale sale_of(std::vector<std::pair<double, double>> lines, double discount, std::optional<std::string> type,
             double total) {
  Sale s;
  s.id = "s";
  for (auto [q, p] : lines) {
    SaleItem i;
    i.id = "p";
    i.quantity = q;
    i.price = p;
    s.items.push_back(i);
  }
  s.discount = discount;
  s.discountType = std::move(type);
  s.total = total;
  // No case adds up to -1, so a passing sale shows that the check itself wrote the subtotal.
  s.subtotal = -1;
  return s;
}

// Takes the sale by reference, so the caller can see what the check wrote into it.
std::string check(Sale& s) {
  try {
    checkout_price_check(s);
    return "ok";
  } catch (const Error& e) {
    return e.what();
  }
}

// 200 less 10% is 180: 180.004 is 0.004 away and is replaced by 180, while 180.006 is refused. A
// fixed 30 on 25.5 stops at 25.5, leaving 0. Infinity minus infinity is NaN, which compares false
// with everything, so the check must refuse it without relying on a "difference too large" test.
TEST(CheckoutPriceCheck, RecomputesWithinTheToleranceAndRefusesBeyondIt) {
  struct Case {
    const char* name;
    Sale sale;
    std::string outcome;
    // Compared only when the outcome is "ok"; the zeros in refused rows are fillers.
    double subtotal, total;  // after a pass
  } cases[] = {
      {"no discount", sale_of({{2, 10}, {1, 5.5}}, 0, std::nullopt, 25.5), "ok", 25.5, 25.5},
      {"fixed capped", sale_of({{2, 10}, {1, 5.5}}, 30, "fixed", 0), "ok", 25.5, 0},
      {"percent, 180.004 sent", sale_of({{2, 100}}, 10, std::nullopt, 180.004), "ok", 200, 180},
      {"percent text, 179.996 sent", sale_of({{2, 100}}, 10, "percent", 179.996), "ok", 200, 180},
      {"180.006 sent", sale_of({{2, 100}}, 10, std::nullopt, 180.006), R"(kr:checkout.total-changed {"total":180.0})", 0, 0},
      {"Fixed is a percentage", sale_of({{2, 100}}, 10, "Fixed", 190), R"(kr:checkout.total-changed {"total":180.0})", 0, 0},
      {"no lines", sale_of({}, 10, std::nullopt, 0), "ok", 0, 0},
      {"total in exponent form", sale_of({{1, 1e16}}, 0, std::nullopt, 0), R"(kr:checkout.total-changed {"total":1e16})", 0, 0},
      {"overflow to infinity", sale_of({{1e200, 1e200}}, 0, std::nullopt, 0), "kr:checkout.total-changed", 0, 0},
      {"infinity minus infinity", sale_of({{1e200, 1e200}, {-1e200, 1e200}}, 0, std::nullopt, 0),
       "kr:checkout.total-changed", 0, 0},
  };
  for (auto& c : cases) {
    // Copied before the call because the check changes the sale in place.
    const Sale before = c.sale;
    EXPECT_EQ(check(c.sale), c.outcome) << c.name;
    if (c.outcome == "ok") {
      EXPECT_EQ(c.sale.subtotal, c.subtotal) << c.name;
      EXPECT_EQ(c.sale.total, c.total) << c.name;
    } else {
      EXPECT_EQ(c.sale, before) << c.name;  // a refused sale is left as it was
    }
  }
}

}  // namespace
}  // namespace kr::sales
