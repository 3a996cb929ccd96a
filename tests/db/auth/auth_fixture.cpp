/*
 * Opens the dialect's database and builds the sign-in state on top of it, so that the helpers call
 * the program's own commands through app(). SetUp() goes from the base fixture to db_ and then
 * app_, and TearDown() releases the two in reverse.
 */
#include "tests/db/auth/auth_fixture.h"

#include "db/auth/sign_in.h"
#include "db/open/open_database.h"
#include "db/settings/app_settings.h"
#include "db/users/user_accounts.h"

namespace kr::test {

void AuthTest::SetUp() {
  DialectTest::SetUp();
  // A skipped or failed base setup leaves nothing to build on.
  if (IsSkipped() || HasFatalFailure()) return;
  conn_.reset();
  db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                       : db::DatabaseTarget(db::PostgresTarget{pg_url()});
  db_ = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  app_ = std::make_unique<auth::AuthState>(auth::AuthState{*db_, sealer_});
  // The lambdas read the members at each call, so a test can change env_ or shop_link_ after
  // SetUp().
  app_->auth_secret_env = [this] { return env_; };
  app_->shop_link_secret = [this] { return shop_link_; };
  app_->data_dir = dir_.path();
  // PostgreSQL needs an outside key; the tests of the key's sources unset it.
  if (!sqlite()) use_env_secret();
}

void AuthTest::TearDown() {
  // app_ was built on *db_, so it goes first.
  app_.reset();
  db_.reset();
}

std::string AuthTest::env_secret_hex() { return std::string(64, 'a'); }

users::User AuthTest::create_user(const std::string& name, const std::string& role, const std::string& passkey,
                                  std::optional<std::string> badge, std::optional<nlohmann::json> permissions) {
  users::UserUpsert u;
  u.name = name;
  u.role = role;
  u.passkey = passkey;
  u.badge_code = std::move(badge);
  u.permissions = std::move(permissions);
  return users::handle_users_create(app(), u);
}

std::string AuthTest::token_for(const std::string& passkey) { return auth::handle_auth_login(app(), passkey).token; }

std::int64_t AuthTest::count(const std::string& sql) {
  return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.i64(0); }); });
}

std::optional<std::string> AuthTest::setting(const std::string& key) { return db::app_setting_read(db(), key); }

// Only Error is turned into text; other exceptions pass through to the test.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace kr::test
