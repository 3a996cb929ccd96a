// The purchase-order, catalogue and draft commands through the dispatcher:
// who may do what, the caller taken from the session, the events recorded
// after the commit, and who may read the purchase lists.
#include <gtest/gtest.h>

#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

// Drives the purchase-order, supplier catalogue and draft commands with a manager's session and a
// cashier's, and compares each reply's text with the exact refusal or result. SetUp seeds one
// product and one supplier, which the sample order and catalogue entry refer to. The cashier is
// one account whose rights are rewritten between calls, so the order of those calls decides what a
// token may do at each step. The journal is read at the end of a test to show that refused
// commands recorded nothing.
class PurchaseOrderCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Stock 0 under a minimum of 5 makes p1 due for reordering as soon as the catalogue holds a
    // supplier's entry for it.
    sql("INSERT INTO products (id, name, stock, min_stock) VALUES ('p1', 'Pain', 0, 5)");
    sql("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    manager_ = login("6829");
  }
  // The cashier, granted `permissions` (a JSON object) first.
  std::string cashier(const std::string& permissions = "{}") {
    // The whole permission set is replaced, not merged: cashier() with no argument takes back what
    // an earlier call granted. The JSON goes between single quotes in the SQL, so it must hold no
    // apostrophe.
    sql("UPDATE users SET permissions = '" + permissions + "' WHERE id = 'cashier-1'");
    return login("9473");
  }
  // Has no id, so each save makes a new order, and names no author. Its total is 10 x 4 = 40.
  static nlohmann::json order() {
    return {{"supplierId", "s1"}, {"orderDate", "2026-03-02"},
            {"lines", {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 4}}}}};
  }
  static nlohmann::json catalogue_entry() {
    return {{"supplierId", "s1"}, {"productId", "p1"}, {"unitsPerPack", 6}, {"minimumOrderPacks", 1},
            {"leadTimeDays", 2},  {"unitCost", 4},     {"targetStock", 12}, {"preferred", true}};
  }
  // One line per recorded event, oldest first, as "domain/action entity actor". COALESCE is needed
  // because joining a NULL actor would turn the whole line into NULL; such an actor reads as "-".
  std::vector<std::string> journal() {
    return db_->run([](db::Connection& c) {
      return c.list("SELECT domain || '/' || action || ' ' || entity_id || ' ' || COALESCE(actor_id, '-') "
                    "FROM domain_events ORDER BY cursor",
                    {}, [](const db::Row& r) { return r.text(0); });
    });
  }
  // A success becomes "<ok>", so a command that should have been refused fails the comparison even
  // if its body happens to hold some text.
  static std::string error(const CommandReply& r) { return r.ok ? "<ok>" : r.body; }

  std::string manager_;
};

TEST_F(PurchaseOrderCommands, OrdersAreSavedByTheSessionsUserAndMovedByAManager) {
  const auto saved = call("purchase_order_save", {{"input", order()}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  const std::string id = saved.json()["id"];
  // The input names no creator; the id can come from the session alone.
  EXPECT_EQ(saved.json()["createdBy"], "manager-1");
  EXPECT_EQ(saved.json()["orderedTotal"], 40);

  // Every permission but not the role: the cashier may save, not approve.
  const std::string all = cashier(R"({"canViewPurchases":true,"canRestoreArchives":true})");
  // This second order counts below: it is one of the two listed and one of the three events.
  EXPECT_TRUE(call("purchase_order_save", {{"input", order()}, {"authToken", all}}).ok);
  const std::string role = "Seul un responsable peut approuver, envoyer ou annuler une commande";
  EXPECT_EQ(error(call("purchase_order_transition", {{"id", id}, {"action", "approve"}, {"authToken", all}})), role);
  // An id that names no order gets the same refusal, so the role is checked before the order is
  // looked up and the answer doesn't tell whether it exists.
  EXPECT_EQ(error(call("purchase_order_transition", {{"id", "nope"}, {"action", "approve"}, {"authToken", all}})),
            role);
  const std::string none = cashier();
  EXPECT_EQ(error(call("purchase_order_save", {{"input", order()}, {"authToken", none}})),
            "Enregistrement de la commande refusé");

  // Approval needs no reason and takes an explicit null, while the cancellation below is refused
  // for leaving it out.
  const auto approved =
      call("purchase_order_transition", {{"id", id}, {"action", "approve"}, {"reason", nullptr}, {"authToken", manager_}});
  ASSERT_TRUE(approved.ok) << approved.body;
  EXPECT_EQ(approved.json()["approvedBy"], "manager-1");
  EXPECT_EQ(error(call("purchase_order_transition", {{"id", id}, {"action", "cancel"}, {"authToken", manager_}})),
            "Le motif d'annulation est requis");
  // Carrying the saved id turns the same input into an edit of that order, which approval has
  // closed to changes.
  auto edit = order();
  edit["id"] = id;
  EXPECT_EQ(error(call("purchase_order_save", {{"input", edit}, {"authToken", manager_}})),
            "Une commande approuvée ne peut plus être modifiée");

  const auto list = call("purchase_orders_list", {{"authToken", manager_}});
  ASSERT_TRUE(list.ok) << list.body;
  EXPECT_EQ(list.json().size(), 2u);
  const auto j = journal();
  // Two saves and one approval. The cashier's save is the middle line, left unchecked because its
  // id was not kept; the refused calls between them added none.
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0], "purchases/order_saved " + id + " -");
  EXPECT_EQ(j[2], "purchases/order_transition " + id + " -");
}

