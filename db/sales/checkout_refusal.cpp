#include "db/sales/checkout_price_check.h"

#include "db/json/write.h"
#include "db/util/coded_text.h"

namespace kr::sales {

// Written here rather than through the JSON value's own printer so that the
// total takes the records' number form (180.0, 1e16).
std::string total_changed_refusal(double computed_total) {
  std::string out = coded_error("checkout.total-changed");
  out += " {\"total\":";
  json::write_number(out, computed_total);
  out += '}';
  return out;
}

}  // namespace kr::sales
