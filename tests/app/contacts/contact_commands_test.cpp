// The contact, credit, statement and repair commands through the dispatcher
// on a bound PC: whose session a write takes, which right it needs, and the
// replies a till sees.
#include <gtest/gtest.h>

#include <chrono>

#include "app/phone/phone_mode.h"
#include "app/tills/window_bindings.h"
#include "db/util/clock.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Adds to the till fixture what the money commands need: a bound register, a product, an open
// shift and an active work session of manager-1, all on one business date. Tests send commands
// through call() and then check the reply, the tables or the recorded events.
class ContactCommands : public TillsFixture {
 protected:
  // The base SetUp runs first because it provides app_ and db_. The register is bound before the
  // inserts, whose shift and work session refer to its id.
  void SetUp() override {
    TillsFixture::SetUp();
    reg_ = app::tills::require_bound_register(app_, "main");
    db_->run([&](db::Connection& c) {
      c.execute("INSERT INTO products (id, name, stock, cost) VALUES ('p1', 'Article', 1000, 1)");
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2025-03-01', 'manager-1', 'Admin', 't', 'open')",
                {reg_});
      // Expected cash starts at 0, so the amount a test later finds there comes from its own
      // commands alone.
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                "status, opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', ?1, '2025-03-01', 't', "
                "'active', 0, 0)",
                {reg_});
    });
    token_ = manager();
  }
  // Reads the first column of a single-row query as a double, which also serves for counts and
  // sums.
  double real(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  // The sample customer. A negative balance is money the customer owes: -50 here shows up as an
  // opening balance of 50.0 on the statement. Tests change single fields of the copy they get.
  static nlohmann::json lina() {
    return {{"id", "c1"},    {"type", "client"}, {"name", "Lina"},        {"phone", ""},
            {"email", ""},   {"address", ""},    {"notes", ""},           {"balance", -50},
            {"creditLimit", 500}, {"paymentTermsDays", 30}};
  }
  // The user and register named here are deliberately not the caller's. The movement must still
  // carry manager-1 and the bound register, taken from the session and the PC.
  nlohmann::json settle(double amount) {
    return {{"contactId", "c1"}, {"amount", amount},          {"userId", "someone-else"}, {"userName", "X"},
            {"registerId", "r-other"}, {"businessDate", "2025-03-01"}, {"authToken", token_}};
  }
  // Sells one article on account to c1 within ws1, which lowers the balance by `total`. A failed
  // ASSERT leaves this helper only; the calling test goes on.
  void credit_checkout(const std::string& id, double total) {
    nlohmann::json sale = {{"id", id},
                           {"items", {{{"id", "p1"}, {"name", "A"}, {"quantity", 1}, {"price", total}}}},
                           {"subtotal", total},
                           {"discount", 0},
                           {"total", total},
                           {"paymentMethod", "credit"},
                           {"clientId", "c1"},
                           {"clientNumber", 1},
                           {"cashierName", "x"},
                           {"cashierId", "manager-1"},
                           {"businessDate", "2025-03-01"},
                           {"sessionId", "ws1"}};
    nlohmann::json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                              {"clientCarts", nlohmann::json::object()}, {"updatedAt", "t"}};
    const auto r = call("sales_finalize_register_checkout",
                        {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token_}}}});
    ASSERT_TRUE(r.ok) << r.body;
  }
  // Gives the contact events as "action/actor" in the order they were recorded, so one comparison
  // checks what was written, by whom and in which order.
  std::vector<std::string> contact_events() {
    return db_->run([](db::Connection& c) {
      return c.list("SELECT action || '/' || actor_id FROM domain_events WHERE domain = 'contacts' ORDER BY cursor",
                    {}, [](const db::Row& r) { return r.text(0); });
    });
  }
  std::string reg_, token_;
};

