#include "db/sales/checkout_totals.h"

#include <cmath>

#include "db/vat/vat_included.h"

namespace kr::sales {

CheckoutTotals checkout_totals(std::span<const CartItem> lines, bool discount_is_fixed, double discount_value,
                               bool single_rate_mode, double single_rate) {
  CheckoutTotals t;
  for (const auto& line : lines) t.lines_total += line.quantity * line.price;

  if (discount_is_fixed) {
    // fmin keeps the operand that is a number: a NaN value takes the sum.
    // On a sum below 0 (money given back) the discount lowers the refund,
    // at most to nothing: -100 with 30 gives -70, and 0 leaves -100.
    t.discount_amount = t.lines_total < 0 ? -std::fmin(discount_value, -t.lines_total)
                                          : std::fmin(discount_value, t.lines_total);
    t.discount_percent = t.lines_total > 0 ? (t.discount_amount / t.lines_total) * 100 : 0;
  } else {
    t.discount_amount = (discount_value / 100) * t.lines_total;
    t.discount_percent = discount_value;
  }
  t.gross_total = t.lines_total - t.discount_amount;

  // The discount is spread over the lines in proportion to their amounts.
  const double r = t.lines_total > 0 ? t.gross_total / t.lines_total : 0;
  for (const auto& line : lines) {
    const double rate = single_rate_mode ? single_rate : line.vatRate.value_or(0);
    t.vat_total += vat::vat_included((line.quantity * line.price) * r, rate);
  }
  t.net_total = t.gross_total - t.vat_total;
  return t;
}

}  // namespace kr::sales
