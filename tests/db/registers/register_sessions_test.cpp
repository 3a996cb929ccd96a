// Register sessions and held cart transfers on both dialects, and the save
// argument's reader.
#include <gtest/gtest.h>

#include <thread>

#include "db/frame/pg_connection.h"
#include "db/registers/register_sessions.h"
#include "db/sales/cart_json.h"
#include "db/sales/register_session_fast.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;
using registers::RegisterSessionState;

RegisterSessionState state(const std::string& reg, int lines, const std::string& at = "2025-01-01T10:00:00.000Z") {
  json carts = json::object();
  carts["1"] = json::array();
  for (int i = 0; i < lines; ++i) {
    carts["1"].push_back({{"id", "line-" + std::to_string(i)}, {"name", "P"}, {"quantity", 1}, {"price", 2}});
  }
  return sales::read_register_session_value(
      {{"registerId", reg}, {"activeClient", 1}, {"discount", 0}, {"clientCarts", carts}, {"updatedAt", at}});
}

std::string arg_error(const json& v) {
  return error_of([&] { sales::read_register_session_value(v); });
}

TEST(RegisterSessionArg, ReaderMessagesAndDefaults) {
  json ok = {{"registerId", "r"}, {"activeClient", 2147483647}, {"discount", 1.5}, {"clientCarts", json::object()},
             {"updatedAt", "t"}};
  auto s = sales::read_register_session_value(ok);
  EXPECT_EQ(s.activeClient, 2147483647);
  EXPECT_EQ(s.ownerUserId, "");
  EXPECT_TRUE(s.assignedClients.is_null());
  EXPECT_EQ(kr::json::to_json_text(s),
            R"({"registerId":"r","activeClient":2147483647,"discount":1.5,"discountType":null,"clientCarts":{},)"
            R"("updatedAt":"t","assignedClients":null,"ownerUserId":"","ownerUserName":""})");

  struct Case {
    json input;
    const char* message;
  } cases[] = {
      {[&] { auto j = ok; j["activeClient"] = 1.5; return j; }(), "invalid type: floating point `1.5`, expected i32"},
      {[&] { auto j = ok; j["activeClient"] = 2147483648LL; return j; }(),
       "invalid value: integer `2147483648`, expected i32"},
      {[&] { auto j = ok; j.erase("updatedAt"); return j; }(), "missing field `updatedAt`"},
      {[&] { auto j = ok; j["ownerUserId"] = nullptr; return j; }(), "invalid type: null, expected a string"},
      {[&] { auto j = ok; j["clientCarts"] = {{"1", {1}}}; return j; }(), "invalid type: integer `1`, expected struct CartItem"},
      // A cart line is read as a CartItem, not merely as an object.
      {[&] { auto j = ok; j["clientCarts"] = {{"1", {{{"id", "p"}, {"quantity", 1}}}}}; return j; }(),
       "missing field `name`"},
      {json::array({"r", 1, 0, nullptr, json::object()}), "invalid length 5, expected struct RegisterSessionState with 11 elements"},
      {json::array({"r", 1, 0, nullptr, json::object(), "t", nullptr, "", "", nullptr, nullptr, 1}), "invalid length 12, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(arg_error(c.input), c.message) << c.input.dump();
  EXPECT_EQ(sales::read_register_session_value(json::array({"r", 1, 0, nullptr, json::object(), "t"})).ownerUserName, "");
}

class RegisterSessionsTest : public AuthTest {};

TEST_P(RegisterSessionsTest, SaveLoadAndTheFallbacksOfStoredJson) {
  EXPECT_EQ(registers::register_session_load(db(), "A"), std::nullopt);
  registers::save_register_session(db(), state("A", 2));
  auto loaded = registers::register_session_load(db(), "A");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, state("A", 2));

  db().run([](db::Connection& c) {
    c.execute("UPDATE register_sessions SET client_carts_json = 'not json', assigned_clients_json = '{'");
  });
  loaded = registers::register_session_load(db(), "A");
  EXPECT_TRUE(loaded->clientCarts.empty());
  EXPECT_EQ(loaded->assignedClients, json::object());

  // One stored line that is not a cart line empties every cart of the row.
  registers::save_register_session(db(), state("A", 2));
  db().run([](db::Connection& c) {
    c.execute(R"(UPDATE register_sessions SET client_carts_json = '{"1":[{"id":"a","name":"A","quantity":1,"price":2}],"2":[{"id":"b"}]}')");
  });
  EXPECT_TRUE(registers::register_session_load(db(), "A")->clientCarts.empty());
}

TEST_P(RegisterSessionsTest, TransferMovesTheCartAndLocksTheSourceUntilItLoads) {
  registers::save_register_session(db(), state("A", 1, "2025-01-01T10:00:00.000Z"));
  registers::save_register_session(db(), state("C", 1, "2025-01-01T11:00:00.000Z"));
  registers::save_register_session(db(), state("D", 0, "2025-01-01T12:00:00.000Z"));
  registers::save_register_session(db(), state("B", 0));

  auto held = registers::held_sessions_read(db(), "B");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].registerId, "C");
  EXPECT_EQ(held[1].registerId, "A");

  EXPECT_EQ(error_of([&] { registers::held_session_transfer_tx(db(), "B", "B", "u", "U"); }),
            "La vente est déjà sur cette caisse");
  EXPECT_EQ(error_of([&] { registers::held_session_transfer_tx(db(), "Z", "B", "u", "U"); }), "Vente en attente introuvable");
  EXPECT_EQ(error_of([&] { registers::held_session_transfer_tx(db(), "A", "C", "u", "U"); }),
            "La caisse cible contient déjà une vente; terminez-la ou videz-la d'abord");

  auto moved = registers::held_session_transfer_tx(db(), "A", "B", "manager-1", "Admin");
  EXPECT_EQ(moved.registerId, "B");
  EXPECT_EQ(moved.ownerUserName, "Admin");
  const std::string transferred_at = db().run([](db::Connection& c) {
    return c.one("SELECT transferred_at FROM register_session_transfer_locks WHERE register_id = 'A'", {},
                 [](const db::Row& r) { return r.text(0); });
  });
  EXPECT_EQ(moved.updatedAt, transferred_at);
  EXPECT_EQ(registers::register_session_load(db(), "B")->clientCarts.at("1").size(), 1u);

  EXPECT_EQ(error_of([&] { registers::save_register_session(db(), state("A", 0)); }), registers::kTakenOverText);
  // Back from B to A is refused while A is locked.
  EXPECT_EQ(error_of([&] { registers::held_session_transfer_tx(db(), "B", "A", "u", "U"); }), registers::kTakenOverText);
  EXPECT_EQ(registers::register_session_reload(db(), "A"), std::nullopt);
  registers::save_register_session(db(), state("A", 0));
  registers::held_session_transfer_tx(db(), "B", "A", "u", "U");
  EXPECT_EQ(error_of([&] { registers::save_register_session(db(), state("B", 0)); }), registers::kTakenOverText);
}

