#pragma once
// The shop of the purchase tests (products p1 and p2, supplier s1
// "Grossiste", an open till) with a third product p3, a second supplier s2
// "Alpha" and a customer c1, and helpers to build and save orders.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/purchase_orders/purchase_order_records.h"
#include "db/purchase_orders/purchase_order_save.h"
#include "tests/db/purchases/purchase_fixture.h"

namespace kr::test {

class PurchaseOrderTest : public PurchaseTest {
 protected:
  void SetUp() override {
    PurchaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    add_product("p3", 0, 0, 2);
    exec("INSERT INTO contacts (id, type, name) VALUES ('s2', 'supplier', 'Alpha'), ('c1', 'customer', 'Client')");
  }
  static purchase_orders::PurchaseOrderInput input(std::vector<purchase_orders::PurchaseOrderLineInput> lines,
                                                   const std::string& supplier = "s1") {
    purchase_orders::PurchaseOrderInput in;
    in.supplier_id = supplier;
    in.order_date = "2026-03-02";
    in.lines = std::move(lines);
    return in;
  }
  purchase_orders::PurchaseOrder save(const purchase_orders::PurchaseOrderInput& in) {
    return purchase_orders::purchase_order_upsert(db(), in, "u1", "Ana");
  }
  purchase_orders::PurchaseOrder move(const std::string& id, const std::string& action,
                                      const std::optional<std::string>& reason = std::nullopt) {
    return purchase_orders::purchase_order_transition_apply(db(), id, action, "m1", reason);
  }
  static nlohmann::ordered_json as_json(const purchase_orders::PurchaseOrder& o) {
    return nlohmann::ordered_json::parse(purchase_orders::write_purchase_order(o));
  }
};

}  // namespace kr::test
