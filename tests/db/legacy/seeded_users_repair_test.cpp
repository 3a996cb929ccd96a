// The users step of each start: an installation still on the seed list's two
// accounts gets the older data's staff back; an empty table is filled.
#include <gtest/gtest.h>

#include "db/auth/session_check.h"
#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/cash/cash_movements.h"
#include "db/cash/work_session_store.h"
#include "db/legacy/seeded_users_repair.h"
#include "db/sales/sale_store.h"
#include "db/settings/app_settings.h"
#include "db/users/accounts_start_step.h"
#include "db/users/seed_users.h"
#include "db/users/user_accounts.h"
#include "db/users/user_rows.h"
#include "db/users/users_bootstrap.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::legacy {
namespace {

using test::error_of;

// The same instant as the fixture's clock, so stamps written through start() can be compared with
// it as well.
constexpr const char* kNow = "2024-05-02T15:00:00.000Z";

// Runs the users step at three depths: start() is the whole start, users_step() the filling or
// repair of the table, repair() the repair alone. The older data is whatever profiles() last saved
// in the settings.
class SeededUsers : public test::AuthTest {
 protected:
  auth::Bytes secret() { return auth::auth_signing_secret(app()); }
  void start() { users::accounts_start_step(app()); }
  void users_step() { legacy_seeded_users_recovery(db(), secret(), kNow, users::default_seed_users_text()); }
  void repair() { repair_seeded_users(db(), secret(), kNow, users::default_seed_users_text()); }
  void sql(const std::string& s) {
    db().run([&](db::Connection& c) { c.execute(s); });
  }
  void profiles(const std::string& text) { db::settings_put(db(), "kr-user-profiles", text, kNow); }
  // An installation of an earlier release: the seed list's accounts, their
  // default passkeys marked.
  void seeded() {
    start();
    ASSERT_EQ(users::list_user_rows(db()).size(), 2u);
  }
  std::optional<users::User> user(const std::string& id) { return users::find_user_row(db(), id); }
  // Folds both outcomes into one string, the user's id or the refusal's message, so that a test
  // can compare either with one line.
  std::string signs_in(const std::string& passkey) {
    try {
      return auth::handle_auth_login(app(), passkey).id;
    } catch (const Error& e) {
      return e.what();
    }
  }
  void session(const std::string& id, const std::string& user_id, const std::string& name,
               const std::string& register_id = "register-main") {
    cash::WorkSession s;
    s.id = id;
    s.userId = user_id;
    s.userName = name;
    s.registerId = register_id;
    s.businessDate = "2024-05-02";
    s.startTime = "2024-05-02T08:00:00.000Z";
    s.status = "active";
    db().run([&](db::Connection& c) { cash::save_work_session(c, s); });
  }
  // A snapshot for the "nothing changed" checks: the users' main fields and the status of the two
  // sessions the tests open. Passkeys are not in it, so tests that care about them also sign in.
  std::string everything() {
    std::string out;
    for (const auto& u : users::list_user_rows(db()))
      out += u.id + "|" + u.name + "|" + u.role + "|" + (u.active ? "on" : "off") + "|" + u.updated_at + "\n";
    for (const auto& id : {"ws-cashier", "ws-manager"})
      if (auto s = cash::load_work_session(db(), id)) out += s->id + "|" + s->status + "\n";
    return out;
  }
  // Holds the time at 15:00 on 2 May 2024, the value of kNow, for as long as the fixture lives.
  ScopedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 5 / 2} + std::chrono::hours{15}};
};

TEST_P(SeededUsers, EmptyTableGetsTheSeedListOrTheProfiles) {
  // No profiles are saved here, so the two rows come from the seed list. Filling sets the
  // bootstrap mark but not the repair's.
  users_step();
  ASSERT_EQ(users::list_user_rows(db()).size(), 2u);
  EXPECT_TRUE(users::migration_applied(db(), users::kUsersBootstrapMark));
  EXPECT_FALSE(users::migration_applied(db(), kSeededUsersRepairMark));
}

