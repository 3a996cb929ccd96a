// Fault rows of stock, batches and serial units.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

// Registered during static initialisation, this area gives the walk a single stock adjustment and
// lets the coverage test account for the other listed names.
[[maybe_unused]] const bool registered = register_fault_area({
    "stock",
    {
        {"stock_adjust", "till",
         [](FaultTill& t) -> nlohmann::json {
           // The fixture stocks five of p1, so a delta of -2 stays above zero.
           return {{"productId", "p1"}, {"delta", -2}, {"reason", "Casse"}, {"note", "vitrine"},
                   {"authToken", t.manager_token}};
         }},
    },
    {
     "list_inventory_batches",
     "product_units_find",
     "product_units_list",
     "stock_movements_list",
     "stock_movements_of_product",
    },
    {
     "product_unit_remove",
     "product_units_add",
    },
});

}  // namespace
}  // namespace kr::test
