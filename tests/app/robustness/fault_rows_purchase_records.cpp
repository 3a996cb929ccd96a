// Fault rows of a posted purchase's corrections, variants made from the
// purchase screen and the supplier documents filed with a purchase.
#include "tests/app/robustness/fault_rows.h"
#include "tests/app/robustness/fault_row_setup.h"

namespace kr::test {
namespace {

using nlohmann::json;

// These rows prepare what they need inside their argument functions: the correction and the
// attachment each add the supplier, then post a purchase and pass its id, while the variant needs
// only product p1.
[[maybe_unused]] const bool registered = register_fault_area({
    "purchases",
    {
        {"purchase_update", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           // The items are sent as a full list, here 2 units at 12, or 24 in all. The actor fields
           // are made-up values beside the real token, which alone tells who is calling.
           return {{"id", posted_purchase(t)},
                   {"supplierId", "s1"},
                   {"items", {{{"productId", "p1"}, {"quantity", 2}, {"unitCost", 12}}}},
                   {"actorId", "forged"},
                   {"actorName", "forged"},
                   {"authToken", t.manager_token}};
         }},
        {"purchase_variant_create", "till",
         [](FaultTill& t) -> json {
           return {{"parentId", "p1"}, {"label", "Rouge"}, {"barcode", "222"}, {"authToken", t.manager_token}};
         }},
        {"purchase_attachment_add", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           // The content travels as a JSON array of eleven numbers, not as a string, and the file
           // name and type both say PNG.
           return {{"purchaseId", posted_purchase(t)},
                   {"fileName", "scan.png"},
                   {"mimeType", "image/png"},
                   {"content", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3}},
                   {"authToken", t.manager_token}};
         }},
    },
    {"purchase_attachment_read", "purchase_attachments_list", "purchase_returns_list", "purchase_variants_list",
     "purchase_versions_list", "purchases_list", "supplier_payments_list"},
    {},
});

}  // namespace
}  // namespace kr::test