TEST_F(PurchaseOrderCommands, OnlyAManagerChangesTheCatalogue) {
  // The right to see purchases is granted here to show that it does not open the catalogue to
  // changes.
  const std::string all = cashier(R"({"canViewPurchases":true})");
  const std::string refusal = "Seul un responsable peut modifier le catalogue fournisseur";
  EXPECT_EQ(error(call("supplier_catalog_save", {{"input", catalogue_entry()}, {"authToken", all}})), refusal);
  // No entry has the id "x", yet the refusal is about the role: the right is checked first.
  EXPECT_EQ(error(call("supplier_catalog_archive", {{"id", "x"}, {"authToken", all}})), refusal);
  const auto saved = call("supplier_catalog_save", {{"input", catalogue_entry()}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  const std::string id = saved.json()["id"];

  const auto suggestions = call("reorder_suggestions_list", {{"authToken", manager_}});
  ASSERT_TRUE(suggestions.ok) << suggestions.body;
  ASSERT_EQ(suggestions.json().size(), 1u);
  // The target of 12 less a stock of 0 leaves 12, which is also two full packs of 6.
  EXPECT_EQ(suggestions.json()[0]["suggestedQuantity"], 12);
  // Pins the number of fields, so one added to or dropped from a suggestion fails here.
  EXPECT_EQ(suggestions.json()[0].size(), 21u);

  EXPECT_EQ(call("supplier_catalog_archive", {{"id", id}, {"authToken", manager_}}).body, "null");
  // The longer id matches no entry, and the manager, who passes the role check, is told so.
  EXPECT_EQ(error(call("supplier_catalog_archive", {{"id", id + "x"}, {"authToken", manager_}})),
            "Référence fournisseur introuvable");
  const auto list = call("supplier_catalog_list", {{"authToken", manager_}});
  ASSERT_TRUE(list.ok);
  // Archiving keeps the entry in the list and marks it inactive.
  EXPECT_EQ(list.json()[0]["active"], false);
  EXPECT_EQ(journal(), (std::vector<std::string>{"purchases/supplier_catalog_saved " + id + " -",
                                                 "purchases/supplier_catalog_archived " + id + " -"}));
}

// Purchases' costs, supplier prices and accounts are the purchases right's,
// as on the LAN: a signed-in cashier without it reads none of them.
TEST_F(PurchaseOrderCommands, PurchaseReadsNeedThePurchasesRight) {
  // Each read with the arguments it needs besides the token. Purchase "x" does not exist, and its
  // version list must still succeed for someone who holds the right.
  const struct {
    const char* name;
    nlohmann::json args;
  } reads[] = {
      {"purchases_list", nlohmann::json::object()},
      {"purchase_returns_list", nlohmann::json::object()},
      {"purchase_versions_list", {{"purchaseId", "x"}}},
      {"supplier_payments_list", {{"supplierId", "s1"}}},
      {"supplier_credit_available", {{"supplierId", "s1"}}},
      {"purchase_orders_list", nlohmann::json::object()},
      {"supplier_catalog_list", nlohmann::json::object()},
      {"reorder_suggestions_list", nlohmann::json::object()},
      {"purchase_drafts_list", {{"storeId", "default"}}},
  };
  // Takes the arguments by value, so the token goes into a copy and the table stays without one
  // for the next call.
  const auto with_token = [](nlohmann::json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  };
  // Issued before the right is granted and used again in the second loop, where the same token
  // must then pass.
  const std::string cashier_token = cashier();
  for (const auto& r : reads) {
    EXPECT_EQ(error(call(r.name, r.args)), "Authentification requise") << r.name;
    EXPECT_EQ(error(call(r.name, with_token(r.args, cashier_token))), "Consultation des achats refusée") << r.name;
    EXPECT_TRUE(call(r.name, with_token(r.args, manager_)).ok) << r.name;
  }
  // The session reads the account's rights as they are now.
  cashier(R"({"canViewPurchases":true})");
  for (const auto& r : reads) {
    const auto allowed = call(r.name, with_token(r.args, cashier_token));
    EXPECT_TRUE(allowed.ok) << r.name << ": " << allowed.body;
  }
}

TEST_F(PurchaseOrderCommands, DraftsAreKeptBySignedInBuyers) {
  // The blank id, the foreign user and the old date are each replaced on saving, as the checks on
  // the saved draft show.
  const nlohmann::json draft = {{"id", " "}, {"storeId", "default"}, {"userId", "someone-else"},
                                {"items", {{{"productId", "p1"}}}}, {"updatedAt", "1999"}};
  EXPECT_EQ(error(call("purchase_draft_save", {{"draft", draft}})), "Authentification requise");
  EXPECT_EQ(error(call("purchase_draft_save", {{"draft", draft}, {"authToken", cashier()}})),
            "Enregistrement du brouillon refusé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts"), 0);

  const auto saved = call("purchase_draft_save", {{"draft", draft}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  const std::string id = saved.json()["id"];
  EXPECT_TRUE(id.starts_with("bc-"));
  EXPECT_EQ(saved.json()["userId"], "manager-1");
  EXPECT_NE(saved.json()["updatedAt"], "1999");
  EXPECT_EQ(call("purchase_drafts_list", {{"storeId", "default"}, {"authToken", manager_}}).json()[0]["id"], id);

  EXPECT_EQ(error(call("purchase_draft_delete", {{"id", id}})), "Authentification requise");
  EXPECT_EQ(error(call("purchase_draft_delete", {{"id", id}, {"authToken", cashier()}})),
            "Suppression du brouillon refusée");
  // The cashier deletes a draft the manager saved: the right decides, not who owns the draft.
  const std::string again = cashier(R"({"canViewPurchases":true})");
  EXPECT_EQ(call("purchase_draft_delete", {{"id", id}, {"authToken", again}}).body, "null");
  // The right that allowed the deletion does not reach the trash, neither to list it nor to
  // restore from it.
  EXPECT_EQ(error(call("purchase_drafts_archived_list", {{"storeId", "default"}, {"authToken", again}})),
            "La consultation de la corbeille n'est pas autorisée");
  EXPECT_EQ(error(call("purchase_draft_restore", {{"id", "unknown"}, {"authToken", again}})),
            "La restauration n'est pas autorisée");
  const auto trash = call("purchase_drafts_archived_list", {{"storeId", "default"}, {"authToken", manager_}});
  ASSERT_TRUE(trash.ok) << trash.body;
  EXPECT_EQ(trash.json()[0]["archivedBy"], "Utilisateur");
  // The same unknown id that gave the cashier a refusal of rights is reported as missing to the
  // manager.
  EXPECT_EQ(error(call("purchase_draft_restore", {{"id", "unknown"}, {"authToken", manager_}})),
            "Brouillon archivé introuvable");
  EXPECT_EQ(call("purchase_draft_restore", {{"id", id}, {"authToken", manager_}}).body, "null");
  EXPECT_EQ(journal(), (std::vector<std::string>{"drafts/saved " + id + " -", "drafts/deleted " + id + " -",
                                                 "drafts/restored " + id + " -"}));
}

}  // namespace
}  // namespace kr::test