// A take-over whose reply was lost is sent again by the same till: it is
// answered with the sale it already moved there, as long as that till has not
// written its state since. Refused, the till would keep its own empty carts
// and write them over the moved sale at its next save: the customer's cart
// would be gone from both registers. Another till, or the same one once it
// saved again, still finds nothing to take.
TEST_P(RegisterSessionsTest, ATakeOverSentAgainIsAnsweredWithTheSaleItMoved) {
  registers::save_register_session(db(), state("A", 2));
  registers::save_register_session(db(), state("B", 0));
  registers::save_register_session(db(), state("C", 0));
  const auto moved = registers::held_session_transfer_tx(db(), "A", "B", "manager-1", "Admin");

  const auto again = registers::held_session_transfer_tx(db(), "A", "B", "manager-1", "Admin");
  EXPECT_EQ(again, moved);
  EXPECT_EQ(*registers::register_session_load(db(), "B"), moved);

  struct Case {
    const char* target;
    const char* owner;
  } others[] = {{"C", "manager-1"}, {"B", "cashier-2"}};
  for (const auto& o : others)
    EXPECT_EQ(error_of([&] { registers::held_session_transfer_tx(db(), "A", o.target, o.owner, "X"); }),
              "Vente en attente introuvable")
        << o.target << " " << o.owner;

  registers::save_register_session(db(), state("B", 0, "2025-01-01T10:00:05.000Z"));
  EXPECT_EQ(error_of([&] { registers::held_session_transfer_tx(db(), "A", "B", "manager-1", "Admin"); }),
            "Vente en attente introuvable");
}

