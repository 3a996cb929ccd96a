// The binding of machines to registers on both dialects: claiming the seeded
// main register, creating registers, releasing and renaming them.
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>
#include <vector>

#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/registers/register_binding.h"
#include "db/sync/change_journal.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using registers::RegisterBinding;

// Binds machines to registers in a database of either dialect and checks both the returned
// bindings and the rows left behind. Order matters within a test: the first machine to bind finds
// register-main free and takes it, so later calls meet a main register that is already held. The
// helpers write rows directly, such as an open shift or an active session, to put a register in
// the state that the binding calls must respect. The last test leaves the fixture's single handle
// and opens one per thread.
class RegisterBindingTest : public AuthTest {
 protected:
  // The SQL goes through render, so {p1} becomes the placeholder of the connection's dialect and
  // one text serves both databases.
  void exec(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(sql), params); });
  }
  std::string text(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    return db().run([&](db::Connection& c) { return c.one(c.render(sql), params, [](const db::Row& r) { return r.text(0); }); });
  }
  void open_shift(const std::string& register_id) {
    exec("INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
         "VALUES ('shift-1', {p1}, 'u', 'U', '2025-01-01T00:00:00.000Z', 'open')",
         {register_id});
  }
  void active_session(const std::string& register_id) {
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, start_time, status) "
         "VALUES ('ws-1', 'u', 'U', {p1}, '2025-01-01T00:00:00.000Z', 'active')",
         {register_id});
  }
};

// The cut counts characters, not bytes: é takes two bytes in UTF-8, so the last four bytes of
// "pc-café1" would give "fé1" instead of "afé1". Ids shorter than four are taken whole, and an
// empty one leaves just the prefix with its space.
TEST(RegisterNames, NewRegisterNameTakesTheLastFourCharacters) {
  struct Case {
    const char* machine;
    const char* name;
  } cases[] = {
      {"machine-1700000000-123456", "Caisse 3456"}, {"abcd", "Caisse abcd"}, {"ab", "Caisse ab"},
      {"", "Caisse "},                              {"pc-café1", "Caisse afé1"},
  };
  for (const auto& c : cases) EXPECT_EQ(registers::new_register_name(c.machine), c.name) << c.machine;
}

// Two calls in a row can fall within one clock tick, so an id built from the time alone could fail
// here.
TEST(RegisterNames, NewRegisterIdsDiffer) {
  const auto a = registers::new_register_id();
  const auto b = registers::new_register_id();
  EXPECT_TRUE(a.starts_with("register-")) << a;
  EXPECT_NE(a, b);
}

TEST_P(RegisterBindingTest, FirstMachineClaimsTheMainRegisterAndTheNextGetsItsOwn) {
  const auto first = registers::register_bind_machine(db(), "machine-1-1111", false);
  // The last field is true although the machine reported no local data: it says that this call
  // took over the main register.
  EXPECT_EQ(first, (RegisterBinding{"register-main", "Caisse principale", "machine-1-1111", true}));
  // Comparing the dumped text pins the key names and their order as well as the values.
  EXPECT_EQ(registers::register_binding_json(first).dump(),
            R"({"registerId":"register-main","name":"Caisse principale","machineId":"machine-1-1111","adoptedLegacy":true})");

  // Local data does not help here, since the main register already has a machine.
  const auto second = registers::register_bind_machine(db(), "machine-2-7777", true);
  EXPECT_NE(second.register_id, "register-main");
  EXPECT_EQ(second.name, "Caisse 7777");
  EXPECT_FALSE(second.adopted_legacy);

  // Found again on every start, without any write.
  const auto again = registers::register_bind_machine(db(), "machine-1-1111", true);
  // Same register and name, but the flag is now false because the binding was found, not claimed.
  EXPECT_EQ(again, (RegisterBinding{"register-main", "Caisse principale", "machine-1-1111", false}));
  EXPECT_EQ(registers::register_of_machine(db(), "machine-2-7777"), second);
  EXPECT_EQ(registers::register_of_machine(db(), "nobody"), std::nullopt);
}

