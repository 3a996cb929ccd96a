// Fault rows of contacts and customer credit: a contact saved, archived and
// restored; a customer's debt settled and a credit paid back through the
// drawer of this PC's register.
#include "tests/app/robustness/fault_row_setup.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Customer "c1" saved by the manager with `balance` (negative: owes the shop).
void lina(FaultTill& t, double balance) {
  t.ok("upsert_contact", {{"contact", contact_record("c1", "client", "Lina", balance, 500)},
                          {"authToken", t.manager_token}});
}

json credit_move(double amount, const std::string& token) {
  return {{"contactId", "c1"}, {"amount", amount}, {"businessDate", "2025-03-01"}, {"authToken", token}};
}

[[maybe_unused]] const bool registered = register_fault_area({
    "contacts",
    {
        {"upsert_contact", "till",
         [](FaultTill& t) -> json {
           return {{"contact", contact_record("c2", "supplier", "Grossiste", -20)}, {"authToken", t.manager_token}};
         }},
        // Without the right to manage contacts a new customer only, with its
        // limit dropped (an opening balance is refused).
        {"upsert_contact", "till",
         [](FaultTill& t) -> json {
           return {{"contact", contact_record("c3", "client", "Nadia", 0, 100)}, {"authToken", t.cashier_token}};
         },
         "cashier"},
        {"delete_contact", "till",
         [](FaultTill& t) -> json {
           lina(t, 0);
           return {{"id", "c1"}, {"authToken", t.manager_token}};
         }},
        {"archived_contact_restore", "till",
         [](FaultTill& t) -> json {
           lina(t, 0);
           t.ok("delete_contact", {{"id", "c1"}, {"authToken", t.manager_token}});
           return {{"id", "c1"}, {"authToken", t.manager_token}};
         }},
        // The payment lands in the cashier's session, whatever user and register
        // the window names.
        {"contacts_settle_credit", "till",
         [](FaultTill& t) -> json {
           lina(t, -50);
           json args = credit_move(20, t.cashier_token);
           args.update({{"userId", "forged"}, {"userName", "forged"}, {"registerId", "forged"}});
           return args;
         }},
        {"contacts_settle_credit", "till",
         [](FaultTill& t) -> json {
           lina(t, -50);
           json args = credit_move(20, t.cashier_token);
           args.update({{"userId", "x"}, {"userName", "x"}, {"registerId", "x"}, {"requestId", "req-settle-1"}});
           return args;
         },
         "keyed"},
        {"contacts_pay_out_credit", "till",
         [](FaultTill& t) -> json {
           lina(t, 30);
           return credit_move(30, t.manager_token);
         }},
    },
    {"archived_contacts_list", "customer_credit_accounts", "customer_statement_get", "get_contacts"},
    {},
});

}  // namespace
}  // namespace kr::test
