#pragma once
// The server's own figures for a till's sale: the subtotal and total are
// recomputed from the lines and the global discount, and a sale whose sent
// total is more than 0.005 away is refused, so what is recorded follows
// from the lines.
#include <string>

#include "db/sales/sale.h"

namespace kr::sales {

// Recomputes the sale's figures ("fixed" exactly: the discount is an amount;
// anything else: a percentage). Refuses with
//   kr:checkout.total-changed {"total":<computed amount due>}
// when |computed − sale.total| > 0.005, and with the bare code when the
// computed sum or amount is not finite (lines of 1e200 × 1e200); the sale is
// then unchanged. Otherwise sets subtotal and total to the computed values.
// Throws kr::Error with the refusal.
void checkout_price_check(Sale& sale);

// The refusal text for a computed amount due.
std::string total_changed_refusal(double computed_total);

}  // namespace kr::sales
