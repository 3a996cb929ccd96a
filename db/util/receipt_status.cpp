#include "db/util/receipt_status.h"

namespace kr {

std::string_view receipt_status_label(double total, double paid) {
  // Amounts are decimal figures held in binary: 100 - 99.995 comes out a hair
  // below 0.005. The tolerance, far below any real amount, keeps a remainder
  // of exactly half a cent on the "partial" side as written.
  constexpr double kTolerance = 1e-9;
  return total - paid >= 0.005 - kTolerance ? "partial" : "received";
}

}  // namespace kr
