// Stocktake, assembly and expiry commands through the dispatcher: who may
// call what, the actor taken from the session, the replies' JSON, the events
// to windows and the domain events.
#include <gtest/gtest.h>

#include "tests/app/support/command_fixture.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

// The stock and the batches agree at the start: 10 of 'A' at 2 and 5 of 'B' at 4, worth 20 each.
// 'P' has neither stock nor cost and serves as the product to be assembled or received. The totals
// expected in the tests follow from these numbers, so changing one here changes them there.
class StocktakeAssemblyCommands : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    manager_ = login("6829");
    cashier_ = login("9473");  // the built-in cashier may not see products
    sql("INSERT INTO products (id, name, stock, cost) VALUES ('A', 'Farine', 10, 2), ('B', 'Sucre', 5, 4), "
        "('P', 'Gâteau', 0, 0)");
    // The batch of 'A' is the first row of a fresh table, so its id is 1, the batchId the expiry
    // calls use.
    sql("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
        "VALUES ('A', 10, 10, 2, '2024-01-01T00:00:00.000Z'), ('B', 5, 5, 4, '2024-01-01T00:00:00.000Z')");
  }
  // The built-in cashier once granted the sight of products (a change of
  // rights ends its earlier session).
  std::string cashier_who_sees_products() {
    // The rights are changed before the login, so that the new token works with them. Use the
    // returned token from then on, not cashier_.
    sql("UPDATE users SET permissions = '{\"canViewProducts\":true}' WHERE id = 'cashier-1'");
    return login("9473");
  }
  std::string manager_, cashier_;
};

TEST_F(StocktakeAssemblyCommands, StocktakeFromOpeningToPosting) {
  // The scope "all" would take in 'P' as well. Without it the count has two lines, 'A' and 'B'.
  sql("DELETE FROM products WHERE id = 'P'");
  Reply r = call("stocktake_create",
                 {{"name", " Inv "}, {"scopeKind", "all"}, {"blindCount", true}, {"authToken", manager_}});
  ASSERT_TRUE(r.ok) << r.body;
  // Parsed as ordered_json so that the order of the session's keys can be compared too.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["session"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "scopeKind", "scopeId", "scopeName", "status", "blindCount",
                                            "createdAt", "createdBy", "createdByName", "submittedAt",
                                            "submittedByName", "postedAt", "postedByName", "lineCount",
                                            "countedCount", "varianceCount", "expectedValue", "countedValue",
                                            "varianceValue"}));
  EXPECT_EQ(j["session"]["name"], "Inv");
  EXPECT_EQ(j["session"]["status"], "counting");
  EXPECT_EQ(j["session"]["lineCount"], 2);
  // 10 × 2 for 'A' plus 5 × 4 for 'B'.
  EXPECT_EQ(j["session"]["expectedValue"], 40);
  EXPECT_EQ(j["session"]["createdBy"], "manager-1");
  // In a blind count the expected quantity is withheld while counting. It appears once the session
  // is in review, where the same line shows 10.
  EXPECT_TRUE(j["lines"][0]["expectedQuantity"].is_null());
  const std::string id = j["session"]["id"];

  // 'A' is counted 3 short of the expected 10 and carries a reason. 'B' is counted at its expected
  // 5 and needs none.
  Reply counted = call("stocktake_count_line", {{"sessionId", id}, {"productId", "A"}, {"countedQuantity", 7},
                                                {"varianceReason", "casse"}, {"authToken", manager_}});
  ASSERT_TRUE(counted.ok) << counted.body;
  ASSERT_TRUE(call("stocktake_count_line",
                   {{"sessionId", id}, {"productId", "B"}, {"countedQuantity", 5}, {"authToken", manager_}})
                  .ok);
  Reply submitted = call("stocktake_submit", {{"id", id}, {"authToken", manager_}});
  ASSERT_TRUE(submitted.ok) << submitted.body;
  EXPECT_EQ(submitted.json()["session"]["status"], "review");
  EXPECT_EQ(submitted.json()["lines"][0]["expectedQuantity"], 10);
  // Opening, counting and submitting send nothing to the windows. The event comes with the
  // posting.
  EXPECT_TRUE(events().empty());

  Reply posted = call("stocktake_post", {{"id", id}, {"authToken", manager_}});
  ASSERT_TRUE(posted.ok) << posted.body;
  EXPECT_EQ(posted.json()["session"]["status"], "posted");
  // The shortage of 3 units at a cost of 2 is stored as a value of 6, positive although the delta
  // is negative. The line's variance reason becomes the reason of the adjustment.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'A' AND delta = -3 AND reason = 'casse' "
                  "AND cost_value = 6 AND stocktake_id = '" + id + "' AND user_id = 'manager-1'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = 'A' AND stock = 7"), 1);
  // The posting leaves one domain event for the whole stocktake, so it names no product: entity_id
  // is NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'adjusted' "
                  "AND entity_id IS NULL AND actor_id = 'manager-1'"),
            1);
  EXPECT_EQ(events(), std::vector<std::string>{"inventory-update null"});
  Reply list = call("stocktakes_list", {{"authToken", manager_}});
  ASSERT_TRUE(list.ok) << list.body;
  EXPECT_EQ(list.json().size(), 1u);
}

