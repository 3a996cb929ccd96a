// Fault rows of the catalogue: articles, families, references, price lists, the recycle bin.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// An article as the product form sends it.
json product(const std::string& id, double price, double cost, double stock) {
  // The fields no row varies come from JSON text, which keeps the empty list, the booleans and the
  // numbers in their exact types. The id, barcodes, price, cost and stock are set below.
  json p = json::parse(R"({"barcodes":[],"name":"Article","category":"","brand":"","minStock":0,"unit":"",
    "plu":"","wholesaleEnabled":false,"wholesalePrice":0,"wholesaleMinQty":0,"vatRate":0,"supplier":"","image":"",
    "shortLabel":"","buttonColor":"","allowPriceOverride":false,"isActive":true,"packSize":1})");
  p["id"] = id;
  // The braces make a list of one code built from the id: "p1" gives ["200p1"]. Articles with
  // different ids therefore do not share a barcode when one import carries two of them.
  p["barcodes"] = {"200" + id};
  p["price"] = price;
  p["cost"] = cost;
  p["stock"] = stock;
  return p;
}

// Serves articles and price lists alike, since deleting, restoring, purging and archiving all take
// an id and a token.
json by_id(FaultTill& t, const std::string& id) { return {{"id", id}, {"authToken", t.manager_token}}; }

// Article p2 in the recycle bin.
[[maybe_unused]] const bool binned = register_fault_fixture("binned", "till", [](FaultTill& t) {
  // Goes through the same command and arguments as the delete_product row, so the restore and
  // purge rows start from what that command leaves.
  t.ok("delete_product", by_id(t, "p2"));
});

// A price list "pl".
[[maybe_unused]] const bool price_list = register_fault_fixture("price-list", "till", [](FaultTill& t) {
  // Two plain strings in braces become the JSON array ["pl", "Gros"], so the fields go by position
  // here. The save_price_list row sends them by name.
  t.ok("save_price_list", {{"priceList", {"pl", "Gros"}}, {"authToken", t.manager_token}});
});

// Two families, "fa" holding p1 and "fb" holding p2, and two aisles, p1 on "R1".
[[maybe_unused]] const bool families = register_fault_fixture("families", "till", [](FaultTill& t) {
  // The families must exist before the moves below name them.
  for (const char* id : {"fa", "fb"})
    t.ok("upsert_product_family", {{"family", {{"id", id}, {"name", std::string("Famille ") + id}}},
                                   {"authToken", t.manager_token}});
  // One call per article, because a call takes a single familyId. With p2 in "fb", moving it to
  // "fa" or merging "fb" into "fa" has an article to act on.
  t.ok("move_products_to_family", {{"productIds", {"p1"}}, {"familyId", "fa"}, {"authToken", t.manager_token}});
  t.ok("move_products_to_family", {{"productIds", {"p2"}}, {"familyId", "fb"}, {"authToken", t.manager_token}});
  // The ids come from the replies, so they are kept in t.made under the aisle's name for the
  // UPDATE below and for the merge row.
  for (const char* name : {"R1", "R2"})
    t.made[name] = t.ok("save_catalog_reference", {{"kind", "aisle"}, {"name", name}, {"authToken", t.manager_token}})["id"];
  // Written straight to the table, without running an article command. It gives the merge of R1
  // into R2 an article that points at the source.
  t.exec("UPDATE products SET aisle_id = '" + t.made["R1"] + "' WHERE id = 'p1'");
});

// Adds the manager's token to a copy of the arguments. They must be an object: setting a named key
// on a JSON array throws.
json families_args(FaultTill& t, json args) {
  args["authToken"] = t.manager_token;
  return args;
}

