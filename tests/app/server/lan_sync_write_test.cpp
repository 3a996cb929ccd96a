// What phones hand over after the fact, over HTTP on both dialects: the
// guard's register and business day, each write booked once however often
// sent, the refusals in the phone's short codes, and bad bodies that write
// nothing and open no day.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/server/routes/phone_sync_guard.h"
#include "app/shop/shop_moving.h"
#include "db/events/domain_events.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/registers/binding_state.h"
#include "db/sales/phone_intake.h"
#include "db/users/user_rows.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class LanSyncWrites : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
    if (IsSkipped()) return;
    app_.manage(std::make_shared<registers::RegisterBindingState>(
        registers::establish_register_binding(*db_, "machine-lan-51", false, nullptr)));
    start();
    sql("INSERT INTO products (id, name, price, cost, stock, product_type) VALUES ('svc', 'Pose', 10, 0, 0, "
        "'service')");
  }
  HttpReply post(const std::string& target, const std::string& token, const std::string& body) {
    return http("POST", target, {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, body);
  }
  std::string manager_id() {
    for (const auto& u : users::list_user_rows(*db_))
      if (u.role == "manager") return u.id;
    return {};
  }
  static json sale(const std::string& id, double total = 10) {
    return json{{"sale",
                 {{"id", id},
                  {"timestamp", "2024-05-01T10:00:00Z"},
                  {"register_id", "phone-own"},
                  {"items", json::array({{{"id", "svc"}, {"name", "Pose"}, {"quantity", 1}, {"price", total},
                                          {"barcode", nullptr}}})},
                  {"subtotal", total},
                  {"discount", 0},
                  {"discountType", nullptr},
                  {"total", total},
                  {"paymentMethod", "card"},
                  {"clientNumber", 1},
                  {"cashierName", "Ana"},
                  {"cashierId", "u-ana"},
                  {"clientId", nullptr},
                  {"refundedItems", nullptr},
                  {"fullyRefunded", nullptr}}}};
  }
  std::int64_t shifts() { return count("SELECT COUNT(*) FROM shifts"); }
  std::int64_t events() { return db::max_domain_event_cursor(*db_); }
  std::int64_t inventory_updates() {
    std::int64_t n = 0;
    for (const auto& e : CommandTest::events()) n += e == "inventory-update null";
    return n;
  }
};

TEST_P(LanSyncWrites, SalesBookedOnceOnTheDayThePhoneOpens) {
  // A user session from another till finds no open day: refused, nothing opened.
  const auto manager = manager_token();
  auto r = post("/sync/sales", manager, sale("s1").dump());
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:day-closed: An open business day is required");
  EXPECT_EQ(shifts(), 0);

  // Bad bodies are refused before the guard: no day opens.
  const auto phone = link_phone("dev-w", manager_id());
  r = post("/sync/sales", phone, R"({"sale":null})");
  EXPECT_EQ(r.status, 422u);
  EXPECT_NE(r.body.find("expected struct Sale"), std::string::npos) << r.body;
  json no_discount = sale("s1");
  no_discount["sale"].erase("discount");
  r = post("/sync/sales", phone, no_discount.dump());
  EXPECT_EQ(r.status, 422u);
  EXPECT_NE(r.body.find("missing field `discount`"), std::string::npos) << r.body;
  EXPECT_EQ(shifts(), 0);

  // The phone's first write opens today's day on this PC's register.
  const auto before = events();
  EXPECT_EQ(inventory_updates(), 0);
  r = post("/sync/sales", phone, sale("s1").dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"received":"posted"})");
  EXPECT_EQ(shifts(), 1);
  EXPECT_EQ(events(), before + 2);
  EXPECT_EQ(inventory_updates(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales s JOIN shifts h ON h.id = s.shift_id WHERE s.id = 's1' AND "
                  "s.register_id = h.register_id AND s.register_id <> 'phone-own' AND s.session_id IS NULL"),
            1);

  // Sent again: already, nothing more; another sale under that id: refused.
  r = post("/sync/sales", phone, sale("s1").dump());
  EXPECT_EQ(r.body, R"({"received":"already"})");
  EXPECT_EQ(events(), before + 2);
  EXPECT_EQ(inventory_updates(), 1);
  r = post("/sync/sales", phone, sale("s1", 10.006).dump());
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:id-used: kr:checkout.attempt-reused");

  // Now the day is open, the user session's write goes through on it.
  r = post("/sync/sales", manager, sale("s2").dump());
  EXPECT_EQ(r.body, R"({"received":"posted"})");
  EXPECT_EQ(shifts(), 1);

  // A sale the phone made from the shop's order settles that order here.
  sql("INSERT INTO sales_documents (id, kind, status, total, created_at, updated_at) VALUES "
      "('ord-1', 'order', 'confirmed', 10, 'x', 'x')");
  json from_order = sale("s3");
  from_order["source_document_id"] = "ord-1";
  r = post("/sync/sales", phone, from_order.dump());
  EXPECT_EQ(r.body, R"({"received":"posted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_documents WHERE id = 'ord-1' AND converted_sale_id = 's3'"), 1);
}

