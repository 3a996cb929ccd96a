// What keeps a shop's doors shut: the seed list's public codes on a new
// installation, sessions ended by a change of code or rights, tokens from
// the future, and who may write the shop's settings.
#include <gtest/gtest.h>

#include "db/auth/session_check.h"
#include "db/auth/session_commands.h"
#include "db/auth/session_token.h"
#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/settings/app_settings.h"
#include "db/settings_access/settings_commands.h"
#include "db/users/accounts_start_step.h"
#include "db/users/user_accounts.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::auth {
namespace {

using test::AuthTest;
using test::error_of;

// Adds a passkey change made under a caller's token, so that the tests go through the same
// permission checks as any other account update.
class AccountGuard : public AuthTest {
 protected:
  // Only the passkey is set in the patch. The token is the caller's and need not belong to the
  // account `id`, which is how a manager changes a cashier's code below.
  users::User change_passkey(const std::string& id, const std::string& passkey, const std::string& token) {
    users::UserPatch p;
    p.passkey = passkey;
    return users::users_update_command(app(), id, p, token);
  }
};

// The two seeded accounts are held back differently: the cashier cannot sign in at all, while the
// manager gets a session that can do nothing but replace its own code.
TEST_P(AccountGuard, SeededCodesOpenNothingUntilReplacedOrConfirmed) {
  users::accounts_start_step(app());  // a new installation: manager 6829, cashier 9473
  EXPECT_EQ(error_of([&] { handle_auth_login(app(), "9473"); }), "Ce code doit d'abord être confirmé par un responsable");
  auto first = handle_auth_login(app(), "6829");
  EXPECT_TRUE(first.must_change_passkey);
  // Checks the flag under its JSON name as well, since the struct field alone would not show that
  // it is serialized.
  EXPECT_NE(users::auth_session_json(first).dump().find(R"("mustChangePasskey":true)"), std::string::npos);
  // Nothing else first: not the mode, not the settings, not another account.
  EXPECT_EQ(error_of([&] { handle_auth_set_mode(app(), "open", first.token); }), std::string(kChooseNewPasskey));
  EXPECT_EQ(error_of([&] { settings::handle_settings_save(app(), "x", 1, first.token); }), std::string(kChooseNewPasskey));
  EXPECT_EQ(error_of([&] { change_passkey("cashier-1", "1111", first.token); }), std::string(kChooseNewPasskey));
  EXPECT_EQ(error_of([&] { users::users_list_command(app(), first.token); }), std::string(kChooseNewPasskey));
  // Not the same code again.
  EXPECT_EQ(error_of([&] { change_passkey("manager-1", " 6829 ", first.token); }),
            "Choisissez un code différent du code d'origine");
  // This lifts the restriction without a new sign-in: first.token, refused for the cashier's
  // account above, is accepted for it below. The limit therefore follows the account's state and
  // not the token.
  change_passkey("manager-1", "2580", first.token);
  // The window that chose keeps its session; the old code opens nothing.
  EXPECT_EQ(require_session_user(app(), first.token).id, "manager-1");
  EXPECT_EQ(error_of([&] { handle_auth_login(app(), "6829"); }), "Invalid passkey");
  EXPECT_FALSE(handle_auth_login(app(), "2580").must_change_passkey);
  // A manager confirms the cashier's code by setting it, even unchanged.
  EXPECT_EQ(error_of([&] { handle_auth_login(app(), "9473"); }), "Ce code doit d'abord être confirmé par un responsable");
  // The code stays 9473, yet the cashier can sign in afterwards. What opens the account is a
  // manager setting the code, not a different value.
  change_passkey("cashier-1", "9473", first.token);
  EXPECT_EQ(handle_auth_login(app(), "9473").role, "cashier");
  // Later codes are free, even the old one.
  change_passkey("manager-1", "6829", first.token);
  EXPECT_FALSE(handle_auth_login(app(), "6829").must_change_passkey);
}

TEST_P(AccountGuard, AnUpgradedShopStillOnTheSeedCodesIsMarkedOnce) {
  users::accounts_start_step(app());
  // Clearing the marks and the migration's record puts the database back to the state before that
  // migration ran, with the seed codes still in use.
  db().run([](db::Connection& c) {
    c.execute("UPDATE users SET passkey_seeded = 0");
    c.execute("DELETE FROM schema_migrations WHERE id = 'users-seeded-passkeys-v1'");
  });
  // This account's code is not a seed code, so the next start must leave it unmarked and the count
  // stays at 2.
  create_user("Zoé", "cashier", "1212");
  users::accounts_start_step(app());
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE passkey_seeded = 1"), 2);
  // This time the migration's record stays, so the following start has to leave the cleared marks
  // alone.
  db().run([](db::Connection& c) { c.execute("UPDATE users SET passkey_seeded = 0"); });
  users::accounts_start_step(app());  // once only
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE passkey_seeded = 1"), 0);
}

TEST_P(AccountGuard, ANewCodeRoleOrRightsEndTheAccountsOtherSessions) {
  auto boss = create_user("Boss", "manager", "1000");
  auto ana = create_user("Ana", "cashier", "2000");
  const SystemTime t0 = SystemTime(std::chrono::seconds(1'760'000'000));
  struct Case {
    const char* what;
    users::UserPatch patch;
    bool ends;
  };
  // The cases run in order on one account, and each starts from what the previous ones left. "same
  // rights" changes nothing only because "rights" came before it, and "back to cashier" is a real
  // change only after "role". Reordering them would alter the expected results.
  std::vector<Case> cases(10);
  cases[0] = {"code", {}, true};
  cases[0].patch.passkey = "2001";
  cases[1] = {"role", {}, true};
  cases[1].patch.role = "manager";
  cases[2] = {"rights", {}, true};
  cases[2].patch.permissions = nlohmann::json{{"canViewReports", true}};
  cases[3] = {"same rights", {}, false};
  cases[3].patch.permissions = nlohmann::json{{"canViewReports", true}};
  cases[4] = {"name", {}, false};
  cases[4].patch.name = "Anna";
  cases[5] = {"back to cashier", {}, true};
  cases[5].patch.role = "cashier";
  // A badge given leaves the sessions; one replaced or withdrawn (it may be
  // the one that was lost) ends them.
  cases[6] = {"first badge", {}, false};
  cases[6].patch.badge_code = "B-7";
  cases[7] = {"same badge", {}, false};
  cases[7].patch.badge_code = "B-7";
  cases[8] = {"new badge", {}, true};
  cases[8].patch.badge_code = "B-8";
  cases[9] = {"badge withdrawn", {}, true};
  cases[9].patch.badge_code = "";
  int step = 0;
  // Ana's current code, updated when a case changes it, so that later rounds can still sign in.
  std::string code = "2000";
  for (const auto& c : cases) {
    std::string ana_token, boss_token;
    {
      // Each round has its own ten seconds: in round 3 the sign-ins happen at t0 + 30 and the
      // change at t0 + 35. The tokens are thus clearly older than the change that may end them.
      ScopedClock clock(t0 + std::chrono::seconds(10 * step));
      ana_token = token_for(code);
      boss_token = token_for("1000");
    }
    // This clock holds until the end of the round, so the last sign-in below happens in the very
    // second of the change and must still be accepted.
    ScopedClock clock(t0 + std::chrono::seconds(10 * step + 5));
    // The manager's token makes the change, so none of Ana's sessions counts as the changing
    // window and all of them are open to being ended.
    users::users_update_command(app(), ana.id, c.patch, boss_token);
    if (c.patch.passkey) code = *c.patch.passkey;
    if (c.ends) EXPECT_EQ(error_of([&] { require_session_user(app(), ana_token); }), "Session expirée ou invalide") << c.what;
    else EXPECT_EQ(require_session_user(app(), ana_token).id, ana.id) << c.what;
    EXPECT_EQ(require_session_user(app(), boss_token).id, boss.id) << c.what;  // only that account's
    EXPECT_EQ(require_session_user(app(), token_for(code)).id, ana.id) << c.what;  // a new sign-in works
    ++step;
  }
  // One's own change keeps the changing window and ends the others.
  std::string other, mine;
  {
    // The last round made its change at t0 + 95, so these times carry on after it. Both sessions
    // predate the change at t0 + 105, which leaves the token passed to the update as the reason
    // one survives.
    ScopedClock clock(t0 + std::chrono::seconds(99));
    other = token_for("1000");
  }
  {
    ScopedClock clock(t0 + std::chrono::seconds(100));
    mine = token_for("1000");
  }
  ScopedClock clock(t0 + std::chrono::seconds(105));
  users::UserPatch own;
  own.passkey = "1001";
  users::users_update_command(app(), boss.id, own, mine);
  EXPECT_EQ(require_session_user(app(), mine).id, boss.id);
  EXPECT_EQ(error_of([&] { require_session_user(app(), other); }), "Session expirée ou invalide");
}

TEST_P(AccountGuard, ATokenFromTheFutureIsRefused) {
  create_user("Ana", "cashier", "4321");
  const SystemTime t0 = SystemTime(std::chrono::seconds(1'760'000'000));
  // The tolerance is 300 seconds, inclusive: a token stamped 300 seconds ahead passes and one at
  // 301 does not.
  for (auto [ahead, ok] : {std::pair{299, true}, std::pair{300, true}, std::pair{301, false}, std::pair{40000, false}}) {
    std::string token;
    {
      // The sign-in runs on a clock that is ahead, as on a machine set wrong; the check below then
      // runs back at t0.
      ScopedClock c(t0 + std::chrono::seconds(ahead));
      token = token_for("4321");
    }
    ScopedClock c(t0);
    if (ok) EXPECT_NO_THROW(require_session_user(app(), token)) << ahead;
    else EXPECT_EQ(error_of([&] { require_session_user(app(), token); }), "Session expirée ou invalide") << ahead;
  }
}

TEST_P(AccountGuard, EverySettingsWriteNeedsASessionAndPolicyKeysAManager) {
  create_user("Boss", "manager", "1000");
  create_user("Ana", "cashier", "2000");
  const std::string mt = token_for("1000"), ct = token_for("2000");
  // A missing token is refused before the key is looked at, so a key that a cashier may write
  // gives the same answer as a policy key. The accepted rows come last, after the refused ones for
  // the same key.
  struct Case {
    const char* key;
    std::optional<std::string> token;
    std::string answer;  // empty: saved
  } cases[] = {
      {"cash_control_mode", std::nullopt, "Authentification requise"},
      {"cash_control_mode", ct, "Seul un responsable peut modifier ce réglage"},
      {"prefs.policy", ct, "Seul un responsable peut modifier ce réglage"},
      {"products.entryRoute", std::nullopt, "Authentification requise"},
      {"kr-settings", std::nullopt, "Authentification requise"},
      {"cash_control_mode", std::string("x.y.z"), "Session expirée ou invalide"},
      // The shop's entry order is a manager's layout.
      {"products.entryRoute", ct, "Réglage réservé : products.entryRoute"},
      {"products.entryRoute", mt, ""},
      {"kr-settings", ct, ""},
      {"cash_control_mode", mt, ""},
      {"prefs.policy", mt, ""},
  };
  for (const auto& c : cases) {
    // Read afresh for each row, since the rows share one database. A refused save must leave this
    // value as it was, whether the key was set or absent.
    auto before = setting(c.key);
    const nlohmann::json value = std::string("off");
    std::string got;
    // Caught here and not through error_of(), so that a successful save leaves `got` empty and
    // matches an empty `answer`.
    try {
      settings::handle_settings_save(app(), c.key, value, c.token);
    } catch (const Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.answer) << c.key;
    // Settings are stored as JSON text, so the string comes back with its quotes.
    if (c.answer.empty()) EXPECT_EQ(setting(c.key), R"("off")") << c.key;
    else EXPECT_EQ(setting(c.key), before) << c.key;
  }
}

// GoogleTest runs a TEST_P body only for parameters the suite is instantiated with, so the tests
// above depend on this line.
KR_BOTH_DIALECTS(AccountGuard);

}  // namespace
}  // namespace kr::auth
