// Fault rows of purchases: the posting of a supplier's delivery.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// The purchase request the screen saved before posting.
[[maybe_unused]] const bool draft = register_fault_fixture("purchase-draft", "supplier", [](FaultTill& t) {
  t.exec("INSERT INTO purchase_drafts (id, updated_at) VALUES ('bc-1', 't')");
});

// Everything a posting writes at once: two batches (one by the case), a
// price change, the supplier's debt, the terms, and part paid in cash from
// this till's drawer.
json cash_purchase(FaultTill& t) {
  return {{"terms",
           {{"tax_rate", 19}, {"payment_method", "cash"}, {"register_id", "x"}, {"business_date", "2025-03-01"},
            {"request_id", "bc-1"}, {"wholesale_prices", {{"p1", 3.25}}}}},
          {"supplierId", "s1"},
          {"items",
           {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 2.5}, {"salePrice", 11},
             {"expiryDate", "2026-01-31"}},
            {{"productId", "p2"}, {"cases", 2}, {"unitsPerCase", 12}, {"unitCost", 1}}}},
          {"total", 53.55},
          {"discount", 4},
          {"amountPaid", 20},
          {"authToken", t.manager_token}};
}

[[maybe_unused]] const bool registered = register_fault_area({
    "purchases",
    {
        {"purchase_create", "purchase-draft", cash_purchase},
    },
    {
     // Requests to the outside reading service: nothing is stored.
     "document_scan_cancel",
     "document_scan_send",
    },
    {},
});

}  // namespace
}  // namespace kr::test
