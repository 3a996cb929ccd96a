/*
 * Compares the unpaid remainder with half a cent; overpayment counts as "received".
 */
#include "db/util/receipt_status.h"

namespace kr {

std::string_view receipt_status_label(double total, double paid) {
  return total - paid >= 0.005 ? "partial" : "received";
}

}  // namespace kr
