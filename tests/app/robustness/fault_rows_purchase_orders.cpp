// Fault rows of purchase orders, the supplier catalogue and purchase drafts.
#include "tests/app/robustness/fault_rows.h"
#include "tests/app/robustness/fault_row_setup.h"

namespace kr::test {
namespace {

using nlohmann::json;

// One line of 10 units at 4, so 40 in all. The outer braces of "lines" make an array because their
// single element is an object, not a key and value pair. Supplier s1 must be added before this is
// sent.
json order_input() {
  return {{"supplierId", "s1"}, {"orderDate", "2025-03-01"},
          {"lines", {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 4}}}}};
}

// A pack holds 6 units, so the target stock of 12 is two packs and the minimum order is one.
json catalogue_entry() {
  return {{"supplierId", "s1"}, {"productId", "p1"}, {"unitsPerPack", 6}, {"minimumOrderPacks", 1},
          {"leadTimeDays", 2},  {"unitCost", 4},     {"targetStock", 12}, {"preferred", true}};
}

// The id is blank, and the user and update time are made-up values; only the token tells who is
// calling. Later steps must use the id the save returns, not the one sent here.
json draft_args(FaultTill& t) {
  return {{"draft",
           {{"id", " "}, {"storeId", "default"}, {"userId", "forged"}, {"items", {{{"productId", "p1"}}}},
            {"updatedAt", "1999"}}},
          {"authToken", t.manager_token}};
}

// Really saves a draft while the arguments are being built, so the delete and restore rows have
// one to work on.
std::string saved_draft(FaultTill& t) { return t.ok("purchase_draft_save", draft_args(t))["id"]; }

[[maybe_unused]] const bool registered = register_fault_area({
    "purchase-orders",
    {
        {"purchase_order_save", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           return {{"input", order_input()}, {"authToken", t.manager_token}};
         }},
        {"purchase_order_transition", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           // The order must be stored first, as the transition takes the id this save returns.
           const json saved = t.ok("purchase_order_save", {{"input", order_input()}, {"authToken", t.manager_token}});
           return {{"id", saved["id"]}, {"action", "approve"}, {"reason", nullptr}, {"authToken", t.manager_token}};
         }},
        {"supplier_catalog_save", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           return {{"input", catalogue_entry()}, {"authToken", t.manager_token}};
         }},
        {"supplier_catalog_archive", "till",
         [](FaultTill& t) -> json {
           add_supplier(t, 0);
           const json saved =
               t.ok("supplier_catalog_save", {{"input", catalogue_entry()}, {"authToken", t.manager_token}});
           // This is the id of the catalogue entry just saved, not that of the supplier or the
           // product.
           return {{"id", saved["id"]}, {"authToken", t.manager_token}};
         }},
        {"purchase_draft_save", "till", draft_args},
        {"purchase_draft_delete", "till",
         [](FaultTill& t) -> json {
           return {{"id", saved_draft(t)}, {"authToken", t.manager_token}};
         }},
        {"purchase_draft_restore", "till",
         [](FaultTill& t) -> json {
           const std::string id = saved_draft(t);
           // Restoring needs a draft that is already deleted, so the id is kept from the save and
           // used for both calls.
           t.ok("purchase_draft_delete", {{"id", id}, {"authToken", t.manager_token}});
           return {{"id", id}, {"authToken", t.manager_token}};
         }},
    },
    {"purchase_drafts_archived_list", "purchase_drafts_list", "purchase_orders_list", "reorder_suggestions_list",
     "supplier_catalog_list"},
    {},
});

}  // namespace
}  // namespace kr::test
