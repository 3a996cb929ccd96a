// Fault rows of the supplier account: a return refunded in cash, payments,
// a payment placed on an invoice and the supplier's credit applied.
#include "tests/app/robustness/fault_rows.h"
#include "tests/app/robustness/fault_row_setup.h"

namespace kr::test {
namespace {

using nlohmann::json;

json payment(FaultTill& t, double amount, const std::string& method) {
  return {{"supplierId", "s1"},   {"amount", amount},    {"method", method},
          {"userId", "forged"},   {"userName", "forged"}, {"registerId", "forged"},
          {"businessDate", "2025-03-01"}, {"authToken", t.manager_token}};
}

[[maybe_unused]] const bool registered = register_fault_area({
    "purchases",
    {
        // The refund enters the drawer of this PC's register, whatever the
        // window names.
        {"purchase_return_create", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           return {{"terms", {{"payment_method", "cash"}, {"register_id", "forged"}, {"business_date", "2025-03-01"}}},
                   {"refundAmount", 10},
                   {"supplierId", "s1"},
                   {"items", {{{"productId", "p1"}, {"quantity", 1}, {"unitCost", 10}}}},
                   {"sourcePurchaseId", posted_purchase(t)},
                   {"actorId", "forged"},
                   {"actorName", "forged"},
                   {"authToken", t.manager_token}};
         }},
        {"supplier_payment_create", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           posted_purchase(t);
           return payment(t, 15, "cash");
         }},
        // Under a request id, whose key is written in the payment's own
        // transaction: a failure keeps neither.
        {"supplier_payment_create", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           posted_purchase(t);
           json args = payment(t, 15, "cash");
           args["requestId"] = "req-pay-1";
           return args;
         },
         "keyed"},
        // A payment made before the invoice came stays unplaced until it is
        // placed on that invoice.
        {"supplier_payment_allocate", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, -20);
           const json paid = t.ok("supplier_payment_create", payment(t, 20, "transfer"));
           const std::string purchase = posted_purchase(t);
           return {{"paymentId", paid["payment"]["id"]}, {"purchaseId", purchase}, {"amount", 10},
                   {"authToken", t.manager_token}};
         }},
        // An opening balance in the shop's favour is credit for the invoice.
        {"supplier_credit_apply", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 25);
           return {{"supplierId", "s1"}, {"purchaseId", posted_purchase(t)}, {"amount", 20}, {"userId", "forged"},
                   {"authToken", t.manager_token}};
         }},
    },
    {"supplier_credit_available"},
    {},
});

}  // namespace
}  // namespace kr::test