TEST_F(StocktakeAssemblyCommands, RightsAndRefusals) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  // Shared by the two rounds below. The trace names the command, since the failing line is the
  // same for every case.
  auto expect_refused = [&](const Case& k) {
    SCOPED_TRACE(k.command);
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, k.error);
  };
  const nlohmann::json build = {{"recipeId", "r"}, {"kind", "build"}, {"outputQuantity", 1}};
  // First round, with a cashier who may not see products. Recipe "r" does not exist, yet the
  // answer is the refusal and not "not found": the right is checked before the recipe is looked
  // up. A missing token is reported as a missing argument.
  for (const Case& k : std::initializer_list<Case>{
           {"stocktake_create", {{"name", "Inv"}, {"scopeKind", "all"}, {"blindCount", false}, {"authToken", cashier_}},
            "Inventaire refusé"},
           {"stocktakes_list", {{"authToken", cashier_}}, "Inventaire refusé"},
           {"assembly_post", {{"request", build}, {"authToken", cashier_}}, "Fabrication refusée"},
           {"assembly_post", {{"request", build}}, "invalid args `authToken` for command `assembly_post`: command "
                                                    "assembly_post missing required key authToken"},
           {"assembly_recipe_archive", {{"id", "r"}, {"userId", "x"}, {"authToken", cashier_}},
            "Modification de la recette refusée"},
           {"assembly_recipes_list", {{"authToken", cashier_}}, "Consultation du stock refusée"},
           {"inventory_batch_set_expiry", {{"batchId", 1}, {"expiryDate", "2025-06-30"}, {"authToken", cashier_}},
            "Correction de lot refusée"},
       })
    expect_refused(k);

  // Second round: the same account, now with the sight of products, gets past those checks and
  // meets the next ones.
  const std::string seer = cashier_who_sees_products();
  // The right to see products is enough to open a stocktake, and the session records the cashier
  // as its creator.
  Reply opened = call("stocktake_create", {{"name", "Inv"}, {"scopeKind", "all"}, {"blindCount", false},
                                           {"authToken", seer}});
  ASSERT_TRUE(opened.ok) << opened.body;
  EXPECT_EQ(opened.json()["session"]["createdBy"], "cashier-1");
  const std::string id = opened.json()["session"]["id"];
  // Posting and cancelling stay with the manager. The other cases pass the rights check and fail
  // on their content: a negative count, a missing flag, an unknown recipe, a kind with a capital
  // letter ("Build" is not "build") and a date not written year first.
  for (const Case& k : std::initializer_list<Case>{
           {"stocktake_post", {{"id", id}, {"authToken", seer}}, "Seul un gérant peut valider un inventaire"},
           {"stocktake_cancel", {{"id", id}, {"authToken", seer}}, "Seul un gérant peut annuler un inventaire"},
           {"stocktake_count_line",
            {{"sessionId", id}, {"productId", "A"}, {"countedQuantity", -1}, {"authToken", seer}},
            "Counted quantity must be zero or greater"},
           {"stocktake_create", {{"name", "X"}, {"scopeKind", "all"}, {"authToken", seer}},
            "invalid args `blindCount` for command `stocktake_create`: command stocktake_create missing required key "
            "blindCount"},
           {"assembly_recipe_archive", {{"id", "r"}, {"userId", "x"}, {"authToken", seer}}, "Recette introuvable"},
           {"assembly_post", {{"request", {{"recipeId", "r"}, {"kind", "Build"}, {"outputQuantity", 1}}},
                              {"authToken", seer}},
            "Type d'assemblage invalide"},
           {"inventory_batch_set_expiry", {{"batchId", 1}, {"expiryDate", "30/06/2025"}, {"authToken", seer}},
            "Date de péremption invalide"},
       })
    expect_refused(k);
  // One session, still counting: the refused creations added none, and the refused posting and
  // cancelling did not move this one on.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_sessions WHERE status = 'counting'"), 1);
  EXPECT_TRUE(events().empty());
}