// The day a phone opens on a drawer left on an earlier day waits for that
// day's closure, which decides what goes to the safe: read before it commits,
// the float held what the closure took away as well.
TEST_P(LanSyncWrites, APhoneOpeningTheDayWaitsForTheClosureOfTheDayBefore) {
  if (GetParam() == db::Dialect::Sqlite) GTEST_SKIP() << "SQLite's one writer runs the closure alone";
  sql("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, status, "
      "opening_float) VALUES ('sh-before', 'reg-w', '2025-02-28', 'u1', 'Ana', '2025-02-28T08:00:00.000Z', 'closed', 0)");
  auto closure = db::PgConnection::connect(pg_->url());
  closure->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('closure:2025-02-28')::bigint)");
  std::optional<cash::RegisterShift> opened;
  std::thread phone([&] { opened = app::server::ensure_sync_business_day(*db_, "reg-w", "u1", "Ana"); });
  const std::string waiting = wait_for_lock_waiters(pg_->url(), 1);
  closure->batch("COMMIT");
  phone.join();
  EXPECT_EQ(waiting, "");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->registerId, "reg-w");
}

// Goods given back on a phone need the refund right (and cash paid back the
// cash-out right), checked before the guard opens a day; a sale sent again
// on account under its id for another customer is another sale, refused;
// and a sale's figures are the ones its lines give.
TEST_P(LanSyncWrites, WhatAPhoneSaleMayClaim) {
  json back = sale("s-back", -10);
  back["sale"]["items"][0]["quantity"] = -1;
  back["sale"]["items"][0]["price"] = 10;
  back["sale"]["paymentMethod"] = "cash";
  std::string cashier_id;
  for (const auto& u : users::list_user_rows(*db_))
    if (u.role == "cashier") cashier_id = u.id;
  const auto cashier_phone = link_phone("dev-c", cashier_id);
  auto r = post("/sync/sales", cashier_phone, back.dump());
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, "Permission denied: canProcessRefund");
  EXPECT_EQ(shifts(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales") + count("SELECT COUNT(*) FROM cash_movements"), 0);

  const auto phone = link_phone("dev-b", manager_id());
  r = post("/sync/sales", phone, back.dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'cash-for-s-back' AND type = 'return'"), 1);

  sql("INSERT INTO contacts (id, type, name, balance, credit_limit) VALUES ('c-lina', 'client', 'Lina', 0, 1000), "
      "('c-omar', 'client', 'Omar', 0, 1000)");
  json for_lina = sale("s-lina");
  for_lina["sale"]["clientId"] = "c-lina";
  for_lina["sale"]["paymentMethod"] = "credit";
  ASSERT_EQ(post("/sync/sales", phone, for_lina.dump()).body, R"({"received":"posted"})");
  EXPECT_EQ(post("/sync/sales", phone, for_lina.dump()).body, R"({"received":"already"})");
  for (const json& other : {json("c-omar"), json(nullptr)}) {
    json moved = for_lina;
    moved["sale"]["clientId"] = other;
    r = post("/sync/sales", phone, moved.dump());
    EXPECT_EQ(r.status, 409u) << other;
    EXPECT_EQ(r.body, "sync:id-used: kr:checkout.attempt-reused") << other;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 's-lina' AND client_id = 'c-lina'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'c-omar' AND balance = 0"), 1);

  // The figures follow from the lines: a total of 0.01 for a line of 10 is
  // refused, with the amount due; a stamp duty comes on top of the lines,
  // and only the one they owe (none on 10).
  json cheap = sale("s-cheap");
  cheap["sale"]["total"] = 0.01;
  cheap["sale"]["paymentMethod"] = "cash";
  r = post("/sync/sales", phone, cheap.dump());
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, R"(sync:refused: kr:checkout.total-changed {"total":10.0})");
  json dutied = sale("s-duty");
  dutied["sale"]["paymentMethod"] = "cash";
  dutied["sale"]["stampDuty"] = 0.1;
  dutied["sale"]["total"] = 10.1;
  r = post("/sync/sales", phone, dutied.dump());
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:refused: Droit de timbre invalide");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id IN ('s-cheap', 's-duty')"), 0);
}

