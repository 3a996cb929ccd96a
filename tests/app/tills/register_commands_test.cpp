// The register binding commands and the journal of removed lines through
// the dispatcher, as the main window and a till window call them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/tills/window_bindings.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/registers/register_binding.h"
#include "db/util/bounds.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class RegisterCommands : public TillsFixture {};

TEST_F(RegisterCommands, StatusShowsThisPcsBinding) {
  auto r = call("register_binding_status");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["binding"].dump(),
            R"({"adoptedLegacy":true,"machineId":"machine-17-4242","name":"Caisse principale","registerId":"register-main"})");
  EXPECT_TRUE(r.body.starts_with(R"({"binding":{"registerId":"register-main","name":"Caisse principale",)"
                                 R"("machineId":"machine-17-4242","adoptedLegacy":true},"error":null,)"
                                 R"("machineId":"machine-17-4242","legacyDataDetected":false,"driver":"sqlite","dataDirectory":)"))
      << r.body;
  EXPECT_EQ(call("register_binding_get").body,
            R"({"registerId":"register-main","name":"Caisse principale","machineId":"machine-17-4242","adoptedLegacy":true})");
}

TEST_F(RegisterCommands, AnUnboundPcShowsItsErrorAndRefusesWrites) {
  app_.manage(std::make_shared<registers::RegisterBindingState>(
      registers::RegisterBindingContent{"pc-x", std::nullopt, "Association de la caisse impossible : boom", true}));
  auto status = call("register_binding_status");
  ASSERT_TRUE(status.ok);
  EXPECT_TRUE(status.json()["binding"].is_null());
  EXPECT_EQ(status.json()["error"], "Association de la caisse impossible : boom");
  EXPECT_EQ(call("register_binding_get").body, "Association de la caisse impossible : boom");
  EXPECT_EQ(call("removed_lines_create", {{"line", {{"quantity", 1}, {"unitPrice", 1}}}}).body,
            "Association de la caisse impossible : boom");
}

TEST_F(RegisterCommands, RevokeThenTheNextWriteIsRefusedUntilARetry) {
  const std::string m = manager();
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", cashier()}}).body,
            "Seul un responsable peut révoquer une machine");
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", "  "}, {"authToken", m}}).body,
            "Machine identifier is required");
  exec("INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
       "VALUES ('s1', 'register-main', 'u', 'U', 't', 'open')");
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", m}}).body,
            "Close the machine's active shift and session before revoking it");
  exec("UPDATE shifts SET status = 'closed'");

  auto revoked = call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", m}});
  ASSERT_TRUE(revoked.ok) << revoked.body;
  EXPECT_EQ(revoked.body, "null");
  EXPECT_EQ(call("removed_lines_create", {{"line", {{"quantity", 1}, {"unitPrice", 1}}}}).body,
            "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
  EXPECT_EQ(call("register_rename", {{"name", "Comptoir"}, {"authToken", m}}).body,
            "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
  // The binding shown is still the old one.
  EXPECT_EQ(call("register_binding_get").json()["registerId"], "register-main");
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", m}}).body,
            "Machine binding was not found");
  EXPECT_EQ(call("register_bindings_list", {{"authToken", m}}).body, "[]");

  EXPECT_EQ(call("register_binding_retry", {{"authToken", cashier()}}).body,
            "Seul un responsable peut associer cette machine à une caisse");
  auto retried = call("register_binding_retry", {{"authToken", m}});
  ASSERT_TRUE(retried.ok) << retried.body;
  EXPECT_EQ(retried.json()["machineId"], kMachine);
  EXPECT_TRUE(call("removed_lines_create", {{"line", {{"quantity", 1}, {"unitPrice", 1}, {"reason", "deduct"}}},
                                           {"authToken", m}})
                  .ok);
}

