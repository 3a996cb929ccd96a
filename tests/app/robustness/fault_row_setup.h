#pragma once
// States the contact and purchase fault rows start from, made through the
// commands themselves on a FaultTill.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {

// A contact record as a window sends it; `balance` negative: the contact owes
// (a customer) or is owed (a supplier).
inline nlohmann::json contact_record(const std::string& id, const std::string& type, const std::string& name,
                                     double balance, double credit_limit = 0) {
  return {{"id", id},       {"type", type},       {"name", name},       {"phone", ""},
          {"email", ""},    {"address", ""},      {"notes", ""},        {"balance", balance},
          {"creditLimit", credit_limit}, {"paymentTermsDays", 30}};
}

// Supplier "s1" saved by the manager with an opening `balance`.
inline void add_supplier(FaultTill& t, double balance) {
  t.ok("upsert_contact", {{"contact", contact_record("s1", "supplier", "Grossiste", balance)},
                          {"authToken", t.manager_token}});
}

// A purchase of p1 x3 at 10 from "s1" posted by the manager; its id.
inline std::string posted_purchase(FaultTill& t) {
  const nlohmann::json purchase =
      t.ok("purchase_create", {{"supplierId", "s1"},
                               {"items", {{{"productId", "p1"}, {"quantity", 3}, {"unitCost", 10}}}},
                               {"total", 30},
                               {"documentDate", "2025-03-01"},
                               {"authToken", t.manager_token}});
  return purchase.value("id", "");
}

}  // namespace kr::test
