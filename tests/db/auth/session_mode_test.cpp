// The session check, the sign-in mode and the session commands.
#include <gtest/gtest.h>

#include "db/auth/auth_mode.h"
#include "db/auth/session_check.h"
#include "db/auth/session_commands.h"
#include "db/auth/session_token.h"
#include "db/auth/signing_secret.h"
#include "db/settings/app_settings.h"
#include "db/users/user_accounts.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::auth {
namespace {

using test::AuthTest;
using test::error_of;

// Follows session tokens through account changes, mode changes and the passing of time, on the
// fixture's database and for each dialect instantiated at the end. A test creates accounts, gets a
// token by passkey with token_for, then changes an account, the auth.mode row, the clock or the
// signing key and presents the same token again. What the session check answers after the change
// is the point, so the order of the steps inside a test matters. Refusals are compared by their
// exact text.
class Session : public AuthTest {
 protected:
  // Takes JSON text, so a string needs its own quotes: R"("open")" stores a string, while "1"
  // stores a number. It writes the row directly, without the mode and manager checks of
  // handle_auth_set_mode, which is how a value such as legacy can be stored.
  void set_mode_row(const std::string& value_json) { db::settings_put(db(), "auth.mode", value_json, "t"); }
  std::string open_token() {
    return issue_session_token(auth_signing_secret(app()), "open-mode", "Mode ouvert", "manager", nullptr);
  }
};

TEST_P(Session, CheckReadsTheAccountFreshAtEveryCall) {
  auto ana = create_user("Ana", "manager", "4321");
  auto bob = create_user("Bob", "manager", "5678");
  std::string token = token_for("4321");
  // Blanks and line ends around a token are tolerated.
  EXPECT_EQ(require_session_user(app(), " " + token + "\n").role, "manager");
  users::UserPatch demote;
  demote.role = "cashier";
  users::handle_users_update(app(), ana.id, demote, token);  // the changing window keeps its session
  // The token was issued to a manager, yet the answer is cashier: the role comes from the account
  // as it is now, not from the token's claims.
  EXPECT_EQ(require_session_user(app(), token).role, "cashier");
  // Deleting switches the account off but keeps its row, which is why the patch below can bring
  // the same id back.
  users::handle_users_delete(db(), ana.id);
  EXPECT_EQ(error_of([&] { require_session_user(app(), token); }), "Utilisateur inactif ou introuvable");
  users::UserPatch back;
  back.active = true;
  users::handle_users_update(app(), ana.id, back);
  // Switched off, the account's sessions ended for good.
  EXPECT_EQ(error_of([&] { require_session_user(app(), token); }), "Session expirée ou invalide");
  // A new sign-in works after reactivation, so what ended was the old token, not the account.
  EXPECT_EQ(require_session_user(app(), token_for("4321")).id, ana.id);
  // Correctly signed, but for an id that has no account here. A good signature alone does not open
  // a session, even for the id that an open-mode session answers with.
  std::string ghost = issue_session_token(auth_signing_secret(app()), "standard-cashier", "x", "manager", nullptr);
  EXPECT_EQ(error_of([&] { require_session_user(app(), ghost); }), "Utilisateur inactif ou introuvable");
  for (const char* bad : {"", "  ", "x.y.z"})
    EXPECT_EQ(error_of([&] { require_session_user(app(), bad); }), "Session expirée ou invalide");
}

TEST_P(Session, TokenAgeWithinLeewayOnly) {
  create_user("Ana", "cashier", "4321");
  // A token lives 43200 seconds and gets 60 more of leeway, so the last accepted age is 43260. The
  // ages tried are 43230, inside the leeway, and 43261, one second past it.
  const SystemTime t0 = SystemTime(std::chrono::seconds(1'760'000'000));
  std::string token;
  {
    ScopedClock c(t0);
    token = token_for("4321");
  }
  {
    ScopedClock c(t0 + std::chrono::seconds(43230));
    EXPECT_NO_THROW(require_session_user(app(), token));
  }
  ScopedClock c(t0 + std::chrono::seconds(43261));
  EXPECT_EQ(error_of([&] { require_session_user(app(), token); }), "Session expirée ou invalide");
}

TEST_P(Session, ModeDerivation) {
  EXPECT_EQ(handle_auth_get_mode(db()), "open");  // no account at all
  auto m = create_user("M", "manager", "1111");
  auto c = create_user("C", "cashier", "2222");
  EXPECT_EQ(handle_auth_get_mode(db()), "required");  // no setting, manager and cashier
  set_mode_row("1");                                    // not a string: as missing
  EXPECT_EQ(handle_auth_get_mode(db()), "required");
  // With the cashier gone, the manager is the one active account and the numeric row still counts
  // as no setting, so the mode falls back to open.
  users::handle_users_delete(db(), c.id);
  EXPECT_EQ(handle_auth_get_mode(db()), "open");
  set_mode_row(R"("required")");
  EXPECT_EQ(handle_auth_get_mode(db()), "required");  // manager only, stored text decides
  // Stored text is returned as it stands, even when it is not a known mode. Since it is not open,
  // the open session is refused.
  set_mode_row(R"("legacy")");
  EXPECT_EQ(handle_auth_get_mode(db()), "legacy");
  EXPECT_EQ(error_of([&] { handle_auth_open_session(app()); }), "Le mode ouvert n'est pas actif");
  set_mode_row(R"("required")");
  users::handle_users_delete(db(), m.id);
  EXPECT_EQ(handle_auth_get_mode(db()), "open");  // every account inactive
  auto s = handle_auth_open_session(app());
  // Finding the text at position 0 pins the fields and their order up to the token, whose value
  // differs from run to run.
  EXPECT_EQ(users::auth_session_json(s).dump().find(R"({"id":"open-mode","name":"Mode ouvert","role":"manager","permissions":null,"photoData":null,"token":")"), 0u);
  SessionUser u = require_session_user(app(), s.token);
  // The session is handed out as open-mode, but the check answers with the standard cashier's id
  // and name.
  EXPECT_EQ(u.id, "standard-cashier");
  EXPECT_EQ(u.name, "Caissier Standard");
  // Restoring is stricter than checking: the same token has just passed require_session_user, but
  // restore refuses it.
  EXPECT_EQ(error_of([&] { handle_auth_restore_session(app(), s.token); }), "Utilisateur inactif ou introuvable");
}

TEST_P(Session, OpenModeTokenFailsOnceRequired) {
  create_user("M", "manager", "1111");
  set_mode_row(R"("open")");
  // The token is issued while the mode is open and stays unexpired. The refusal below shows that
  // the mode is read again at each check.
  std::string t = handle_auth_open_session(app()).token;
  EXPECT_EQ(require_session_user(app(), t).role, "manager");
  set_mode_row(R"("required")");
  EXPECT_EQ(error_of([&] { require_session_user(app(), t); }), "Session ouverte désactivée");
}

TEST_P(Session, SetModeChecksTextManagerAndCaller) {
  auto m = create_user("M", "manager", "1111");
  auto c = create_user("C", "cashier", "2222");
  const std::string mt = token_for("1111"), ct = token_for("2222");
  // The mode is trimmed but case counts: " open " is accepted from a manager and "Open" is not.
  // The first four cases are refusals and the last two write the setting.
  struct Case {
    const char* mode;
    std::optional<std::string> token;
    std::string answer;
  } cases[] = {
      {"Open", mt, "Unknown auth mode: Open"},
      {" open ", std::nullopt, "Authentification requise"},
      {"open", ct, "Manager role required"},
      {"open", std::string("x.y.z"), "Session expirée ou invalide"},
      {" open ", mt, "open"},
      {"required", mt, "required"},
  };
  for (const auto& k : cases) {
    // Read anew for each case, because an accepted case changes the row that the next one starts
    // from.
    auto before = setting("auth.mode");
    std::string got;
    try {
      got = handle_auth_set_mode(app(), k.mode, k.token);
    } catch (const Error& e) {
      got = e.what();
      EXPECT_EQ(setting("auth.mode"), before) << k.mode;  // a refusal writes nothing
    }
    EXPECT_EQ(got, k.answer) << k.mode;
  }
  // Never without a manager's session, on a new installation or not.
  users::handle_users_delete(db(), m.id);
  for (const char* mode : {"open", "required"}) {
    EXPECT_EQ(error_of([&] { handle_auth_set_mode(app(), mode, std::nullopt); }), "Authentification requise");
    EXPECT_EQ(error_of([&] { handle_auth_set_mode(app(), mode, ct); }), "Manager role required");
  }
  (void)c;
}

TEST_P(Session, RestoreAnswersTheSameToken) {
  auto a = create_user("Ana", "cashier", "4321");
  std::string t = token_for("4321");
  auto s = handle_auth_restore_session(app(), t);
  EXPECT_EQ(s.id, a.id);
  // No new token is issued, so restoring does not move the expiry set at sign-in.
  EXPECT_EQ(s.token, t);
  EXPECT_EQ(error_of([&] { handle_auth_restore_session(app(), "x.y.z"); }), "Session expirée ou invalide");
}

TEST_P(Session, PostgresWithoutKeyRefusesARightPasskey) {
  create_user("Ana", "manager", "4321");
  // Issued while the key is still set, so that the last check fails for want of the key and not
  // for a bad token.
  std::string t = token_for("4321");
  env_.reset();
  if (sqlite()) return;  // SQLite has its own instance secret
  const std::string refusal =
      "KR_AUTH_SECRET is required for PostgreSQL deployments so every authorized machine uses the same externally "
      "managed signing key";
  EXPECT_EQ(error_of([&] { token_for("4321"); }), refusal);
  EXPECT_EQ(error_of([&] { require_session_user(app(), t); }), refusal);
}

// Parameterised tests run only through an instantiation, so new TEST_P cases of this suite are
// picked up here.
KR_BOTH_DIALECTS(Session);

}  // namespace
}  // namespace kr::auth
