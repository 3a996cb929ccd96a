// Fault rows of the catalogue: articles, families, references, price lists, the recycle bin.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "catalogue",
    {},
    {
     "archived_products_list",
     "catalogue_cursor",
     "get_catalog_references",
     "get_price_lists",
     "get_product_families",
     "get_products",
     "price_changes_list",
     "products_by_ids",
     "products_changed_since",
    },
    {
     "archive_price_list",
     "archived_product_purge",
     "archived_product_restore",
     "bulk_delete_products",
     "bulk_import_products",
     "delete_product",
     "merge_catalog_references",
     "merge_product_families",
     "move_products_to_family",
     "product_variant_matrix_create",
     "reorder_product_families",
     "save_catalog_reference",
     "save_price_list",
     "set_product_family_parent",
     "upsert_product",
     "upsert_product_family",
    },
});

}  // namespace
}  // namespace kr::test