// A phone that carries a register of its own writes there, whatever this
// PC's register; an open day of an earlier date keeps its date.
TEST_P(LanSyncWrites, APhoneWritesOnItsOwnRegister) {
  const auto phone = link_phone("dev-own", manager_id());
  sql("UPDATE phone_devices SET register_id = 'reg-phone' WHERE id = 'dev-own'");
  sql("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, status) "
      "VALUES ('sh-old', 'reg-phone', '2024-04-30', 'u1', 'Ana', 't', 'open')");
  const auto r = post("/sync/sales", phone, sale("s-own").dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 's-own' AND register_id = 'reg-phone' AND shift_id = "
                  "'sh-old' AND business_date = '2024-04-30'"),
            1);
  EXPECT_EQ(shifts(), 1);
}

TEST_P(LanSyncWrites, RefundsAndTheirRefusals) {
  const auto phone = link_phone("dev-r", manager_id());
  // Without the right: refused before the guard opens anything.
  const auto cashier = cashier_token();
  auto r = post("/sync/refunds", cashier, R"({"sale_id":"s1","reason":"Produit abîmé"})");
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, "Permission denied: canProcessRefund");
  r = post("/sync/refunds", phone, R"({"sale_id":"s"})");
  EXPECT_EQ(r.status, 422u);
  EXPECT_EQ(r.body,
            "Failed to deserialize the JSON body into the target type: missing field `reason` at line 1 column 15");
  EXPECT_EQ(shifts(), 0);

  r = post("/sync/refunds", phone, R"({"sale_id":"nope","reason":"Produit abîmé"})");
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:not-found: Sale not found");

  ASSERT_EQ(post("/sync/sales", phone, sale("s1").dump()).status, 200u);
  r = post("/sync/refunds", phone, R"({"sale_id":"s1","reason":"Produit abîmé"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"received":"posted"})");
  const auto after = events();
  r = post("/sync/refunds", phone, R"({"sale_id":"s1","reason":"Produit abîmé"})");
  EXPECT_EQ(r.body, R"({"received":"already"})");
  EXPECT_EQ(events(), after);
  // Under the phone's own id, a sale refunded by someone else is refused.
  r = post("/sync/refunds", phone, R"({"sale_id":"s1","reason":"Produit abîmé","attempt_id":"refund-9"})");
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:refused: kr:refund.already-refunded");
}

// A sale on account let past the customer's limit on the phone is taken
// when the person sending it holds that right here, its terms naming them;
// the same claim from a person without the right is refused as not theirs
// to make, and a sale that claims nothing meets the limit.
TEST_P(LanSyncWrites, ACreditSaleLetPastTheLimitOnThePhone) {
  sql("INSERT INTO contacts (id, type, name, balance, credit_limit) VALUES ('c-lim', 'client', 'Lina', 0, 100)");
  const auto manager = manager_id();
  const auto with_right = link_phone("dev-boss", manager);
  const auto without_right = link_phone("dev-till", "cashier-1");
  const auto on_account = [](const std::string& id, bool claimed) {
    json body = sale(id, 320);
    body["sale"]["paymentMethod"] = "credit";
    body["sale"]["clientId"] = "c-lim";
    if (claimed) body["credit_limit_override"] = true;
    return body.dump();
  };
  struct Case {
    const std::string* token;
    const char* id;
    bool claimed;
    unsigned status;
    const char* reply_start;
  };
  for (const Case& c : {Case{&without_right, "s-plain", false, 409u, "sync:credit-limit: kr:credit.limit "},
                        Case{&without_right, "s-claimed", true, 403u, "Permission denied: canOverrideCreditLimit"},
                        Case{&with_right, "s-plain-boss", false, 409u, "sync:credit-limit: kr:credit.limit "},
                        Case{&with_right, "s-let", true, 200u, R"({"received":"posted"})"}}) {
    const auto r = post("/sync/sales", *c.token, on_account(c.id, c.claimed));
    EXPECT_EQ(r.status, c.status) << c.id << ": " << r.body;
    EXPECT_TRUE(r.body.starts_with(c.reply_start)) << c.id << ": " << r.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms WHERE sale_id = 's-let' AND limit_overridden AND "
                  "authorized_by = '" + manager + "'"),
            1);
  EXPECT_EQ(count("SELECT CAST(balance AS BIGINT) FROM contacts WHERE id = 'c-lim'"), -320);
  // Sent again after a lost reply: already, the balance charged once.
  EXPECT_EQ(post("/sync/sales", with_right, on_account("s-let", true)).body, R"({"received":"already"})");
  EXPECT_EQ(count("SELECT CAST(balance AS BIGINT) FROM contacts WHERE id = 'c-lim'"), -320);
}