// Without the contacts right a person finds a customer by name and sees what
// they owe, but not their phone, e-mail or address.
TEST_F(ContactCommands, ContactDetailsStayWithThoseAllowedToSeeThem) {
  nlohmann::json reachable = lina();
  reachable["phone"] = "0555-LINA";
  reachable["email"] = "lina@example.invalid";
  reachable["address"] = "RUE-DE-LINA";
  ASSERT_TRUE(call("upsert_contact", {{"contact", reachable}, {"authToken", token_}}).ok);
  // Takes the right from the cashiers before the login below, so that session is opened with the
  // new permissions.
  db_->run([](db::Connection& c) {
    c.execute("UPDATE users SET permissions = '{\"canViewContacts\":false}' WHERE role = 'cashier'");
  });
  const std::string cashier = login("9473");
  struct Ask {
    const char* command;
    nlohmann::json args;
  };
  // Both commands are asked with both tokens, as the details could leak through the statement as
  // well as through the list.
  for (const Ask& a : {Ask{"get_contacts", nlohmann::json::object()}, Ask{"customer_statement_get", {{"customerId", "c1"}}}}) {
    for (const auto& [token, shown] : {std::pair{token_, true}, std::pair{cashier, false}}) {
      nlohmann::json args = a.args;
      args["authToken"] = token;
      const auto r = call(a.command, args);
      ASSERT_TRUE(r.ok) << a.command << " " << r.body;
      EXPECT_NE(r.body.find("Lina"), std::string::npos) << a.command;
      // The search result is compared with `shown`, so one line checks both sides: the manager
      // must get each detail and the cashier none of them.
      for (const char* detail : {"0555-LINA", "lina@example.invalid", "RUE-DE-LINA"})
        EXPECT_EQ(r.body.find(detail) != std::string::npos, shown) << a.command << " " << detail;
    }
  }
}

