// Fault rows of stock, batches and serial units.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "stock",
    {},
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
     "stock_adjust",
    },
});

}  // namespace
}  // namespace kr::test