TEST_P(LanSyncWrites, CustomerPaymentsOnce) {
  const auto phone = link_phone("dev-p", manager_id());
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c0', 'client', 'Rim', 0)");
  auto r = post("/sync/customer-payments", phone, R"({"movement_id":"m1","contact_id":"c1","amount":"25"})");
  EXPECT_EQ(r.status, 422u);
  EXPECT_EQ(shifts(), 0);

  r = post("/sync/customer-payments", phone, R"({"movement_id":"m0","contact_id":"c0","amount":5})");
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:owes-less: kr:credit.nothing-owed");

  const auto before = events();
  r = post("/sync/customer-payments", phone, R"({"movement_id":"m1","contact_id":"c1","amount":25})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"received":"posted"})");
  // The customer first, then the drawer; no stock changed.
  const auto recorded = db::domain_events_after(*db_, before, 10);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].domain + "/" + recorded[0].action + "/" + recorded[0].entity_id.value_or(""),
            "contacts/updated/c1");
  EXPECT_EQ(recorded[1].domain + "/" + recorded[1].action + "/" + recorded[1].entity_id.value_or(""), "cash/created/m1");
  EXPECT_EQ(inventory_updates(), 0);
  r = post("/sync/customer-payments", phone, R"({"movement_id":"m1","contact_id":"c1","amount":25})");
  EXPECT_EQ(r.body, R"({"received":"already"})");
  // The same id with another amount is not a replay: the money would be lost.
  r = post("/sync/customer-payments", phone, R"({"movement_id":"m1","contact_id":"c1","amount":30})");
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:id-used: kr:credit.payment-id-reused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'm1'"), 1);
  // An id the system keeps for its own movements is never this payment sent
  // again, even when that movement took the same sum from the customer.
  sql("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) VALUES "
      "('deposit:c1', 'add', 25, '2024-05-01T10:00:00Z', '', 'u1', 'Ana', 'c1')");
  r = post("/sync/customer-payments", phone, R"({"movement_id":"deposit:c1","contact_id":"c1","amount":25})");
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:id-used: kr:credit.payment-id-reused");
}

// A payment the shop refuses, on its own terms or on the customer's account,
// opens no day on the phone's register: the phone keeps it as refused, and
// the register is left as it was for its cashier to open.
TEST_P(LanSyncWrites, ARefusedPaymentOpensNoDay) {
  const auto phone = link_phone("dev-r", manager_id());
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c0', 'client', 'Rim', 0)");
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('f1', 'supplier', 'Grossiste', -50)");
  struct Case {
    const char* body;
    const char* refusal;
  };
  const Case cases[] = {
      {R"({"movement_id":" ","contact_id":"c1","amount":5})", "sync:refused: A payment requires an id"},
      {R"({"movement_id":"cash-for-s1","contact_id":"c1","amount":5})", "sync:id-used: kr:credit.payment-id-reused"},
      {R"({"movement_id":"m1","contact_id":"c1","amount":0})", "sync:refused: Settlement amount must be positive"},
      {R"({"movement_id":"m1","contact_id":"c9","amount":5})", "sync:not-found: Contact not found"},
      {R"({"movement_id":"m1","contact_id":"c0","amount":5})", "sync:owes-less: kr:credit.nothing-owed"},
      {R"({"movement_id":"m1","contact_id":"f1","amount":5})", "sync:owes-less: kr:credit.nothing-owed"},
      {R"({"movement_id":"m1","contact_id":"c1","amount":100.02})",
       R"(sync:owes-less: kr:credit.settle-too-much {"available":100.0})"},
  };
  for (const Case& c : cases) {
    const auto r = post("/sync/customer-payments", phone, c.body);
    EXPECT_EQ(r.status, 409u) << c.body;
    EXPECT_EQ(r.body, c.refusal) << c.body;
    EXPECT_EQ(shifts(), 0) << c.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  // A payment the account allows opens the day and is booked on it.
  EXPECT_EQ(post("/sync/customer-payments", phone, R"({"movement_id":"m1","contact_id":"c1","amount":100})").body,
            R"({"received":"posted"})");
  EXPECT_EQ(shifts(), 1);
  // A try of that payment whose first try committed after its own look-up
  // is left to the intake, which answers it as done, not as owing less.
  EXPECT_NO_THROW(sales::customer_payment_check(*db_, "m1", "c1", 100));
  try {
    sales::customer_payment_check(*db_, "m1", "c0", 100);
    ADD_FAILURE() << "another customer's payment under that id passed";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "kr:credit.payment-id-reused");
  }
}