TEST_F(ContactCommands, ListSaveArchiveAndRestore) {
  EXPECT_EQ(call("upsert_contact", {{"contact", lina()}}).body, "Authentification requise");
  auto r = call("upsert_contact", {{"contact", lina()}, {"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");
  // A second save under the same id tries to set the balance to 1000 and the paid total to 5. The
  // list below still shows -50.0 and 0.0, so a plain save does not rewrite the stored money
  // figures.
  nlohmann::json again = lina();
  again["balance"] = 1000;
  again["lifetimePaid"] = 5;
  ASSERT_TRUE(call("upsert_contact", {{"contact", again}, {"authToken", token_}}).ok);
  r = call("get_contacts", {{"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  // The whole text is compared, which fixes the key order, the double form of amounts (-50 becomes
  // -50.0), the integer form of the terms, and null for the VAT rate that was not sent.
  EXPECT_EQ(r.body,
            R"([{"id":"c1","type":"client","name":"Lina","phone":"","email":"","address":"","notes":"",)"
            R"("balance":-50.0,"vatRate":null,"lifetimePurchased":0.0,"lifetimePaid":0.0,"creditLimit":500.0,)"
            R"("paymentTermsDays":30}])");

  struct Bad {
    const char* key;
    nlohmann::json value;
  };
  // One wrong type per field: a fraction form where an integer is due, null for a text, and text
  // for a number. The error has to mention the contact.
  for (const Bad& b : {Bad{"paymentTermsDays", 30.0}, Bad{"phone", nullptr}, Bad{"balance", "12"}}) {
    nlohmann::json v = lina();
    v[b.key] = b.value;
    const auto bad = call("upsert_contact", {{"contact", v}, {"authToken", token_}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.body.find("contact"), std::string::npos) << bad.body;
  }
  // The same values as a bare array are refused: fields are not taken by position.
  EXPECT_FALSE(call("upsert_contact", {{"contact", {"c9", "client", "N", "", "", "", ""}}, {"authToken", token_}}).ok);

  // A cashier may add a customer at the till, with no limit or terms of its
  // own, and may not touch an existing one. An opening balance typed with it
  // (a supplier's debt from the purchases screen) is refused, not dropped
  // while the form reports the contact saved.
  const std::string cashier_token = cashier();
  nlohmann::json fresh = lina();
  fresh["id"] = "c2";
  // The copy still carries the balance of -50, which is what gets this new customer refused. The
  // count below shows that nothing was stored.
  EXPECT_EQ(call("upsert_contact", {{"contact", fresh}, {"authToken", cashier_token}}).body,
            "Permission denied: canViewContacts");
  EXPECT_EQ(real("SELECT COUNT(*) FROM contacts WHERE id = 'c2'"), 0);
  // An amount this small counts as no opening balance, so the save passes. The sum of 0 below
  // shows that the limit of 500 and the 30 days sent along were not stored either.
  fresh["balance"] = 0.004;
  ASSERT_TRUE(call("upsert_contact", {{"contact", fresh}, {"authToken", cashier_token}}).ok);
  EXPECT_EQ(real("SELECT balance + credit_limit + payment_terms_days FROM contacts WHERE id = 'c2'"), 0);
  EXPECT_EQ(call("upsert_contact", {{"contact", lina()}, {"authToken", cashier_token}}).body,
            "Permission denied: canViewContacts");
  EXPECT_EQ(call("delete_contact", {{"id", "c1"}, {"authToken", cashier_token}}).body,
            "Permission denied: canViewContacts");

  ASSERT_TRUE(call("delete_contact", {{"id", "c1"}, {"authToken", token_}}).ok);
  r = call("archived_contacts_list", {{"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  const auto archived = r.json();
  EXPECT_EQ(archived[0]["id"], "c1");
  EXPECT_EQ(archived[0]["archivedBy"], "Admin");
  EXPECT_EQ(call("archived_contacts_list", {{"authToken", cashier_token}}).body,
            "La consultation de la corbeille n'est pas autorisée");
  EXPECT_EQ(call("archived_contact_restore", {{"id", "c1"}, {"authToken", cashier_token}}).body,
            "La restauration n'est pas autorisée");
  EXPECT_TRUE(call("archived_contact_restore", {{"id", "c1"}, {"authToken", token_}}).ok);
  // The contact is active again after the first restore, so the second finds nothing in the
  // archive.
  EXPECT_EQ(call("archived_contact_restore", {{"id", "c1"}, {"authToken", token_}}).body,
            "Contact archivé introuvable");
  // Five events for the five writes that succeeded. The refused saves, deletion and restores left
  // none.
  EXPECT_EQ(contact_events(), (std::vector<std::string>{"upserted/manager-1", "upserted/manager-1",
                                                        "upserted/cashier-1", "archived/manager-1",
                                                        "restored/manager-1"}));
}

// The till reads its customer again after a sale on account: with an id the
// list holds that active contact only (none when unknown or archived), its
// details kept from a caller without the contacts right as in the whole list.
TEST_F(ContactCommands, TheListOfOneContactByItsId) {
  nlohmann::json other = lina();
  other["id"] = "c2";
  other["name"] = "Omar";
  other["phone"] = "0555-OMAR";
  for (const auto& k : {lina(), other}) ASSERT_TRUE(call("upsert_contact", {{"contact", k}, {"authToken", token_}}).ok);
  // Returns the ids in the reply's order, so an empty vector means the call succeeded with an
  // empty list, not that it failed.
  const auto ids_of = [&](const nlohmann::json& args) {
    const auto r = call("get_contacts", args);
    EXPECT_TRUE(r.ok) << r.body;
    std::vector<std::string> ids;
    for (const auto& k : r.json()) ids.push_back(k["id"]);
    return ids;
  };
  EXPECT_EQ(ids_of({{"authToken", token_}, {"id", "c2"}}), std::vector<std::string>{"c2"});
  EXPECT_EQ(ids_of({{"authToken", token_}, {"id", "nobody"}}), std::vector<std::string>{});
  EXPECT_EQ(ids_of({{"authToken", token_}}).size(), 2u);
  // The cashier still gets the row and the name; just the phone number is missing from it.
  const auto hidden = call("get_contacts", {{"authToken", cashier()}, {"id", "c2"}});
  EXPECT_NE(hidden.body.find("Omar"), std::string::npos) << hidden.body;
  EXPECT_EQ(hidden.body.find("0555-OMAR"), std::string::npos);
  ASSERT_TRUE(call("delete_contact", {{"id", "c2"}, {"authToken", token_}}).ok);
  // An archived contact drops out of the lookup by id, and the reply is an empty list rather than
  // an error.
  EXPECT_EQ(ids_of({{"authToken", token_}, {"id", "c2"}}), std::vector<std::string>{});
}

// A phone following a PC stores the PC's contacts marked as the shop's copy:
// their balance and totals are the PC's, where a user's save keeps the
// stored ones. Only a phone follows a shop: a PC refuses the mark.
TEST_F(ContactCommands, TheShopsCopyOnAPhoneTakesThePcsBalance) {
  ASSERT_TRUE(call("upsert_contact", {{"contact", lina()}, {"authToken", token_}}).ok);
  // The figures agree with each other: 400 bought less 280 paid leaves 120 owed, hence -120. They
  // differ from the stored -50, so it is visible whose balance was kept.
  nlohmann::json pc = lina();
  pc["balance"] = -120;
  pc["lifetimePurchased"] = 400;
  pc["lifetimePaid"] = 280;
  const nlohmann::json copy = {{"contact", pc}, {"authToken", token_}, {"shopCopy", true}};
  EXPECT_EQ(call("upsert_contact", copy).body, "phone:unavailable");
  // The refused copy must leave the stored balance as it was.
  EXPECT_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -50);
  phone::set_phone_mode(true);
  const auto stored = call("upsert_contact", copy);
  // The mode is set through a free function, outside the fixture, so it is switched back before
  // the ASSERT. A failed ASSERT returns at once and would leave phone mode on for the tests that
  // follow.
  phone::set_phone_mode(false);
  ASSERT_TRUE(stored.ok) << stored.body;
  EXPECT_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -120);
  // 400 + 280 = 680: both totals were taken from the copy.
  EXPECT_EQ(real("SELECT lifetime_purchased + lifetime_paid FROM contacts WHERE id = 'c1'"), 680);
}

// A cashier's new customer sent again after a reply that never came (the
// till's « Créer et associer » keeps its id): answered as done, one customer.
// Another customer under that id is still none of the cashier's business.
TEST_F(ContactCommands, ACashiersNewCustomerSentAgainIsTheOneMade) {
  const std::string cashier_token = cashier();
  nlohmann::json walk_in = lina();
  walk_in["id"] = "ct-walk-in";
  walk_in["balance"] = 0;
  walk_in["phone"] = "0555";
  // The same payload is sent twice, and both replies must be a success, because the till cannot
  // tell whether its first attempt arrived.
  for (int i = 0; i < 2; ++i) {
    const auto r = call("upsert_contact", {{"contact", walk_in}, {"authToken", cashier_token}});
    EXPECT_TRUE(r.ok) << i << " " << r.body;
  }
  EXPECT_EQ(real("SELECT COUNT(*) FROM contacts WHERE id = 'ct-walk-in'"), 1);
  // The repeat records no second event, so it is answered without being written as a new save.
  EXPECT_EQ(contact_events(), std::vector<std::string>{"upserted/cashier-1"});
  // Same id, different name: this is no longer a repeat but a change to an existing customer,
  // which needs the contacts right. The stored name must remain.
  nlohmann::json other = walk_in;
  other["name"] = "Omar";
  EXPECT_EQ(call("upsert_contact", {{"contact", other}, {"authToken", cashier_token}}).body,
            "Permission denied: canViewContacts");
  EXPECT_EQ(real("SELECT COUNT(*) FROM contacts WHERE id = 'ct-walk-in' AND name = 'Lina'"), 1);
}

TEST_F(ContactCommands, SettleAPaymentAndPayOut) {
  ASSERT_TRUE(call("upsert_contact", {{"contact", lina()}, {"authToken", token_}}).ok);
  credit_checkout("att-1", 100);
  // The opening -50 less the sale of 100 gives -150, the most that can be settled. That is why
  // 150.02 is refused below with 150.0 as the available amount.
  EXPECT_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -150);
  EXPECT_EQ(call("contacts_settle_credit", settle(0)).body, "Settlement amount must be positive");
  EXPECT_EQ(call("contacts_settle_credit", settle(150.02)).body, R"(kr:credit.settle-too-much {"available":150.0})");
  // The payload still names a user, but without a token that does not stand in for a session.
  nlohmann::json no_token = settle(40);
  no_token.erase("authToken");
  EXPECT_EQ(call("contacts_settle_credit", no_token).body, "Authentification requise");
  auto r = call("contacts_settle_credit", settle(40));
  ASSERT_TRUE(r.ok) << r.body;
  const auto j = r.json();
  // -150 + 40 = -110: a payment moves the balance towards zero.
  EXPECT_EQ(j["contact"]["balance"], -110.0);
  EXPECT_EQ(j["movement"]["type"], "add");
  EXPECT_EQ(j["movement"]["amount"], 40.0);
  EXPECT_EQ(j["movement"]["note"], R"(kr:note.credit-payment {"name":"Lina"})");
  EXPECT_EQ(j["movement"]["userId"], "manager-1");  // the caller, not the payload's user
  EXPECT_EQ(j["movement"]["registerId"], reg_);
  EXPECT_EQ(j["movement"]["sessionId"], "ws1");
  // The 40 paid is the whole expected cash. The sale of 100 went on account and brought no money
  // into the drawer.
  EXPECT_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 40);

  // The statement, with the clock fixed after the sale and the payment.
  {
    ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 10});
    // Signed in on that day too: a session is valid only within its own time.
    r = call("customer_statement_get", {{"customerId", "c1"}, {"authToken", login("6829")}});
  }
  ASSERT_TRUE(r.ok) << r.body;
  const auto st = r.json();
  // The statement counts debt as positive, the reverse of the stored balance: 50 opening + 100
  // sale - 40 payment = 110 closing. The credit left is the limit of 500 less 110, so 390.
  ASSERT_EQ(st["entries"].size(), 2u);
  EXPECT_EQ(st["entries"][0]["kind"], "sale");
  EXPECT_EQ(st["entries"][0]["debit"], 100.0);
  EXPECT_EQ(st["entries"][1]["kind"], "payment");
  EXPECT_EQ(st["entries"][1]["credit"], 40.0);
  EXPECT_EQ(st["openingBalance"], 50.0);
  EXPECT_EQ(st["closingBalance"], 110.0);
  EXPECT_EQ(st["availableCredit"], 390.0);

  // Two different refusals for the same request. The cashier is stopped by the missing refund
  // right; the manager passes that check and is told there is nothing to pay back, as the customer
  // owes 110.
  const nlohmann::json payout = {{"contactId", "c1"}, {"amount", 5}, {"businessDate", "2025-03-01"},
                                 {"authToken", cashier()}};
  EXPECT_EQ(call("contacts_pay_out_credit", payout).body, "kr:permission.refunds");
  nlohmann::json by_manager = payout;
  by_manager["authToken"] = token_;
  EXPECT_EQ(call("contacts_pay_out_credit", by_manager).body, "kr:credit.nothing-to-pay-back");
}

TEST_F(ContactCommands, RepairFromIntakeToReturn) {
  // The input is untidy on purpose. The serial loses its spaces and tab and turns to capitals,
  // 12.345 is rounded to 12.35, and the name appears trimmed in the deposit's note.
  const nlohmann::json ticket = {{"customerName", " Jean "}, {"device", "Téléphone"}, {"serial", " ab 12\tcd "},
                                 {"quote", 12.345}};
  auto r = call("repairs_save", {{"ticket", ticket}, {"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  const auto t = r.json();
  EXPECT_EQ(t["number"], "REP-0001");
  EXPECT_EQ(t["serial"], "AB12CD");
  EXPECT_EQ(t["quote"], 12.35);
  EXPECT_EQ(t["createdBy"], "Admin");
  const std::string id = t["id"];

  r = call("repairs_take_deposit",
           {{"id", id}, {"amount", 50}, {"businessDate", "2025-03-01"}, {"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  const auto d = r.json();
  // The deposit is recorded on the ticket and also as credit of the customer, whose balance
  // becomes +50: here the shop owes the customer.
  EXPECT_EQ(d["ticket"]["deposit"], 50.0);
  EXPECT_EQ(d["contact"]["balance"], 50.0);
  EXPECT_EQ(d["movement"]["note"], R"(kr:note.deposit-repair {"name":"Jean","ticket":"REP-0001"})");
  // With a deposit held, the ticket cannot simply be marked as returned; the repair has to go
  // through a sale, where the deposit is deducted.
  EXPECT_EQ(call("repairs_set_status", {{"id", id}, {"status", "returned"}, {"authToken", token_}}).body,
            "Encaissez cette réparation à la caisse : l’acompte y sera déduit");
  EXPECT_EQ(call("repairs_set_status", {{"id", id}, {"status", "Ready"}, {"authToken", token_}}).body,
            "Statut de réparation inconnu : Ready");
  r = call("repairs_list", {{"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json().size(), 1u);

  // A cashier whose rights leave repairs out.
  db_->run([](db::Connection& c) {
    // The right is withdrawn before cashier() is called below, so the session used for the list
    // belongs to a user without it.
    c.execute("UPDATE users SET permissions = '{\"canManageRepairs\":false}' WHERE id = 'cashier-1'");
  });
  EXPECT_EQ(call("repairs_list", {{"authToken", cashier()}}).body, "Vous n’avez pas accès aux réparations");
}

// A cashier with the default rights takes repairs in but does not write the
// catalogue: the shop's first repair at the till still gets its service
// article, and that person can still make no other article.
TEST_F(ContactCommands, TheFirstRepairAtTheTillGetsItsServiceFromACashier) {
  const std::string ct = cashier();
  auto r = call("repairs_service_ensure", {{"authToken", ct}});
  ASSERT_TRUE(r.ok) << r.body;
  const auto service = r.json();
  EXPECT_EQ(service["name"], "Réparation");
  EXPECT_EQ(service["productType"], "service");
  EXPECT_EQ(service["vatRate"], 0.0);
  const std::string id = service["id"];
  // The body is itself JSON text and is parsed before use. The plans are keyed by article id, so
  // the entry is found under the service just made.
  const auto plans = nlohmann::json::parse(call("settings_get", {{"key", "service-plans-v1"}}).body);
  EXPECT_EQ(plans[id]["kind"], "repair");
  // Any other article, or this one changed, is still the catalogue's.
  nlohmann::json other = service;
  // Two ways past the exception are tried: a copy under a new id, and the same article with one
  // field changed. Both must meet the usual catalogue refusal.
  other["id"] = "p-new";
  other["name"] = "Autre";
  nlohmann::json cheaper = service;
  cheaper["maxDiscountPercent"] = 0;
  for (const auto& product : {other, cheaper})
    EXPECT_EQ(call("upsert_product", {{"product", product}, {"authToken", ct}}).body,
              "Modification du catalogue refusée");
  // Asking again, even as another user, returns the existing article instead of making a second
  // one.
  r = call("repairs_service_ensure", {{"authToken", manager()}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["id"], id);

  // That cashier then sells the repair at its labour and hands the ticket back.
  r = call("repairs_save", {{"ticket", {{"customerName", "Amel"}, {"device", "Galaxy"}, {"quote", 2500}}}, {"authToken", ct}});
  ASSERT_TRUE(r.ok) << r.body;
  const std::string ticket = r.json()["id"];
  // The ticket was saved with a name and no customer id, so the reply's customerId is the one the
  // sale below has to use.
  const std::string customer = r.json()["customerId"];
  db_->run([&](db::Connection& c) {
    // The manager's session is ended first, which leaves ws2 of cashier-1 as the active session on
    // this register. The sale names that session and that cashier.
    c.execute("UPDATE work_sessions SET status = 'ended' WHERE id = 'ws1'");
    c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
              "opening_cash, expected_cash) VALUES ('ws2', 'cashier-1', 'Caissier', ?1, '2025-03-01', 't', 'active', "
              "0, 0)",
              {reg_});
  });
  // The price equals the ticket's quote of 2500, and the line carries the id of the service
  // article made above.
  const nlohmann::json sale = {{"id", "sale-repair-1"},
                               {"items", {{{"id", id}, {"name", "Réparation"}, {"quantity", 1}, {"price", 2500},
                                           {"productType", "service"}}}},
                               {"subtotal", 2500}, {"discount", 0}, {"total", 2500}, {"paymentMethod", "cash"},
                               {"clientId", customer}, {"clientNumber", 1}, {"cashierName", "x"},
                               {"cashierId", "cashier-1"}, {"businessDate", "2025-03-01"}, {"sessionId", "ws2"}};
  const nlohmann::json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                                  {"clientCarts", nlohmann::json::object()}, {"updatedAt", "t"}};
  // sourceDocumentId ties the sale to the repair ticket. It is what lets the checkout mark the
  // ticket as returned.
  r = call("sales_finalize_register_checkout",
           {{"payload", {{"sale", sale}, {"session", session}, {"sourceDocumentId", ticket}, {"authToken", ct}}}});
  ASSERT_TRUE(r.ok) << r.body;
  // Columns end in "|" and rows in a line break. The query has no filter, so it also shows that
  // there is a single ticket.
  EXPECT_EQ(rows("SELECT status, sale_id FROM repair_tickets"), "returned|sale-repair-1|\n");

  // Without the repairs right nothing is made.
  db_->run([&](db::Connection& c) {
    c.execute("UPDATE users SET permissions = '{\"canManageRepairs\":false}' WHERE id = 'cashier-1'");
    // The article and its plan are removed so that the command would have to make them anew.
    // Otherwise the count of 0 below could not show that the refusal comes before anything is
    // written.
    c.execute("DELETE FROM products WHERE id = ?1", {id});
    c.execute("DELETE FROM app_settings WHERE key = 'service-plans-v1'");
  });
  EXPECT_EQ(call("repairs_service_ensure", {{"authToken", cashier()}}).body, "Vous n’avez pas accès aux réparations");
  EXPECT_EQ(real("SELECT COUNT(*) FROM products WHERE product_type = 'service'"), 0);
}

}  // namespace
}  // namespace kr::test
