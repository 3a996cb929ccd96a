#pragma once
// The till the checkout benchmarks sell on: five articles in stock on one
// batch each, the register's day open and the manager's session active on
// 1 May 2024, and a 5-line cash sale of 50 as the front end sends it.
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_till.h"

namespace kr::bench {

struct CheckoutTill : SignedInTill {
  explicit CheckoutTill(const std::string& tag) : SignedInTill("kr-bench-checkout-" + tag, "machine-bench-0001") {
    db->run([&](db::Connection& c) {
      for (int i = 1; i <= 5; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, stock, cost) VALUES (?1, ?2, 1e9, 9)", {id, "Article " + id});
        c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                  "created_at) VALUES (?1, 1e9, 1e9, 9, '2024-01-01T00:00:00Z')",
                  {id});
      }
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {register_id});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', ?1, '2024-05-01', 't', 'active', "
                "0, 0)",
                {register_id});
    });
  }
};

// The arguments of sales_finalize_register_checkout for sale `id`.
inline nlohmann::json checkout_args(const std::string& id, const std::string& token) {
  using nlohmann::json;
  json items = json::array();
  for (int i = 1; i <= 5; ++i)
    items.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                     {"price", 10}});
  json sale = {{"id", id}, {"items", items}, {"subtotal", 50}, {"discount", 0}, {"total", 50},
               {"paymentMethod", "cash"}, {"clientNumber", 1}, {"cashierName", "Admin"},
               {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"}, {"sessionId", "ws1"}};
  json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                  {"clientCarts", json::object()}, {"updatedAt", "t"}};
  return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token}}}};
}

}  // namespace kr::bench
