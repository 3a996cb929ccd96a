// Fault rows of the sales area: the checkout, refunds and the exchange.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// The sale "s1" and a customer with an account.
[[maybe_unused]] const bool client = register_fault_fixture("sale-client", "sale", [](FaultTill& t) {
  // The balance starts at 0, so whatever is put on the account is the customer's whole debt.
  t.exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
});

// The checkout and sales_create build a new sale from sale_args; the other rows act on sale s1,
// which their fixture must already hold.
[[maybe_unused]] const bool registered = register_fault_area({
    "sales",
    {
        {"sales_finalize_register_checkout", "till", [](FaultTill& t) { return t.sale_args("att-1"); }},
        {"sales_create", "till",
         [](FaultTill& t) -> json {
           // Takes just the sale out of the checkout's arguments, so both rows sell the same
           // thing; the token is left behind and has to be added again below.
           json sale = t.sale_args("q1")["payload"]["sale"];
           sale["timestamp"] = "";  // stamped by the till
           return {{"sale", sale}, {"authToken", t.cashier_token}};
         }},
        {"sales_put_on_account", "sale-client",
         [](FaultTill& t) -> json {
           // Needs "sale-client" and not plain "sale", because customer c1 exists only there. The
           // override is off, so the credit limit applies as usual.
           return {{"saleId", "s1"}, {"customerId", "c1"}, {"received", 4}, {"creditLimitOverride", false},
                   {"authToken", t.manager_token}};
         }},
        {"sales_refund", "sale",
         [](FaultTill& t) -> json {
           return {{"saleId", "s1"}, {"reason", "Produit défectueux"}, {"authToken", t.manager_token},
                   {"attemptId", "ret-1"}};
         }},
        {"sales_refund_items", "sale",
         [](FaultTill& t) -> json {
           // Returns p2 alone, where the row above names no items and refunds the sale as a whole.
           // The sale must therefore contain p2.
           return {{"saleId", "s1"}, {"itemIds", {"p2"}}, {"reason", "Produit défectueux"},
                   {"authToken", t.manager_token}, {"attemptId", "ret-1"}};
         }},
        {"sales_exchange", "sale",
         [](FaultTill& t) -> json {
           // Gives back p2 and takes one p1 in the same call. Both flags are false, so the
           // exchange claims no exception for the credit limit or for missing stock.
           return {{"attemptId", "ech-1"},
                   {"sourceSaleId", "s1"},
                   {"returnedItemIds", {"p2"}},
                   {"replacements", {{{"productId", "p1"}, {"quantity", 1}}}},
                   {"reason", "Taille"},
                   {"creditLimitOverride", false},
                   {"confirmedNoStock", false},
                   {"authToken", t.manager_token}};
         }},
    },
    {"customer_exchanges_list", "customer_returns_list", "items_last_sold", "reports_sales_figures", "resolve_sale_cost",
     "sale_find", "sales_between", "sales_page_between", "sales_page_in_times", "sales_changed_since", "sales_cursor", "sales_list", "sales_of_customer",
     "sales_with_product"},
    {},
});

}  // namespace
}  // namespace kr::test