TEST_F(RegisterCommands, RenameTrimsAndKeepsTheStateInStep) {
  const std::string m = manager();
  EXPECT_EQ(call("register_rename", {{"name", "Caisse 9"}}).body,
            "invalid args `authToken` for command `register_rename`: command register_rename missing required key authToken");
  EXPECT_EQ(call("register_rename", {{"name", "Caisse 9"}, {"authToken", cashier()}}).body,
            "Seul un responsable peut renommer la caisse");
  EXPECT_EQ(call("register_rename", {{"name", "  "}, {"authToken", m}}).body, "Le nom de la caisse ne peut pas être vide");
  // The name goes on every receipt, report and phone: bounded as any name.
  EXPECT_EQ(call("register_rename", {{"name", std::string(501, 'n')}, {"authToken", m}}).body, kNameTooLong);
  EXPECT_EQ(call("register_binding_get").json()["name"], "Caisse principale") << "unchanged";
  auto r = call("register_rename", {{"name", "  Comptoir "}, {"authToken", m}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["name"], "Comptoir");
  EXPECT_EQ(call("register_binding_get").json()["name"], "Comptoir");
  auto list = call("register_bindings_list", {{"authToken", manager()}});
  EXPECT_EQ(list.body, R"([{"registerId":"register-main","name":"Comptoir","machineId":"machine-17-4242","adoptedLegacy":false}])");
  EXPECT_EQ(call("register_bindings_list", {{"authToken", cashier()}}).body,
            "Seul un responsable peut consulter les machines autorisées");
}

TEST_F(RegisterCommands, RemovedLinesAreStoredUnderTheCallersRegister) {
  auto r = call("removed_lines_create",
                {{"line", {{"quantity", 2}, {"unitPrice", 150}, {"registerId", "other"}, {"reason", "undo"}}},
                 {"authToken", cashier()}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_TRUE(r.json()["id"].get<std::string>().starts_with("rml-"));
  EXPECT_EQ(r.json()["registerId"], "register-main");
  EXPECT_NE(r.body.find(R"("lineTotal":300.0)"), std::string::npos) << r.body;

  EXPECT_EQ(call("removed_lines_create", {{"line", {{"quantity", 2}}}}).body,
            "invalid args `line` for command `removed_lines_create`: missing field `unitPrice`");
  auto list = call("removed_lines_list", {{"authToken", manager()}});
  ASSERT_TRUE(list.ok) << list.body;
  ASSERT_EQ(list.json().size(), 1u);
  EXPECT_EQ(list.json()[0].dump(), r.json().dump());
}

// A whole line leaving the cart needs the right to void a sale, checked on
// the caller's session; a unit taken off or an undo needs none.
TEST_F(RegisterCommands, RemovingALineNeedsTheVoidRight) {
  exec(R"(UPDATE users SET permissions = '{"canVoidTransaction":false}' WHERE id = 'cashier-1')");
  const std::string c = cashier();
  const std::string m = manager();
  const auto line = [](const char* reason) { return json{{"quantity", 1}, {"unitPrice", 20}, {"reason", reason}}; };
  const std::string refused = "Retirer une ligne demande le droit d'annuler une vente";
  for (const char* reason : {"remove", "void"}) {
    EXPECT_EQ(call("removed_lines_create", {{"line", line(reason)}, {"authToken", c}}).body, refused) << reason;
    EXPECT_EQ(call("removed_lines_create", {{"line", line(reason)}}).body, "Session expirée ou invalide") << reason;
  }
  EXPECT_EQ(call("removed_lines_list", {{"authToken", m}}).body, "[]");
  for (const char* reason : {"deduct", "undo"}) {
    EXPECT_TRUE(call("removed_lines_create", {{"line", line(reason)}, {"authToken", c}}).ok) << reason;
  }
  // The journal names the session's holder, whoever the line names.
  auto named = line("remove");
  named["userId"] = "cashier-1";
  named["userName"] = "Someone else";
  auto allowed = call("removed_lines_create", {{"line", named}, {"authToken", m}});
  ASSERT_TRUE(allowed.ok) << allowed.body;
  EXPECT_NE(allowed.json()["userName"], "Someone else");
  EXPECT_NE(allowed.json()["userId"], "cashier-1");
  const auto list = call("removed_lines_list", {{"authToken", m}}).json();
  EXPECT_EQ(list.size(), 3u);
  for (const auto& stored : list)
    if (stored["id"] == allowed.json()["id"]) EXPECT_EQ(stored["userName"], allowed.json()["userName"]);
}

// The journal is read as the till's audit: its numbers stay within what a
// sale may hold, its texts within the names' limit, its reason one the till
// sends, and every line names the signed-in cashier, never the payload's.
TEST_F(RegisterCommands, RemovedLinesAreBoundedAndNameTheSignedInCashier) {
  const std::string m = manager();
  const auto line = [](json change) {
    json l = {{"quantity", 1}, {"unitPrice", 20}, {"reason", "deduct"}, {"productName", "Pain"}};
    l.update(change);
    return l;
  };
  const std::string reason = "Motif de retrait inconnu : remove, deduct, undo ou void";
  const std::string cart = "Numéro de panier invalide : entre 0 et 2 147 483 647";
  const std::string longText(501, 'x');
  const struct {
    json change;
    std::string error;
  } cases[] = {
      {{{"quantity", 1e7}}, std::string(kQuantityOutOfBounds)},
      {{{"unitPrice", -2e9}}, std::string(kAmountOutOfBounds)},
      {{{"lineTotal", 1e12}}, std::string(kAmountOutOfBounds)},
      {{{"quantity", 1e6}, {"unitPrice", 1e9}}, std::string(kAmountOutOfBounds)},  // its total
      {{{"productName", longText}}, std::string(kNameTooLong)},
      {{{"productId", longText}}, std::string(kNameTooLong)},
      {{{"businessDate", longText}}, std::string(kNameTooLong)},
      {{{"sessionId", longText}}, std::string(kNameTooLong)},
      {{{"shiftId", longText}}, std::string(kNameTooLong)},
      {{{"reason", "drop"}}, reason},
      {{{"reason", ""}}, reason},
      {{{"reason", "Remove"}}, reason},
      {{{"cartNumber", 1LL << 40}}, cart},
      {{{"cartNumber", -1}}, cart},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("removed_lines_create", {{"line", line(c.change)}, {"authToken", m}}).body, c.error)
        << c.change.dump();
  // Without a token the core cannot tell who took the line out.
  for (const char* r : {"deduct", "undo"}) {
    EXPECT_EQ(call("removed_lines_create", {{"line", line({{"reason", r}, {"userName", "Quelqu'un"}})}}).body,
              "Authentification requise")
        << r;
  }
  EXPECT_EQ(call("removed_lines_list", {{"authToken", m}}).body, "[]");

  auto named = call("removed_lines_create",
                    {{"line", line({{"reason", "undo"}, {"userId", "x"}, {"userName", "Quelqu'un"}, {"cartNumber", 3}})},
                     {"authToken", cashier()}});
  ASSERT_TRUE(named.ok) << named.body;
  EXPECT_EQ(named.json()["userId"], "cashier-1");
  EXPECT_NE(named.json()["userName"], "Quelqu'un");
  EXPECT_EQ(named.json()["cartNumber"], 3);
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// The till's session save: stored under the window's own register (never the
// payload's), given back by the load, refused without writing once the
// binding is revoked.
class RegisterSessionSave : public TillsFixture {
 protected:
  static nlohmann::json session(const std::string& updated_at, double quantity = 2) {
    return {{"registerId", "someone-else"},
            {"activeClient", 1},
            {"discount", 0},
            {"discountType", nullptr},
            {"clientCarts", {{"1", {{{"id", "p1"}, {"name", "Thé"}, {"quantity", quantity}, {"price", 12.5}}}}}},
            {"updatedAt", updated_at}};
  }
};

TEST_F(RegisterSessionSave, SavesUnderTheBoundRegisterAndStopsOnceRevoked) {
  auto saved = call("register_save_session", {{"session", session("2025-01-01T10:00:00.000Z")}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body, R"({"ok":true,"updatedAt":"2025-01-01T10:00:00.000Z"})");
  auto loaded = call("register_load_session", {{"registerId", "ignored"}});
  ASSERT_TRUE(loaded.ok) << loaded.body;
  EXPECT_EQ(loaded.json()["registerId"], "register-main");
  EXPECT_EQ(loaded.json()["clientCarts"]["1"][0]["quantity"], 2.0);
  // Without an id the window's own register answers the same state.
  auto bare = call("register_load_session", nlohmann::json::object());
  ASSERT_TRUE(bare.ok) << bare.body;
  EXPECT_EQ(bare.body, loaded.body);

  auto bad = session("2025-01-01T11:00:00.000Z");
  bad["activeClient"] = 1.5;
  EXPECT_EQ(call("register_save_session", {{"session", bad}}).body,
            "invalid args `session` for command `register_save_session`: invalid type: floating point `1.5`, "
            "expected i32");

  auto revoked = call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", manager()}});
  ASSERT_TRUE(revoked.ok) << revoked.body;
  EXPECT_EQ(call("register_save_session", {{"session", session("2025-01-01T12:00:00.000Z", 5)}}).body,
            "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
  EXPECT_EQ(db_->run([](db::Connection& c) {
              return c.one("SELECT count(*) FROM register_sessions WHERE updated_at = '2025-01-01T12:00:00.000Z'", {},
                           [](const db::Row& r) { return r.i64(0); });
            }),
            0);
}

// A till window's machine revoked while its screen holds a cart, then bound
// again (to a new register) by a retry from another window: the screen still
// shows the old register's carts, which that register still holds as a sale
// another till can take over. Its save must not put the same cart on the new
// register too; once reloaded the screen shows the new register's own state.
TEST_F(RegisterSessionSave, AScreenOfTheOldRegisterDoesNotSaveItsCartsUnderTheNewOne) {
  const std::string m = manager();
  ASSERT_TRUE(call("till_add", {{"authToken", m}}).ok);
  ASSERT_TRUE(call("till_add", {{"authToken", m}}).ok);
  const std::string old_id = call("register_binding_get", json::object(), "till-2").json()["registerId"];
  auto screen = session("2025-01-01T10:00:00.000Z");
  screen["registerId"] = old_id;
  ASSERT_TRUE(call("register_save_session", {{"session", screen}}, "till-2").ok);

  ASSERT_TRUE(call("register_binding_revoke", {{"machineId", std::string(kMachine) + ":caisse-2"}, {"authToken", m}}).ok);
  ASSERT_TRUE(call("register_binding_retry", {{"authToken", m}}, "till-3").ok);
  screen["updatedAt"] = "2025-01-01T10:00:02.000Z";
  const auto saved = call("register_save_session", {{"session", screen}, {"registerId", old_id}}, "till-2");
  EXPECT_EQ(saved.body, "kr:register.changed");
  // The cart is on its old register only, and the new register holds nothing.
  EXPECT_EQ(rows("SELECT register_id FROM register_sessions WHERE client_carts_json LIKE '%p1%'"), old_id + "|\n");
  const std::string new_id = call("register_binding_get", json::object(), "till-2").json()["registerId"];
  EXPECT_NE(new_id, old_id);
  auto loaded = call("register_load_session", json::object(), "till-2");
  ASSERT_TRUE(loaded.ok) << loaded.body;
  EXPECT_EQ(loaded.body, "null");
  // The screen of the new register saves as ever.
  screen["registerId"] = new_id;
  EXPECT_TRUE(call("register_save_session", {{"session", screen}, {"registerId", new_id}}, "till-2").ok);
}

// Another PC revokes this one while its till opens the day or starts a
// session: the till's guard has read the binding, and its write waits for
// the day's key that a closure on a third PC holds. The revocation, which
// takes no day key, commits first; the write must then see it and leave
// the register as the revocation found it, with no shift and no session a
// PC that no longer holds the register could ever close.
class RevokeDuringOpening : public TillsFixture {
 protected:
  static constexpr const char* kDay = "2026-03-02";
  void SetUp() override {
    KR_REQUIRE_PG();
    set_up(db::Dialect::Postgres);
    clock_on(kDay);
  }
};

TEST_F(RevokeDuringOpening, TheWriteWaitingOnTheDayIsRefusedOnceRevoked) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* table;
  };
  const std::string token = manager();
  const Case cases[] = {
      {"shift_ensure_active",
       {{"registerId", "register-main"}, {"userId", "u"}, {"userName", "U"}, {"openingFloat", 50.0},
        {"businessDate", kDay}, {"authToken", token}},
       "shifts"},
      {"session_start", {{"registerId", "register-main"}, {"businessDate", kDay}, {"authToken", token}},
       "work_sessions"},
  };
  const db::DatabaseTarget target = db::PostgresTarget{pg_->url()};
  db::DbState other(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    // Bound again for each case, as a retry here would.
    exec("DELETE FROM cash_movements");
    exec("DELETE FROM shifts");
    exec("DELETE FROM work_sessions");
    exec(std::string("UPDATE registers SET machine_id = '") + kMachine + "' WHERE id = 'register-main'");
    auto closing = db::PgConnection::connect(pg_->url());
    closing->execute(std::string("SELECT pg_advisory_lock(hashtext('closure:") + kDay + "')::bigint)");
    CallResult r{};
    std::atomic<bool> done{false};
    std::jthread till([&] {
      r = call(k.command, k.args);
      done = true;
    });
    // Until the till waits for the day's key.
    auto waiting = [&] {
      return closing->one("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted", {},
                          [](const db::Row& row) { return row.i64(0); });
    };
    while (!done && waiting() == 0) std::this_thread::yield();
    registers::register_binding_revoke_db(other, kMachine);
    closing->execute(std::string("SELECT pg_advisory_unlock(hashtext('closure:") + kDay + "')::bigint)");
    till.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
    EXPECT_EQ(rows(std::string("SELECT count(*)::text FROM ") + k.table + " WHERE register_id = 'register-main'"), "0|\n");
  }
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// A customer's cart moved from the main window's register to till 2's, as
// the two windows of one PC send it: only a caller with the right sees and
// takes it, a resend after a lost reply is answered with the moved sale, and
// the window it left can no longer sell it.
class HeldSaleTakeOver : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    manager_ = manager();
    ASSERT_TRUE(call("till_add", {{"authToken", manager_}}).ok);
    exec("INSERT INTO products (id, name, stock, cost) VALUES ('p1', 'Thé', 3, 4)");
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', 'register-main', '2024-05-01', 'manager-1', 'Admin', 't', 'open')");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', 'register-main', '2024-05-01', 't', "
         "'active', 0, 0)");
  }
  static json cart() { return {{"1", {{{"id", "p1"}, {"name", "Thé"}, {"quantity", 1}, {"price", 10}}}}}; }
  json checkout() {
    json sale = {{"id", "att-1"}, {"items", cart()["1"]}, {"subtotal", 10}, {"discount", 0}, {"total", 10},
                 {"paymentMethod", "cash"}, {"clientNumber", 1}, {"cashierName", "Admin"},
                 {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"}, {"sessionId", "ws1"}};
    json session = {{"registerId", "register-main"}, {"activeClient", 1}, {"discount", 0},
                    {"clientCarts", {{"1", json::array()}}}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", manager_}}}};
  }
  std::string manager_;
};

TEST_F(HeldSaleTakeOver, TakenOnceByTheRightAndNoLongerSoldWhereItWas) {
  ASSERT_TRUE(call("register_save_session",
                   {{"session", {{"registerId", "x"}, {"activeClient", 1}, {"discount", 0}, {"clientCarts", cart()},
                                 {"updatedAt", "2024-05-01T09:00:00.000Z"}}}})
                  .ok);
  const std::string cashier_token = cashier();
  for (const char* name : {"register_list_held_sessions", "register_transfer_held_session"})
    EXPECT_EQ(call(name, {{"sourceRegisterId", "register-main"}, {"authToken", cashier_token}}, "till-2").body,
              "La reprise des ventes d'une autre caisse n'est pas autorisée")
        << name;
  auto held = call("register_list_held_sessions", {{"authToken", manager_}}, "till-2");
  ASSERT_TRUE(held.ok) << held.body;
  ASSERT_EQ(held.json().size(), 1u);
  EXPECT_EQ(held.json()[0]["registerId"], "register-main");

  const json take = {{"sourceRegisterId", "register-main"}, {"authToken", manager_}};
  auto moved = call("register_transfer_held_session", take, "till-2");
  ASSERT_TRUE(moved.ok) << moved.body;
  EXPECT_EQ(moved.json()["clientCarts"]["1"][0]["id"], "p1");
  auto again = call("register_transfer_held_session", take, "till-2");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.body, moved.body);

  EXPECT_EQ(call("sales_finalize_register_checkout", checkout()).body,
            "Cette vente a été reprise sur une autre caisse. Rechargez cette caisse avant de commencer une nouvelle "
            "vente.");
  EXPECT_EQ(rows("SELECT CAST((SELECT COUNT(*) FROM sales) AS TEXT), CAST(stock AS TEXT) FROM products"),
            "0|3.0|\n");
}

}  // namespace
}  // namespace kr::test
