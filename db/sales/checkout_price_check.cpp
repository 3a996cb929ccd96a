#include "db/sales/checkout_price_check.h"

#include <cmath>
#include <vector>

#include "db/error.h"
#include "db/sales/checkout_totals.h"
#include "db/util/coded_text.h"

namespace kr::sales {

void checkout_price_check(Sale& sale) {
  std::vector<CartItem> lines(sale.items.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].id = sale.items[i].id;
    lines[i].quantity = sale.items[i].quantity;
    lines[i].price = sale.items[i].price;
  }
  const bool fixed = sale.discountType && *sale.discountType == "fixed";
  const CheckoutTotals t = checkout_totals(lines, fixed, sale.discount, false, 0);
  // A sum that overflowed or became NaN would pass the comparison below and
  // be stored as a figure no reader can take back.
  if (!std::isfinite(t.lines_total) || !std::isfinite(t.gross_total)) fail(coded_error("checkout.total-changed"));
  if (std::fabs(t.gross_total - sale.total) > 0.005) fail(total_changed_refusal(t.gross_total));
  sale.subtotal = t.lines_total;
  sale.total = t.gross_total;
}

}  // namespace kr::sales
