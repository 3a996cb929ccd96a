// Fault rows of stock: adjustments, stock entries and their batches,
// stocktakes, assemblies, serial units.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

json stock_entry(FaultTill& t) {
  return {{"productId", "p1"}, {"quantity", 3}, {"unitCost", 2.5}, {"supplierId", "s1"}, {"buyingMode", "unit"},
          {"totalCost", 0}, {"amountPaid", 5}, {"authToken", t.manager_token}};
}

// A supplier's delivery of p1 paid in part, in one batch of its own.
[[maybe_unused]] const bool batch = register_fault_fixture("batch", "supplier", [](FaultTill& t) {
  t.ok("add_inventory_batch", stock_entry(t));
  t.made["batch"] = t.text("SELECT CAST(MAX(id) AS TEXT) FROM inventory_batches");
});

// A stocktake of every article, open for counting.
[[maybe_unused]] const bool stocktake = register_fault_fixture("stocktake", "till", [](FaultTill& t) {
  t.made["stocktake"] =
      t.ok("stocktake_create", {{"name", "Inventaire"}, {"scopeKind", "all"}, {"blindCount", false},
                                {"authToken", t.manager_token}})["session"]["id"];
});

// The same, counted: p1 short by one, p2 as expected.
[[maybe_unused]] const bool counted = register_fault_fixture("stocktake-counted", "stocktake", [](FaultTill& t) {
  const std::string id = t.made["stocktake"];
  t.ok("stocktake_count_line", {{"sessionId", id}, {"productId", "p1"}, {"countedQuantity", 4},
                                {"varianceReason", "casse"}, {"authToken", t.manager_token}});
  t.ok("stocktake_count_line",
       {{"sessionId", id}, {"productId", "p2"}, {"countedQuantity", 3}, {"authToken", t.manager_token}});
});

// The counted stocktake sent for review.
[[maybe_unused]] const bool review = register_fault_fixture("stocktake-review", "stocktake-counted", [](FaultTill& t) {
  t.ok("stocktake_submit", {{"id", t.made["stocktake"]}, {"authToken", t.manager_token}});
});

json recipe() {
  return {{"outputProductId", "p1"}, {"name", "Lot"}, {"outputQuantity", 1},
          {"items", {{{"componentProductId", "p2"}, {"quantity", 1}}}}};
}

// A recipe making one p1 of one p2.
[[maybe_unused]] const bool recipe_saved = register_fault_fixture("recipe", "till", [](FaultTill& t) {
  t.made["recipe"] = t.ok("assembly_recipe_save", {{"recipe", recipe()}, {"userId", "x"}, {"userName", "x"},
                                                   {"authToken", t.manager_token}})["id"];
});

json assembly(FaultTill& t, const std::string& kind) {
  return {{"request", {{"recipeId", t.made["recipe"]}, {"kind", kind}, {"outputQuantity", 2}}},
          {"authToken", t.manager_token}};
}

json serials(FaultTill& t) {
  return {{"productId", "p1"}, {"serials", {"SN-1", "SN-2"}}, {"authToken", t.manager_token}};
}

// Two serial numbers of p1 on the shelf.
[[maybe_unused]] const bool units = register_fault_fixture("units", "till", [](FaultTill& t) {
  t.ok("product_units_add", serials(t));
});

json by_id(FaultTill& t, const std::string& made) { return {{"id", t.made[made]}, {"authToken", t.manager_token}}; }

[[maybe_unused]] const bool registered = register_fault_area({
    "stock",
    {
        {"stock_adjust", "till",
         [](FaultTill& t) -> json {
           return {{"productId", "p1"}, {"delta", -2}, {"reason", "Casse"}, {"note", "vitrine"},
                   {"authToken", t.manager_token}};
         }},
        {"add_inventory_batch", "supplier", stock_entry},
        {"inventory_batch_set_expiry", "batch",
         [](FaultTill& t) -> json {
           return {{"batchId", std::stoll(t.made["batch"])}, {"expiryDate", "2025-06-30"},
                   {"authToken", t.manager_token}};
         }},
        {"stocktake_create", "till",
         [](FaultTill& t) -> json {
           return {{"name", "Inventaire"}, {"scopeKind", "all"}, {"blindCount", true}, {"authToken", t.manager_token}};
         }},
        {"stocktake_count_line", "stocktake",
         [](FaultTill& t) -> json {
           return {{"sessionId", t.made["stocktake"]}, {"productId", "p1"}, {"countedQuantity", 4},
                   {"varianceReason", "casse"}, {"note", "vitrine"}, {"authToken", t.manager_token}};
         }},
        {"stocktake_submit", "stocktake-counted", [](FaultTill& t) { return by_id(t, "stocktake"); }},
        {"stocktake_cancel", "stocktake", [](FaultTill& t) { return by_id(t, "stocktake"); }},
        {"stocktake_post", "stocktake-review", [](FaultTill& t) { return by_id(t, "stocktake"); }},
        {"assembly_recipe_save", "till",
         [](FaultTill& t) -> json {
           return {{"recipe", recipe()}, {"userId", "x"}, {"userName", "x"}, {"authToken", t.manager_token}};
         }},
        {"assembly_recipe_archive", "recipe",
         [](FaultTill& t) -> json {
           return {{"id", t.made["recipe"]}, {"userId", "x"}, {"authToken", t.manager_token}};
         }},
        {"assembly_post", "recipe", [](FaultTill& t) { return assembly(t, "build"); }, "build"},
        {"assembly_post", "recipe", [](FaultTill& t) { return assembly(t, "break"); }, "break"},
        {"product_units_add", "till", serials},
        {"product_unit_remove", "units",
         [](FaultTill& t) -> json {
           return {{"productId", "p1"}, {"serial", "SN-2"}, {"authToken", t.manager_token}};
         }},
    },
    {
     "assembly_documents_list",
     "assembly_recipes_list",
     "list_inventory_batches",
     "product_units_find",
     "product_units_list",
     "stock_movements_list",
     "stock_movements_of_product",
     "stocktake_get",
     "stocktakes_list",
    },
    {},
});

}  // namespace
}  // namespace kr::test
