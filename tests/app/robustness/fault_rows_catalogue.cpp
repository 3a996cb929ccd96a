// Fault rows of the catalogue: articles, families, references, price lists, the recycle bin.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// An article as the product form sends it.
json product(const std::string& id, double price, double cost, double stock) {
  json p = json::parse(R"({"barcodes":[],"name":"Article","category":"","brand":"","minStock":0,"unit":"",
    "plu":"","wholesaleEnabled":false,"wholesalePrice":0,"wholesaleMinQty":0,"vatRate":0,"supplier":"","image":"",
    "shortLabel":"","buttonColor":"","allowPriceOverride":false,"isActive":true,"packSize":1})");
  p["id"] = id;
  p["barcodes"] = {"200" + id};
  p["price"] = price;
  p["cost"] = cost;
  p["stock"] = stock;
  return p;
}

json by_id(FaultTill& t, const std::string& id) { return {{"id", id}, {"authToken", t.manager_token}}; }

// Article p2 in the recycle bin.
[[maybe_unused]] const bool binned = register_fault_fixture("binned", "till", [](FaultTill& t) {
  t.ok("delete_product", by_id(t, "p2"));
});

// A price list "pl".
[[maybe_unused]] const bool price_list = register_fault_fixture("price-list", "till", [](FaultTill& t) {
  t.ok("save_price_list", {{"priceList", {"pl", "Gros"}}, {"authToken", t.manager_token}});
});

[[maybe_unused]] const bool registered = register_fault_area({
    "catalogue",
    {
        // A new price and cost: the price journal takes a line.
        {"upsert_product", "till",
         [](FaultTill& t) -> json { return {{"product", product("p1", 12, 7, 5)}, {"authToken", t.manager_token}}; }},
        {"bulk_import_products", "till",
         [](FaultTill& t) -> json {
           return {{"products", {product("p1", 11, 6, 5), product("p3", 8, 5, 2)}}, {"authToken", t.manager_token}};
         }},
        {"delete_product", "till", [](FaultTill& t) { return by_id(t, "p2"); }},
        {"bulk_delete_products", "till",
         [](FaultTill& t) -> json { return {{"ids", {"p1", "p2"}}, {"authToken", t.manager_token}}; }},
        {"archived_product_restore", "binned", [](FaultTill& t) { return by_id(t, "p2"); }},
        {"archived_product_purge", "binned", [](FaultTill& t) { return by_id(t, "p2"); }},
        {"save_price_list", "till",
         [](FaultTill& t) -> json {
           return {{"priceList",
                    {{"id", "pl"}, {"name", "Gros"}, {"priority", 1}, {"active", true},
                     {"items", {{{"productId", "p1"}, {"price", 9}}}}, {"customerIds", json::array()}}},
                   {"authToken", t.manager_token}};
         }},
        {"archive_price_list", "price-list", [](FaultTill& t) { return by_id(t, "pl"); }},
    },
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
     "merge_catalog_references",
     "merge_product_families",
     "move_products_to_family",
     "product_variant_matrix_create",
     "reorder_product_families",
     "save_catalog_reference",
     "set_product_family_parent",
     "upsert_product_family",
    },
});

}  // namespace
}  // namespace kr::test