// The families rows each ask for a change from what their fixture built: "fb" goes under "fa", the
// order becomes "fb", "fa", and p2 changes family. Arguments that matched the fixture would leave
// the command little or nothing to write.
[[maybe_unused]] const bool registered = register_fault_area({
    "catalogue",
    {
        // A new price and cost: the price journal takes a line.
        {"upsert_product", "till",
         [](FaultTill& t) -> json { return {{"product", product("p1", 12, 7, 5)}, {"authToken", t.manager_token}}; }},
        // A new article with stock: its first stock enters the books.
        {"upsert_product", "till",
         [](FaultTill& t) -> json { return {{"product", product("p3", 8, 5, 4)}, {"authToken", t.manager_token}}; },
         "stock"},
        {"bulk_import_products", "till",
         [](FaultTill& t) -> json {
           // One article already there and one new, so a single import both updates p1 and creates
           // p3.
           return {{"products", {product("p1", 11, 6, 5), product("p3", 8, 5, 2)}}, {"authToken", t.manager_token}};
         }},
        // The file's stock of an article already there: the import books the change.
        {"bulk_import_products", "till",
         [](FaultTill& t) -> json {
           return {{"products", {product("p1", 10, 6, 3)}}, {"authToken", t.manager_token}};
         },
         "stock"},
        {"delete_product", "till", [](FaultTill& t) { return by_id(t, "p2"); }},
        {"bulk_delete_products", "till",
         [](FaultTill& t) -> json { return {{"ids", {"p1", "p2"}}, {"authToken", t.manager_token}}; }},
        {"archived_product_restore", "binned", [](FaultTill& t) { return by_id(t, "p2"); }},
        {"archived_product_purge", "binned", [](FaultTill& t) { return by_id(t, "p2"); }},
        {"save_price_list", "till",
         [](FaultTill& t) -> json {
           // Empty braces would not give an empty list, so customerIds spells out json::array().
           // The items list holds one entry, p1 at 9.
           return {{"priceList",
                    {{"id", "pl"}, {"name", "Gros"}, {"priority", 1}, {"active", true},
                     {"items", {{{"productId", "p1"}, {"price", 9}}}}, {"customerIds", json::array()}}},
                   {"authToken", t.manager_token}};
         }},
        {"archive_price_list", "price-list", [](FaultTill& t) { return by_id(t, "pl"); }},
        {"upsert_product_family", "till",
         [](FaultTill& t) { return families_args(t, {{"family", {{"id", "fa"}, {"name", "Boissons"}}}}); }},
        {"move_products_to_family", "families",
         [](FaultTill& t) { return families_args(t, {{"productIds", {"p2"}}, {"familyId", "fa"}}); }},
        {"set_product_family_parent", "families",
         [](FaultTill& t) { return families_args(t, {{"familyId", "fb"}, {"parentId", "fa"}}); }},
        {"reorder_product_families", "families",
         [](FaultTill& t) { return families_args(t, {{"orderedIds", {"fb", "fa"}}}); }},
        {"merge_product_families", "families",
         [](FaultTill& t) { return families_args(t, {{"sourceId", "fb"}, {"targetId", "fa"}}); }},
        {"save_catalog_reference", "till",
         [](FaultTill& t) { return families_args(t, {{"kind", "brand"}, {"name", "Maison"}}); }},
        {"merge_catalog_references", "families",
         [](FaultTill& t) {
           // The ids are looked up when the arguments are built, after the fixture has stored
           // them. R1 is the source because p1 sits on it.
           return families_args(t, {{"kind", "aisle"}, {"sourceId", t.made["R1"]}, {"targetId", t.made["R2"]}});
         }},
        {"product_variant_matrix_create", "till",
         [](FaultTill& t) {
           // A single variant row whose six values go by position, so their order matters and none
           // can be left out of the middle.
           return families_args(t, {{"parentId", "p1"}, {"rows", json::array({json::array({"XL", json::object(), "", "", 10, 1})})}});
         }},
    },
    {
     "archived_products_list",
     "catalogue_cursor",
     "get_catalog_references",
     "get_price_lists",
     "get_product_families",
     "get_products",
     "price_changes_list",
     "product_by_code",
     "products_by_ids",
     "products_changed_since",
     "products_first_by_name",
    },
    {},
});

}  // namespace
}  // namespace kr::test