TEST_P(SeededUsers, BootstrapSkipsARepeatedPasskeyAndTakesUnknownRolesAsCashier) {
  // Passkeys are compared trimmed, so " 4711 " repeats A's and B is skipped; C has none to carry.
  // Role names are matched exactly: "Manager" with a capital is unknown, and A becomes a cashier,
  // the role with fewer rights.
  profiles(R"([{"id":"a","name":"A","role":"Manager","passkey":"4711"},{"id":"b","name":"B","role":"manager","passkey":" 4711 "},)"
           R"({"id":"c","name":"C","role":"manager"}])");
  testing::internal::CaptureStderr();
  users_step();
  const std::string err = testing::internal::GetCapturedStderr();
  const auto list = users::list_user_rows(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].role, "cashier");
  EXPECT_NE(err.find("Skipping user 'B' during migration: passkey duplicates an earlier profile"), std::string::npos);
  EXPECT_NE(err.find("Skipping user 'C' during migration: no passkey to carry over"), std::string::npos);
}

// The table is filled once: a profile that stopped the filling half-way
// would leave every later profile out for good, the next start finding the
// table no longer empty.
TEST_P(SeededUsers, BootstrapSkipsARepeatedIdAndFillsTheRest) {
  // A2 repeats the id but has a passkey of its own, so it is the id check that must catch it. B
  // comes after it and shows that the filling goes on.
  profiles(R"([{"id":"a","name":"A","role":"manager","passkey":"4711"},{"id":"a","name":"A2","role":"cashier","passkey":"5822"},)"
           R"({"id":"b","name":"B","role":"cashier","passkey":"6933"}])");
  testing::internal::CaptureStderr();
  // The error is caught as text, so the capture of stderr is ended even when the step throws.
  const std::string error = error_of([&] { users_step(); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "<no error>");
  // The second run finds a filled table and must neither add to it nor fail.
  users_step();
  const auto list = users::list_user_rows(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(user("a")->name, "A");
  ASSERT_TRUE(user("b"));
  EXPECT_EQ(signs_in("6933"), "b");
  EXPECT_NE(err.find("Skipping user 'A2' during migration: id duplicates an earlier profile"), std::string::npos);
}

TEST_P(SeededUsers, SeededInstallationGetsItsStaffBack) {
  seeded();
  // The second value of the pair says whether the account still carries the mark of a default
  // passkey.
  const auto was = *users::passkey_state_of(db(), "manager-1");
  EXPECT_TRUE(was.second);  // the default passkey's mark
  // Issued while the default passkey is valid; further down it must no longer open anything.
  const std::string old_token = token_for("6829");
  // One session for each seeded account: cashier-1 is missing from the profiles below and
  // manager-1 is in them, so the two sessions must end differently.
  session("ws-cashier", "cashier-1", "Caissier 1");
  session("ws-manager", "manager-1", "Admin", "register-2");
  // Profiles come in two shapes, objects and plain arrays in the order id, name, role, passkey.
  // The id manager-1 already exists, so that row is rewritten, while u-2 and u-3 are added.
  profiles(R"([{"id":"manager-1","name":"Nadia","role":"manager","passkey":"4711","permissions":{"canViewReports":true}},)"
           R"({"id":"u-2","name":"Yanis","role":"cashier","passkey":"5822"},["u-3","Lina","cashier","6933"]])");
  start();

  EXPECT_TRUE(users::migration_applied(db(), kSeededUsersRepairMark));
  const auto cashier = user("cashier-1");
  // The unused default account is switched off rather than deleted, so its row and the time of the
  // change can still be read.
  EXPECT_FALSE(cashier->active);
  EXPECT_EQ(cashier->deactivated_at, kNow);
  const auto closed = cash::load_work_session(db(), "ws-cashier");
  // Nothing was recorded in this session, so it is closed along with its account, with a note
  // giving the reason.
  EXPECT_EQ(closed->status, "completed");
  EXPECT_EQ(closed->endTime, kNow);
  EXPECT_EQ(closed->note, std::string(kUnusedSessionNote));
  EXPECT_EQ(cash::load_work_session(db(), "ws-manager")->status, "active");  // manager-1 is kept

  const auto manager = user("manager-1");
  EXPECT_EQ(manager->name, "Nadia");
  EXPECT_EQ(manager->permissions, (nlohmann::json{{"canViewReports", true}}));
  // 4711 is not a default code, so the mark goes away together with the old passkey.
  EXPECT_FALSE(users::passkey_state_of(db(), "manager-1")->second);
  EXPECT_EQ(signs_in("4711"), "manager-1");
  EXPECT_EQ(signs_in("5822"), "u-2");
  EXPECT_EQ(signs_in("6933"), "u-3");
  // Both default codes are dead now: the manager's was replaced, and the cashier's belongs to an
  // inactive account.
  EXPECT_EQ(signs_in("6829"), "Invalid passkey");
  EXPECT_EQ(signs_in("9473"), "Invalid passkey");
  EXPECT_NE(error_of([&] { (void)auth::require_session_user(app(), old_token); }), "<no error>");

  // Done once: the next start changes nothing.
  const std::string once = everything();
  // The repair mark is set, so this start must leave the restored staff as they are.
  start();
  EXPECT_EQ(everything(), once);
}

// Older data that kept a default account on the code the manuals print
// brings back a public code: restored, it waits as on the first day (the
// manager must choose another, the cashier a manager's word), though the
// first day's marking already ran on this database.
TEST_P(SeededUsers, AStaffRestoredOnTheDefaultCodesStillWaitsForCodesOfItsOwn) {
  seeded();
  ASSERT_TRUE(users::migration_applied(db(), users::kSeededPasskeysMark));
  // The names differ from the seed list, which makes this real staff to restore. " 6829 " is
  // trimmed before it is compared with the default code, so the spaces don't hide it.
  profiles(R"([{"id":"manager-1","name":"Nadia","role":"manager","passkey":" 6829 "},)"
           R"({"id":"cashier-1","name":"Yanis","role":"cashier","passkey":"9473"},)"
           R"({"id":"u-3","name":"Lina","role":"cashier","passkey":"6933"}])");
  start();
  ASSERT_TRUE(users::migration_applied(db(), kSeededUsersRepairMark));
  EXPECT_EQ(user("manager-1")->name, "Nadia");
  // The mark follows the code and not the account: both restored default codes get it, Lina's own
  // code does not.
  EXPECT_TRUE(users::passkey_state_of(db(), "manager-1")->second);
  EXPECT_TRUE(users::passkey_state_of(db(), "cashier-1")->second);
  EXPECT_FALSE(users::passkey_state_of(db(), "u-3")->second);
  EXPECT_TRUE(auth::handle_auth_login(app(), "6829").must_change_passkey);
  EXPECT_EQ(signs_in("9473"), auth::kSeededCodeNotConfirmed);
  EXPECT_EQ(signs_in("6933"), "u-3");
}

// An earlier release's database, never marked, whose lookup digests another
// signing secret made (it was brought from another PC): the default codes
// are found by their hashes and marked all the same.
TEST_P(SeededUsers, DefaultCodesUnderAnotherPcsDigestsAreMarkedToo) {
  seeded();
  // Without its row in schema_migrations the marking step counts as not yet done, and the next
  // start runs it again.
  sql("DELETE FROM schema_migrations WHERE id = '" + std::string(users::kSeededPasskeysMark) + "'");
  // The digests no longer match any code, which leaves the passkey hashes as the way to recognise
  // a default. Appending the id keeps the values distinct from row to row.
  sql("UPDATE users SET passkey_seeded = 0, lookup_key = 'another-pc', passkey_lookup = 'stale-' || id");
  start();
  EXPECT_TRUE(users::migration_applied(db(), users::kSeededPasskeysMark));
  EXPECT_TRUE(users::passkey_state_of(db(), "manager-1")->second);
  EXPECT_TRUE(users::passkey_state_of(db(), "cashier-1")->second);
  // Signing in works although the stored digests were stale. The manager gets in but must change
  // the code; the cashier is held back until it is confirmed.
  EXPECT_TRUE(auth::handle_auth_login(app(), "6829").must_change_passkey);
  EXPECT_EQ(signs_in("9473"), auth::kSeededCodeNotConfirmed);

  // A default account whose code was changed under the other secret is not.
  sql("DELETE FROM schema_migrations WHERE id = '" + std::string(users::kSeededPasskeysMark) + "'");
  users::UserPatch patch;
  patch.passkey = "2468";
  // The new passkey is set first and the digests are spoiled afterwards; the other way round, the
  // update would write a fresh digest for the manager.
  users::handle_users_update(app(), "manager-1", patch);
  sql("UPDATE users SET passkey_seeded = 0, lookup_key = 'another-pc', passkey_lookup = 'stale-' || id");
  start();
  // The hash is now that of 2468, so the default code doesn't match it and the account stays
  // unmarked, while the untouched cashier is marked again.
  EXPECT_FALSE(users::passkey_state_of(db(), "manager-1")->second);
  EXPECT_TRUE(users::passkey_state_of(db(), "cashier-1")->second);
}

TEST_P(SeededUsers, ASessionThatWasUsedStaysOpen) {
  seeded();
  session("ws-cashier", "cashier-1", "Caissier 1");
  sales::Sale sale;
  sale.id = "s1";
  sale.timestamp = "2024-05-02T09:00:00.000Z";
  sale.businessDate = "2024-05-02";
  sale.sessionId = "ws-cashier";
  sale.paymentMethod = "cash";
  // One sale that names the session is enough for it to count as used.
  db().run([&](db::Connection& c) { sales::sale_upsert(c, sale); });
  profiles(R"([{"id":"boss","name":"Nadia","role":"manager","passkey":"4711"}])");
  start();
  // The account is switched off as usual, but its session stays open because closing it would cut
  // off recorded work.
  EXPECT_FALSE(user("cashier-1")->active);
  EXPECT_EQ(cash::load_work_session(db(), "ws-cashier")->status, "active");
}

TEST_P(SeededUsers, WhatIsNoSeededInstallationOrNoStaffIsLeftAlone) {
  seeded();
  // The profiles are the seed list, spaced and ordered otherwise.
  profiles(R"([ {"role":"manager","passkey":"6829","id":"manager-1","name":"Admin"},
               {"id":"cashier-1","name":"Caissier 1","role":"cashier","passkey":"9473"} ])");
  const std::string before = everything();
  // Called directly, so that no other part of the start can change or mark anything.
  repair();
  EXPECT_EQ(everything(), before);
  EXPECT_FALSE(users::migration_applied(db(), kSeededUsersRepairMark));

  // A manager who chose another passkey: no longer seeded, tried again later.
  profiles(R"([{"id":"boss","name":"Nadia","role":"manager","passkey":"4711"}])");
  users::UserPatch patch;
  patch.passkey = "2468";
  // With a passkey of its own the manager account is in use, and replacing it would lock its owner
  // out. No mark is written, so a later start looks again.
  users::handle_users_update(app(), "manager-1", patch);
  const std::string changed = everything();
  repair();
  EXPECT_EQ(everything(), changed);
  EXPECT_FALSE(users::migration_applied(db(), kSeededUsersRepairMark));
}

// The repair is all or nothing. The bad profile comes second in three of the cases, so a repair
// that wrote as it went would leave "a" behind.
TEST_P(SeededUsers, AProfileThatCannotBecomeAUserChangesNothing) {
  seeded();
  session("ws-cashier", "cashier-1", "Caissier 1");
  const std::string before = everything();
  struct Case {
    const char* profiles;
    const char* error;
  };
  // A passkey of spaces counts as missing, and " 4711" trims to a duplicate. An unknown role is an
  // error here, whereas filling an empty table turns it into cashier. In the last case, column 15
  // is the closing quote of the second "id" key.
  for (const Case& c : {
           Case{R"([{"id":"a","name":"A","role":"manager","passkey":"4711"},{"id":"b","name":"B","role":"cashier","passkey":"  "}])",
                "Original user profiles contain missing or duplicate access keys"},
           Case{R"([{"id":"a","name":"A","role":"manager","passkey":"4711"},{"id":"b","name":"B","role":"cashier","passkey":" 4711"}])",
                "Original user profiles contain missing or duplicate access keys"},
           Case{R"([{"id":"a","name":"A","role":"cashier","passkey":"4711"},{"id":"b","name":"B","role":" Manager ","passkey":"5822"}])",
                "Unknown role: Manager"},
           Case{R"([{"id":"a","id":"b","name":"A","role":"cashier","passkey":"4711"}])",
                "duplicate field `id` at line 1 column 15"},
       }) {
    profiles(c.profiles);
    EXPECT_EQ(error_of([&] { repair(); }), c.error) << c.profiles;
    EXPECT_EQ(everything(), before) << c.profiles;
  }
  EXPECT_FALSE(users::migration_applied(db(), kSeededUsersRepairMark));
  // The snapshot doesn't show passkeys, so a sign-in confirms that the default one survived the
  // four failures.
  EXPECT_EQ(signs_in("6829"), "manager-1");
}

KR_BOTH_DIALECTS(SeededUsers);

}  // namespace
}  // namespace kr::legacy