TEST_P(RegisterBindingTest, MainRegisterWithActivityIsClaimedOnlyByAMachineWithLocalData) {
  // One removed line naming register-main is enough to count as activity, even with no shift or
  // session.
  exec("INSERT INTO removed_lines (id, register_id, timestamp) VALUES ('rml-1', 'register-main', 't')");
  // Binding the machine without data first shows that it is passed over while the main register is
  // still free for the next one.
  const auto without = registers::register_bind_machine(db(), "pc-without", false);
  EXPECT_NE(without.register_id, "register-main");
  const auto with = registers::register_bind_machine(db(), "pc-with", true);
  EXPECT_EQ(with.register_id, "register-main");
  EXPECT_TRUE(with.adopted_legacy);
  // Held by another machine now: local data no longer helps.
  const auto third = registers::register_bind_machine(db(), "pc-third", true);
  EXPECT_NE(third.register_id, "register-main");
  EXPECT_EQ(third.name, "Caisse hird");
}

TEST_P(RegisterBindingTest, RevokeRefusesBusyRegistersAndUnknownMachines) {
  registers::register_bind_machine(db(), "pc-1", false);
  // Blanks alone count as no identifier, a different error from that of an unknown machine.
  EXPECT_EQ(error_of([&] { registers::register_binding_revoke_db(db(), "   "); }), "Machine identifier is required");

  open_shift("register-main");
  EXPECT_EQ(error_of([&] { registers::register_binding_revoke_db(db(), "pc-1"); }),
            "Close the machine's active shift and session before revoking it");
  // With the shift closed, the session alone must cause the next refusal.
  exec("UPDATE shifts SET status = 'closed'");
  active_session("register-main");
  EXPECT_EQ(error_of([&] { registers::register_binding_revoke_db(db(), " pc-1 "); }),
            "Close the machine's active shift and session before revoking it");
  exec("UPDATE work_sessions SET status = 'closed'");

  // The padded id finds pc-1, so the blanks are trimmed before the lookup.
  registers::register_binding_revoke_db(db(), " pc-1 ");
  EXPECT_EQ(registers::register_of_machine(db(), "pc-1"), std::nullopt);
  // Revoking removes the binding only; the register's row and name stay.
  EXPECT_EQ(text("SELECT name FROM registers WHERE id = 'register-main'"), "Caisse principale");
  // A second revoke is an error, not a silent success.
  EXPECT_EQ(error_of([&] { registers::register_binding_revoke_db(db(), "pc-1"); }), "Machine binding was not found");
}

TEST_P(RegisterBindingTest, RenameKeepsTheCashLocationNameEqualAndListSortsByName) {
  const auto a = registers::register_bind_machine(db(), "pc-a", false);
  const auto b = registers::register_bind_machine(db(), "pc-b", false);
  // Its name would sort first, so listing a register without a machine would break both the size
  // and the order checked below.
  exec("INSERT INTO registers (id, name) VALUES ('register-unbound', 'AAA')");
  // The location may already exist from the binding; either way there is a row for the rename to
  // update.
  exec("INSERT INTO cash_locations (id, kind, name) VALUES ({p1}, 'register', 'old') ON CONFLICT (id) DO NOTHING",
       {b.register_id});
  registers::rename_register(db(), b.register_id, "Comptoir");
  EXPECT_EQ(text("SELECT name FROM registers WHERE id = {p1}", {b.register_id}), "Comptoir");
  EXPECT_EQ(text("SELECT name FROM cash_locations WHERE id = {p1}", {b.register_id}), "Comptoir");

  const auto list = registers::list_bound_registers(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].register_id, a.register_id);  // "Caisse principale" < "Comptoir"
  EXPECT_EQ(list[1], (RegisterBinding{b.register_id, "Comptoir", "pc-b", false}));
}