// A cart's checkout attempt id and the quote or order it was taken from go
// through the till's save and come back with the state (and with a held sale
// taken over): a checkout whose reply was lost is sent again under the id, and
// paying the cart still marks its document converted, after the till reopens.
// A state saved without them loads without them.
TEST_P(RegisterSessionsTest, TheTillsSaveKeepsItsCartsAttemptIdsAndSources) {
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO registers (id, name, machine_id) VALUES ('R', 'Caisse R', 'pc-1')");
  });
  const json line = {{"id", "p1"}, {"name", "Lait"}, {"quantity", 1}, {"price", 2}};
  const json sent = {{"registerId", "R"},
                     {"activeClient", 2},
                     {"discount", 0},
                     {"clientCarts", {{"1", json::array()}, {"2", {line}}}},
                     {"updatedAt", "t1"},
                     {"attemptIds", {{"2", "sale-lost-reply"}}},
                     {"sources", {{"2", {{"id", "doc-7"}, {"kind", "proforma"}, {"label", "DV-0007"}}}}}};
  auto save = [&](const json& v) {
    // Both readers of the argument: the usual shape and the record's.
    for (const bool record : {false, true}) {
      json given = v;
      if (record) given["clientCarts"]["2"][0]["bundleComponents"] = json::array();
      const auto arg = sales::read_held_session_save(given);
      ASSERT_EQ(registers::save_register_session_bound(db(), arg.state, arg.carts_text, "pc-1"),
                registers::BoundSave::Saved);
    }
  };
  auto loaded = [&](const std::string& reg) {
    std::string out;
    sales::write_register_session(out, *registers::register_session_load(db(), reg));
    return json::parse(out);
  };
  const std::array<const char*, 2> keys{"attemptIds", "sources"};
  save(sent);
  for (const char* key : keys) EXPECT_EQ(loaded("R").value(key, json()), sent[key]) << key;
  registers::save_register_session(db(), state("B", 0));
  registers::held_session_transfer_tx(db(), "R", "B", "u", "U");
  for (const char* key : keys) EXPECT_EQ(loaded("B").value(key, json()), sent[key]) << key;

  registers::register_session_reload(db(), "R");
  json older = sent;
  for (const char* key : keys) older.erase(key);
  save(older);
  for (const char* key : keys) EXPECT_FALSE(loaded("R").contains(key)) << key;
}

// The till's own save tests its binding and the transfer lock in its write.
TEST_P(RegisterSessionsTest, BoundSaveWritesOnlyForItsMachineAndWithoutATransferLock) {
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO registers (id, name, machine_id) VALUES ('R', 'Caisse R', 'pc-1')");
  });
  auto save = [&](const RegisterSessionState& s, const std::string& machine) {
    return registers::save_register_session_bound(db(), s, sales::client_carts_json(s.clientCarts), machine);
  };
  auto stored_at = [&] { return registers::register_session_load(db(), "R")->updatedAt; };
  EXPECT_EQ(save(state("R", 2, "t1"), "pc-1"), registers::BoundSave::Saved);
  EXPECT_EQ(registers::register_session_load(db(), "R")->clientCarts.at("1").size(), 2u);
  EXPECT_EQ(save(state("R", 3, "t2"), "pc-1"), registers::BoundSave::Saved);  // the update path
  EXPECT_EQ(stored_at(), "t2");

  EXPECT_EQ(save(state("R", 1, "t3"), "pc-2"), registers::BoundSave::NotBound);
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO register_session_transfer_locks (register_id, target_register_id, transferred_at) "
              "VALUES ('R', 'B', 't')");
  });
  EXPECT_EQ(save(state("R", 1, "t4"), "pc-1"), registers::BoundSave::TakenOver);
  db().run([](db::Connection& c) { c.execute("UPDATE registers SET machine_id = NULL WHERE id = 'R'"); });
  EXPECT_EQ(save(state("R", 1, "t5"), "pc-1"), registers::BoundSave::NotBound);  // revoked: said first
  EXPECT_EQ(stored_at(), "t2");
}

TEST_P(RegisterSessionsTest, OnPostgresASaveWaitsForATransferOfAnotherPc) {
  if (sqlite()) GTEST_SKIP() << "one PC per SQLite database";
  registers::save_register_session(db(), state("A", 1));
  // Another PC holds the transfer's key for A, then commits the transfer.
  auto other = db::PgConnection::connect(pg_url());
  other->batch("BEGIN");
  registers::lock_register_session_pg(*other, "A");
  std::string save_error;
  std::thread save([&] { save_error = error_of([&] { registers::save_register_session(db(), state("A", 2)); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  other->execute("INSERT INTO register_session_transfer_locks VALUES ('A', 'B', 't')");
  other->execute("DELETE FROM register_sessions WHERE register_id = 'A'");
  other->batch("COMMIT");
  save.join();
  EXPECT_EQ(save_error, registers::kTakenOverText);
  EXPECT_EQ(registers::register_session_load(db(), "A"), std::nullopt);
}

KR_BOTH_DIALECTS(RegisterSessionsTest);

}  // namespace
}  // namespace kr::test