// The payloads name another user both beside the recipe and inside the request. What is stored and
// answered must name the token's holder instead.
TEST_F(StocktakeAssemblyCommands, AssemblyRecordsTheCallerNotThePayload) {
  // The first item is an object and the second a plain array read by position, with 'B' as the
  // component and 1 as the quantity. Both forms must be accepted.
  nlohmann::json recipe = {{"outputProductId", "P"}, {"name", "Gâteau"}, {"outputQuantity", 1},
                           {"items", {{{"componentProductId", "A"}, {"quantity", 2}}, {"B", "", 1}}}};
  Reply saved = call("assembly_recipe_save",
                     {{"recipe", recipe}, {"userId", "someone"}, {"userName", "Other"}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  const std::string recipe_id = saved.json()["id"];
  // 2 of 'A' at 2 plus 1 of 'B' at 4.
  EXPECT_EQ(saved.json()["rolledCost"], 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assembly_recipe_versions WHERE created_by = 'manager-1'"), 1);

  // Building 2 takes 4 of the 10 'A' and 2 of the 5 'B', so the stock covers it.
  Reply built = call("assembly_post", {{"request", {{"recipeId", recipe_id}, {"kind", "build"}, {"outputQuantity", 2},
                                                    {"userId", "someone"}, {"userName", "Other"}}},
                                       {"authToken", manager_}});
  ASSERT_TRUE(built.ok) << built.body;
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(built.body);
  EXPECT_EQ(doc["userId"], "manager-1");
  EXPECT_EQ(doc["userName"], "Admin");
  // Two outputs at the recipe's cost of 8.
  EXPECT_EQ(doc["totalCost"], 16);
  EXPECT_EQ(doc.size(), 14u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'assembly-built' AND actor_id = 'manager-1'"), 1);

  Reply docs = call("assembly_documents_list", {{"authToken", manager_}});
  ASSERT_TRUE(docs.ok) << docs.body;
  EXPECT_EQ(docs.json()[0]["documentNumber"], doc["documentNumber"]);
  Reply recipes = call("assembly_recipes_list", {{"authToken", manager_}});
  ASSERT_TRUE(recipes.ok) << recipes.body;
  // The item sent as an array comes back with its product's name, so it was read as 'B'.
  EXPECT_EQ(recipes.json()[0]["items"][1]["componentProductName"], "Sucre");
  ASSERT_TRUE(call("assembly_recipe_archive", {{"id", recipe_id}, {"userId", "x"}, {"authToken", manager_}}).ok);
  // The list holds all events since the setup: the save, the build and the archiving give one
  // each, and the lists in between give none.
  EXPECT_EQ(events(), (std::vector<std::string>{"inventory-update null", "inventory-update null",
                                                "inventory-update null"}));

  Reply bad = call("assembly_recipe_save", {{"recipe", {{"name", "x"}}}, {"userId", "u"}, {"userName", "U"},
                                            {"authToken", manager_}});
  EXPECT_FALSE(bad.ok);
  // The text is searched for the part about the field, so the words around it may change without
  // breaking the test.
  EXPECT_NE(bad.body.find("missing field `outputProductId`"), std::string::npos) << bad.body;
}

// A recipe saved again after a lost reply, under the same request id, is the
// save already made: no second recipe, and no second version of an edit.
TEST_F(StocktakeAssemblyCommands, ARecipeSentAgainUnderItsRequestIdIsTheSaveMade) {
  nlohmann::json recipe = {{"outputProductId", "P"}, {"name", "Gâteau"}, {"outputQuantity", 1},
                           {"items", {{{"componentProductId", "A"}, {"quantity", 2}}}}};
  // The request id is a parameter, so that the same recipe can be sent under one id or another.
  auto save = [&](const nlohmann::json& r, const std::string& request) {
    return call("assembly_recipe_save", {{"recipe", r}, {"userId", "u"}, {"userName", "U"}, {"authToken", manager_},
                                         {"requestId", request}});
  };
  Reply first = save(recipe, "req-recipe-1");
  ASSERT_TRUE(first.ok) << first.body;
  Reply again = save(recipe, "req-recipe-1");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json()["id"], first.json()["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assembly_recipes"), 1);
  // A request id belongs to the content first sent with it. The same id with another quantity is
  // refused, not answered with the earlier save.
  recipe["outputQuantity"] = 2;
  EXPECT_EQ(save(recipe, "req-recipe-1").body, "Identifiant de requête déjà utilisé");

  // With an id in it the recipe is an edit of the saved one, sent under a new request id. Both
  // rounds must answer version 2: had the second been carried out as well, it would say 3.
  recipe["id"] = first.json()["id"];
  for (int i = 0; i < 2; ++i) {
    Reply edited = save(recipe, "req-recipe-2");
    ASSERT_TRUE(edited.ok) << edited.body;
    EXPECT_EQ(edited.json()["version"], 2);
  }
  // The first save and the one edit.
  EXPECT_EQ(count("SELECT COUNT(*) FROM assembly_recipe_versions"), 2);
}

TEST_F(StocktakeAssemblyCommands, ExpiryCorrection) {
  // The blanks around the date are trimmed before it is stored.
  Reply r = call("inventory_batch_set_expiry", {{"batchId", 1}, {"expiryDate", " 2025-06-30 "}, {"authToken", manager_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE id = 1 AND expiry_date = '2025-06-30'"), 1);
  // The event is about the product of the batch, 'A', not the batch number.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'lot-expiry-corrected' AND entity_id = 'A' "
                  "AND actor_id = 'manager-1'"),
            1);
  EXPECT_EQ(events(), std::vector<std::string>{"inventory-update null"});
  // The date is left out and this is no argument error: the call gets as far as looking for the
  // batch.
  Reply missing = call("inventory_batch_set_expiry", {{"batchId", 99}, {"authToken", manager_}});
  EXPECT_EQ(missing.body, "Lot introuvable");
}

TEST_F(StocktakeAssemblyCommands, StockEntryNamesTheCaller) {
  // The total is sent as 0, but the receipt must hold 7.5, which is 3 units at 2.5.
  const nlohmann::json entry = {{"productId", "P"}, {"quantity", 3},    {"unitCost", 2.5},
                                {"buyingMode", "box"}, {"totalCost", 0}, {"amountPaid", 0}};
  // Without a token the key is left out altogether, not sent as null. The copy keeps one call's
  // token out of the next.
  auto with = [&](std::optional<std::string> token) {
    nlohmann::json args = entry;
    if (token) args["authToken"] = *token;
    return call("add_inventory_batch", args);
  };
  EXPECT_EQ(with(std::nullopt).body, "Authentification requise");
  EXPECT_EQ(with(cashier_).body, "Entrée de stock refusée");
  // Checked before the manager's call, which writes a receipt: neither refusal left one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 0);
  Reply r = with(manager_);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts WHERE total = 7.5 AND user_id = 'manager-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'received' "
                  "AND entity_id = 'P' AND actor_id = 'manager-1'"),
            1);
  EXPECT_EQ(events(), std::vector<std::string>{"inventory-update null"});
}

}  // namespace
}  // namespace kr::app
