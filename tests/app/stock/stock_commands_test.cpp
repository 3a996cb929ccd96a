// The stock commands through the dispatcher, on a fresh data folder set up
// as at start: who may call what, the replies' JSON, the event to windows
// and the domain events of an adjustment.
#include <gtest/gtest.h>

#include "tests/app/support/command_fixture.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

// The products are written straight into the table, so no batch or movement is inserted with them.
// 'p' starts at zero with a unit cost of 4, for adding stock. 'q' starts at 5, for asking to take
// out more than there is.
class StockCommands : public test::CommandTest {
 protected:
  void SetUp() override {
    // The base step opens the database and seeds the accounts, so it must run before the logins
    // and the inserts.
    CommandTest::SetUp();
    manager_ = login("6829");
    cashier_ = login("9473");  // the built-in cashier may not see products
    sql("INSERT INTO products (id, name, stock, cost) VALUES ('p', 'Pain', 0, 4)");
    sql("INSERT INTO products (id, name, stock, cost) VALUES ('q', 'Quiche', 5, 2)");
  }

  std::string manager_, cashier_;
};

TEST_F(StockCommands, AdjustReplyEventAndDomainEvents) {
  // The blanks around the reason are there to be trimmed, and the arguments carry no user, so the
  // names in the reply must come from the token.
  Reply r = call("stock_adjust", {{"productId", "p"}, {"delta", 5}, {"reason", " recount "}, {"authToken", manager_}});
  ASSERT_TRUE(r.ok) << r.body;
  // ordered_json keeps the keys as the reply wrote them. Plain json would sort them and the order
  // check below would mean nothing.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "product_id", "product_name", "delta", "reason", "note", "user_id",
                                            "user_name", "source_id", "source_type", "created_at", "cost_value"}));
  EXPECT_EQ(j["reason"], "recount");
  EXPECT_EQ(j["source_type"], "adjustment");
  EXPECT_TRUE(j["source_id"].is_null());
  // 5 units at the product's cost of 4.
  EXPECT_EQ(j["cost_value"], 20);
  EXPECT_EQ(j["user_id"], "manager-1");
  EXPECT_EQ(j["user_name"], "Admin");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments"), 1);
  // A rise in stock opens a batch with its whole quantity still left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE initial_quantity = 5 AND remaining_quantity = 5"), 1);
  EXPECT_EQ(events(), std::vector<std::string>{"inventory-update null"});
  // One adjustment, one domain event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'adjusted' "
                  "AND entity_id = 'p' AND actor_id = 'manager-1'"),
            1);
}

TEST_F(StockCommands, RefusalsAndArgumentErrors) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  // The cases share one database and must all fail, so none disturbs the next. Taking 6 from the 5
  // units of 'q' is refused with the quantity on hand in the text. Serials made of blanks count as
  // no serial at all, even for the manager.
  const Case cases[] = {
      {"stock_adjust", {{"productId", "p"}, {"delta", 1}, {"reason", "x"}, {"authToken", cashier_}}, "Ajustement de stock refusé"},
      {"stock_adjust", {{"productId", "p"}, {"delta", 1}, {"authToken", manager_}},
       "invalid args `reason` for command `stock_adjust`: command stock_adjust missing required key reason"},
      {"stock_adjust", {{"productId", "p"}, {"delta", 1}, {"reason", "x"}, {"authToken", "x.y.z"}}, "Session expirée ou invalide"},
      {"stock_adjust", {{"productId", "q"}, {"delta", -6}, {"reason", "x"}, {"authToken", manager_}}, "Only 5 units are available"},
      {"stock_movements_list", {{"authToken", cashier_}}, "Consultation du stock refusée"},
      {"stock_movements_of_product", {{"authToken", cashier_}, {"productId", "p"}}, "Consultation du stock refusée"},
      {"product_units_add", {{"productId", "p"}, {"serials", {"A1"}}, {"authToken", cashier_}},
       "Enregistrement des numéros de série refusé"},
      {"product_unit_remove", {{"productId", "p"}, {"serial", "A1"}, {"authToken", cashier_}},
       "Retrait du numéro de série refusé"},
      {"product_units_add", {{"productId", "p"}, {"serials", {" ", ""}}, {"authToken", manager_}},
       "Aucun numéro de série à enregistrer"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, k.error);
  }
  // Checked after the whole table: a refusal must come before any write and before the event to
  // the windows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_units"), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(StockCommands, QueriesAndUnits) {
  Reply list = call("stock_movements_of_product", {{"authToken", manager_}, {"productId", "q"}});
  ASSERT_TRUE(list.ok) << list.body;
  // The 5 units inserted by the setup show up as an opening movement, though no adjustment was
  // made.
  EXPECT_EQ(list.json()[0]["id"], "opening-q");
  // One movement in all, because 'p' with zero stock has no opening. This must be read before the
  // adjustment below, which adds a movement of its own.
  EXPECT_EQ(call("stock_movements_list", {{"authToken", manager_}}).json().size(), 1u);
  // The batch list shows unit costs: for those who may see the articles.
  call("stock_adjust", {{"productId", "p"}, {"delta", 2}, {"reason", "x"}, {"authToken", manager_}});
  EXPECT_EQ(call("list_inventory_batches").body,
            "invalid args `authToken` for command `list_inventory_batches`: command list_inventory_batches missing required key authToken");
  EXPECT_EQ(call("list_inventory_batches", {{"authToken", cashier_}}).body, "Consultation du stock refusée");
  Reply batches = call("list_inventory_batches", {{"authToken", manager_}});
  ASSERT_TRUE(batches.ok) << batches.body;
  // The first batch is the one the adjustment of 2 units just made, hence its buying mode.
  EXPECT_EQ(batches.json()[0]["buyingMode"], "adjustment");
  EXPECT_EQ(batches.json()[0]["productName"], "Pain");

  // The serials go in as lower case and come back as upper case below. A null purchaseId is
  // accepted.
  Reply added = call("product_units_add", {{"productId", "p"}, {"serials", {"ab-1", "ab-2"}}, {"purchaseId", nullptr}, {"authToken", manager_}});
  ASSERT_TRUE(added.ok) << added.body;
  EXPECT_EQ(added.json().size(), 2u);
  // A cashier may look units up and list them, not change them.
  Reply found = call("product_units_find", {{"query", "AB-1"}, {"authToken", cashier_}});
  ASSERT_TRUE(found.ok) << found.body;
  EXPECT_EQ(found.json()[0]["serial"], "AB-1");
  EXPECT_EQ(call("product_units_list", {{"authToken", cashier_}}).json().size(), 2u);
  // The lower-case spelling still reaches the stored unit, which leaves one of the two.
  EXPECT_EQ(call("product_unit_remove", {{"productId", "p"}, {"serial", "ab-2"}, {"authToken", manager_}}).body, "null");
  EXPECT_EQ(call("product_units_list", {{"productId", "p"}, {"authToken", manager_}}).json().size(), 1u);
}

}  // namespace
}  // namespace kr::app