TEST_P(RegisterBindingTest, EstablishReportsTheImportStepsFailureByCase) {
  const registers::LegacyImportStep failing = [] { throw Error("disque plein"); };

  // Without local data the failure is not reported.
  auto plain = registers::establish_register_binding(db(), "pc-2", false, failing);
  ASSERT_TRUE(plain.binding);
  EXPECT_TRUE(plain.binding->adopted_legacy);
  EXPECT_EQ(plain.error, std::nullopt);

  // Local data and a failed import: the state says what failed. On a shared
  // database (the merge of the PC's file, tried again at every start) the PC
  // still gets a register to sell on; a SQLite file's import waits.
  auto blocked = registers::establish_register_binding(db(), "pc-1", true, failing);
  EXPECT_EQ(blocked.error, "L’historique local n’a pas pu être importé : disque plein");
  EXPECT_TRUE(blocked.legacy_data_detected);
  // Both sides are optionals: on SQLite both are empty, on PostgreSQL both hold the same register.
  EXPECT_EQ(registers::register_of_machine(db(), "pc-1"), blocked.binding);
  if (sqlite()) {
    EXPECT_FALSE(blocked.binding);
  } else {
    ASSERT_TRUE(blocked.binding);
    // pc-2 already holds the main register, so pc-1 gets another.
    EXPECT_NE(blocked.binding->register_id, plain.binding->register_id);
  }

  // Already bound: the binding stays, with the warning.
  auto bound = registers::establish_register_binding(db(), "pc-2", true, failing);
  ASSERT_TRUE(bound.binding);
  EXPECT_FALSE(bound.binding->adopted_legacy);
  EXPECT_EQ(bound.error, "Import ancien incomplet : disque plein");

  if (sqlite()) return;
  // A main register that another drawer used and nobody holds now stays
  // that drawer's.
  exec("UPDATE registers SET machine_id = NULL WHERE id = 'register-main'");
  // The movement marks the freed main register as used. Local data alone let a machine claim such
  // a register in the earlier test, but here the import has failed, so pc-3 must get its own.
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id) VALUES "
       "('m-main', 'pay_in', 5, '2025-03-01T10:00:00.000Z', 'u1', 'Ana', 'register-main')");
  auto alone = registers::establish_register_binding(db(), "pc-3", true, failing);
  ASSERT_TRUE(alone.binding);
  EXPECT_NE(alone.binding->register_id, "register-main");
  EXPECT_EQ(alone.error, "L’historique local n’a pas pu être importé : disque plein");
}

TEST_P(RegisterBindingTest, TillsStartingTogetherAllBind) {
  if (sqlite()) GTEST_SKIP() << "one file has one writer at a time";
  // Tills of one shop started at once: each opens the database as the
  // program does, sets up the change journal and binds its register. One
  // till's opening (its schema statements lock whole tables) meets the
  // others' bindings, and the server breaks the lock cycles it finds by
  // ending one side; a binding ended so must be tried again, not left
  // undone until the till is restarted.
  constexpr int kTills = 16;
  constexpr int kRounds = 1;
  const db::DatabaseTarget target = db::PostgresTarget{pg_url()};
  for (int round = 0; round < kRounds; ++round) {
    exec("UPDATE registers SET machine_id = NULL");
    // Each round starts with the main register alone and unbound, so exactly one till can claim
    // it.
    exec("DELETE FROM registers WHERE id <> 'register-main'");
    // Sized before the threads start, and each thread writes only its own slot, so no lock is
    // needed.
    std::vector<registers::RegisterBindingContent> out(kTills);
    std::vector<std::string> failures(kTills);
    std::barrier start(kTills);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTills; ++i) {
      // The index is captured by value because the loop changes it while threads run; the rest is
      // by reference and outlives them through the joins.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          db::DbState till(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
          db::install_change_journal(till);
          out[i] = registers::establish_register_binding(till, "pc-" + std::to_string(round) + "-" + std::to_string(i),
                                                         false, nullptr);
        } catch (const Error& e) {
          // An exception leaving a thread's function would end the whole program, so the text is
          // kept and checked after the joins.
          failures[i] = e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> ids;
    int main_claims = 0;
    for (int i = 0; i < kTills; ++i) {
      ASSERT_EQ(failures[i], "") << "round " << round << " till " << i;
      ASSERT_TRUE(out[i].binding) << "round " << round << " till " << i << ": " << out[i].error.value_or("");
      EXPECT_EQ(out[i].error, std::nullopt);
      ids.insert(out[i].binding->register_id);
      if (out[i].binding->register_id == "register-main") ++main_claims;
    }
    // A register given to two tills would make the set smaller than 16.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTills)) << "round " << round;
    EXPECT_EQ(main_claims, 1) << "round " << round;
  }
}

KR_BOTH_DIALECTS(RegisterBindingTest);

}  // namespace
}  // namespace kr::test