// A write sent again after its reply was lost answers what was done, also
// once the day it was booked on is closed: it is not a write on the day that
// follows, and a phone told "day closed" stops sending until a day opens,
// while a till sending it is refused outright.
TEST_P(LanSyncWrites, ResendsAfterTheDayClosedAnswerWhatWasDone) {
  const auto phone = link_phone("dev-late", manager_id());
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
  ASSERT_EQ(post("/sync/sales", phone, sale("s1").dump()).body, R"({"received":"posted"})");
  ASSERT_EQ(post("/sync/sales", phone, sale("s2").dump()).body, R"({"received":"posted"})");
  ASSERT_EQ(post("/sync/refunds", phone, R"({"sale_id":"s2","reason":"Produit abîmé","attempt_id":"refund-1"})").body,
            R"({"received":"posted"})");
  const std::string payment = R"({"movement_id":"m1","contact_id":"c1","amount":25})";
  ASSERT_EQ(post("/sync/customer-payments", phone, payment).body, R"({"received":"posted"})");
  sql("UPDATE shifts SET status = 'closed', closed_at = 't'");
  sql("UPDATE business_days SET state = 'closed'");
  const auto before = events();
  const auto till = manager_token();
  for (const std::string* token : {&phone, &till}) {
    EXPECT_EQ(post("/sync/sales", *token, sale("s1").dump()).body, R"({"received":"already"})");
    EXPECT_EQ(post("/sync/refunds", *token, R"({"sale_id":"s2","reason":"Produit abîmé","attempt_id":"refund-1"})").body,
              R"({"received":"already"})");
    EXPECT_EQ(post("/sync/refunds", *token, R"({"sale_id":"s2","reason":"Produit abîmé"})").body,
              R"({"received":"already"})");
    EXPECT_EQ(post("/sync/customer-payments", *token, payment).body, R"({"received":"already"})");
  }
  // Nothing was written for them, and no day opened.
  EXPECT_EQ(events(), before);
  EXPECT_EQ(shifts(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'm1'"), 1);
  // Another sale under a booked id is still refused as such.
  const auto r = post("/sync/sales", phone, sale("s1", 12).dump());
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "sync:id-used: kr:checkout.attempt-reused");
}

// A return or a refund sent again after its reply was lost answers what was
// done, also once the person who made it no longer acts on the phone (a new
// code or new rights end their sign-in there): refused, the phone would tell
// them the PC never took it, to be entered again by hand.
TEST_P(LanSyncWrites, ResendsAfterThePersonsSignInEndedAnswerWhatWasDone) {
  const std::string boss = manager_id();
  const auto phone = link_phone("dev-gone", boss);
  sql("INSERT INTO phone_device_people (device_id, user_id, signed_in_at) VALUES ('dev-gone', '" + boss +
      "', '2024-05-01T09:00:00.000Z')");
  const auto as_person = [&](const std::string& target, const std::string& body) {
    return http("POST", target,
                {{"Authorization", "Bearer " + phone}, {"Content-Type", "application/json"}, {"X-KR-Person", boss}},
                body);
  };
  json back = sale("s-back", -10);
  back["sale"]["items"][0]["quantity"] = -1;
  back["sale"]["items"][0]["price"] = 10;
  back["sale"]["paymentMethod"] = "cash";
  const std::string refund = R"({"sale_id":"s-sold","reason":"Produit abîmé","attempt_id":"refund-7"})";
  ASSERT_EQ(as_person("/sync/sales", back.dump()).body, R"({"received":"posted"})");
  ASSERT_EQ(as_person("/sync/sales", sale("s-sold").dump()).body, R"({"received":"posted"})");
  ASSERT_EQ(as_person("/sync/refunds", refund).body, R"({"received":"posted"})");
  sql("DELETE FROM phone_device_people");
  const auto before = events();
  auto r = as_person("/sync/sales", back.dump());
  EXPECT_EQ(r.body, R"({"received":"already"})");
  r = as_person("/sync/refunds", refund);
  EXPECT_EQ(r.body, R"({"received":"already"})");
  EXPECT_EQ(events(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'return'"), 1);
  // What was not done yet still needs the right of whoever sends it now.
  json other = back;
  other["sale"]["id"] = "s-back-2";
  r = as_person("/sync/sales", other.dump());
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, "Permission denied: canProcessRefund");
  r = as_person("/sync/refunds", R"({"sale_id":"s-sold","reason":"Produit abîmé","attempt_id":"refund-8"})");
  EXPECT_EQ(r.status, 403u);
  r = as_person("/sync/refunds", R"({"sale_id":"s-sold","reason":"Produit abîmé"})");
  EXPECT_EQ(r.status, 403u);
}

// A supplier's bon likewise: the PC that holds it answers the resend, while a
// bon it never had still needs the purchases right of whoever sends it now.
TEST_P(LanSyncWrites, ABonSentAgainAfterThePersonsSignInEndedIsTheBonHeld) {
  const std::string boss = manager_id();
  const auto phone = link_phone("dev-bon", boss);
  sql("INSERT INTO phone_device_people (device_id, user_id, signed_in_at) VALUES ('dev-bon', '" + boss +
      "', '2024-05-01T09:00:00.000Z')");
  const auto bon = [&](const std::string& id) {
    return http("POST", "/sync/purchase-drafts",
                {{"Authorization", "Bearer " + phone}, {"Content-Type", "application/json"}, {"X-KR-Person", boss}},
                json{{"id", id}, {"supplier_name", "Grossiste"}, {"items", json::array()}}.dump());
  };
  ASSERT_EQ(bon("bon-1").body, R"({"received":"posted"})");
  sql("DELETE FROM phone_device_people");
  const auto before = events();
  EXPECT_EQ(bon("bon-1").body, R"({"received":"already"})");
  EXPECT_EQ(bon(" bon-1 ").body, R"({"received":"already"})");
  EXPECT_EQ(events(), before);
  const auto other = bon("bon-2");
  EXPECT_EQ(other.status, 403u);
  EXPECT_EQ(other.body, "Permission denied: canViewPurchases");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts"), 1);
}

// While the shop's data moves to another database, a phone asking for a copy
// is told to come back (and when), no copy is left behind, and the sales it
// keeps sending meanwhile are booked once; once moved, its copy holds them.
TEST_P(LanSyncWrites, ASnapshotAskedDuringAMoveWaitsAndSalesAreBookedOnce) {
  const auto phone = link_phone("dev-m", manager_id());
  {
    const shop::ShopMoving moving;
    const auto r = get("/sync/snapshot", phone);
    EXPECT_EQ(r.status, 503u);
    EXPECT_TRUE(r.body.starts_with("sync:moving: ")) << r.body;
    EXPECT_EQ(r.header("retry-after"), "30");
    EXPECT_EQ(r.header("access-control-expose-headers"), "x-kr-sync-rev, x-kr-sync-journal, x-kr-sync-schema, x-kr-events-next, retry-after");
    EXPECT_EQ(post("/sync/sales", phone, sale("s-moving").dump()).body, R"({"received":"posted"})");
    // Its reply lost, the phone sends it again.
    EXPECT_EQ(post("/sync/sales", phone, sale("s-moving").dump()).body, R"({"received":"already"})");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 's-moving'"), 1);
  const auto r = get("/sync/snapshot", phone);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto received = dir_.path() / "after-move.sqlite";
  std::ofstream(received, std::ios::binary) << r.body;
  EXPECT_EQ(db::SqliteConnection::open(received, false)->one("SELECT COUNT(*) FROM sales WHERE id = 's-moving'", {},
                                                             [](const db::Row& row) { return row.i64(0); }),
            1);
  EXPECT_EQ(post("/sync/sales", phone, sale("s-moving").dump()).body, R"({"received":"already"})");
}

INSTANTIATE_TEST_SUITE_P(Dialects, LanSyncWrites, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace kr::test
