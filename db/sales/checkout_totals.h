#pragma once
// The money figures of a cart: line sum, global discount (as a percentage and
// as an amount), the VAT contained in the VAT-inclusive prices, the amount
// without VAT and the amount due. Pure: no rounding, no bounds, no failure;
// all arithmetic in double precision in one fixed order, so that every
// caller gets the same bits.
#include <span>

#include "db/sales/cart_item.h"

namespace kr::sales {

struct CheckoutTotals {
  double lines_total = 0;
  double discount_percent = 0;
  double discount_amount = 0;
  double vat_total = 0;
  double net_total = 0;
  double gross_total = 0;
};

// `discount_is_fixed`: the value is an amount (capped at the line sum; NaN
// takes the whole sum; on a negative sum it brings the sum towards 0, at
// most to 0), else a percentage of the line sum. In single-rate
// mode `single_rate` applies to every line; otherwise each line's own
// `vatRate` (none or <= 0: no VAT on that line). The VAT is the one rule of
// db/vat/vat_included.h, unrounded. Only quantity, price and vatRate of the
// lines are read.
CheckoutTotals checkout_totals(std::span<const CartItem> lines, bool discount_is_fixed, double discount_value,
                               bool single_rate_mode, double single_rate);

}  // namespace kr::sales
