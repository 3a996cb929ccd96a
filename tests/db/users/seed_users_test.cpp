// The seed list, the new-installation test and the users bootstrap.
#include <gtest/gtest.h>

#include <fstream>

#include "db/auth/signing_secret.h"
#include "db/settings/app_settings.h"
#include "db/users/seed_users.h"
#include "db/users/user_accounts.h"
#include "db/users/users_bootstrap.h"
#include "db/util/ids.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::users {
namespace {

using test::AuthTest;
using test::error_of;

// Runs the users bootstrap on a fixture database and reads the result through list_user_rows and
// the new-installation check. The seed text comes from the data folder, so a test that wants its
// own seed file or saved profiles must put them there before calling bootstrap. Later changes go
// through the account handlers, and the check is asked again after them. SeedList needs no
// database and covers the reader alone.
class Seed : public AuthTest {
 protected:
  void bootstrap() {
    users_bootstrap(db(), auth::auth_signing_secret(app()), now_timestamp_text(), seed_users_text(app().data_dir));
  }
  // Returns a reference into the list passed in, so that list must stay alive while the result is
  // used. A missing id throws, which names it in the failure.
  const User& by_id(const std::vector<User>& l, const std::string& id) {
    for (const auto& u : l)
      if (u.id == id) return u;
    throw std::logic_error("no " + id);
  }
};

TEST(SeedList, DefaultTextAndReader) {
  // Pins the length of the default text: an edit that changes its size must change this number
  // too.
  EXPECT_EQ(default_seed_users_text().size(), 142u);
  // A profile may be an array, read by position as id, name, role, passkey and permissions, or an
  // object read by key. Null permissions count as absent.
  auto p = read_user_profiles(R"([["a","A","manager","1234",{"x":true}],{"id":"b","name":"B","role":"cashier","passkey":"9","permissions":null}])");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].permissions, (nlohmann::json{{"x", true}}));
  EXPECT_FALSE(p[1].permissions);
  // A second JSON value after the list is an error, and so is a profile that lacks its other
  // fields.
  EXPECT_NE(error_of([] { read_user_profiles("[] []"); }), "<no error>");
  EXPECT_NE(error_of([] { read_user_profiles(R"([{"id":"a"}])"); }), "<no error>");
}

TEST_P(Seed, FreshFolderHoldsTheSeededAccountsAndIsNew) {
  bootstrap();
  auto list = list_user_rows(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(by_id(list, "manager-1").name, "Admin");
  EXPECT_EQ(by_id(list, "cashier-1").name, "Caissier 1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = 'users-from-settings-v1'"), 1);
  EXPECT_TRUE(handle_auth_is_new_installation(app()));
  bootstrap();  // a second start adds nothing
  EXPECT_EQ(list_user_rows(db()).size(), 2u);

  // Changes to the seeded cashier's passkey, role, badge and rights leave the installation new.
  // The manager's passkey further down ends that state.
  UserPatch cashier_key;
  cashier_key.passkey = "1357";
  handle_users_update(app(), "cashier-1", cashier_key);
  UserPatch looks;
  looks.role = "manager";
  looks.badge_code = "CARD";
  looks.permissions = nlohmann::json::object();
  handle_users_update(app(), "cashier-1", looks);
  EXPECT_TRUE(handle_auth_is_new_installation(app()));

  UserPatch manager_key;
  manager_key.passkey = "2468";
  handle_users_update(app(), "manager-1", manager_key);
  EXPECT_FALSE(handle_auth_is_new_installation(app()));
}

TEST_P(Seed, NotNewOnceTheListChanges) {
  bootstrap();
  UserPatch rename;
  rename.name = "Patron";
  auto original = list_user_rows(db());
  handle_users_update(app(), "manager-1", rename);
  EXPECT_FALSE(handle_auth_is_new_installation(app()));
  // Putting the old name back makes the installation new again, so the answer follows the present
  // rows and is not a flag that latches.
  rename.name = "Admin";
  handle_users_update(app(), "manager-1", rename);
  EXPECT_TRUE(handle_auth_is_new_installation(app()));
  handle_users_delete(db(), "manager-1");
  EXPECT_FALSE(handle_auth_is_new_installation(app()));
  // The manager is made active again first, so that the third account is what differs from the
  // seeded list.
  UserPatch back;
  back.active = true;
  handle_users_update(app(), "manager-1", back);
  create_user("Third", "cashier", "8080");
  EXPECT_FALSE(handle_auth_is_new_installation(app()));
}

TEST_P(Seed, SeedFileInTheDataFolderReplacesTheDefaults) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // bootstrap reads it. Of its three profiles one survives: " 7531 " is trimmed and then equals
  // Dup's "7531", and None's passkey is blank.
  std::ofstream(dir_ / "seed-users.json")
      << R"([{"id":"boss","name":"Chef","role":"Manager","passkey":" 7531 "},{"id":"dup","name":"Dup","role":"cashier","passkey":"7531"},{"id":"none","name":"None","role":"cashier","passkey":" "}])";
  // Skipped profiles are reported on stderr and do not throw, so the capture has to surround
  // bootstrap.
  testing::internal::CaptureStderr();
  bootstrap();
  std::string err = testing::internal::GetCapturedStderr();
  auto list = list_user_rows(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].role, "cashier");  // an unknown role becomes cashier
  EXPECT_NE(err.find("Skipping user 'Dup' during migration: passkey duplicates an earlier profile"), std::string::npos);
  EXPECT_NE(err.find("Skipping user 'None' during migration: no passkey to carry over"), std::string::npos);
  EXPECT_FALSE(handle_auth_is_new_installation(app()));  // the seed's manager is not a manager here
}

TEST_P(Seed, SavedProfilesWinOverTheSeedList) {
  // Must be stored before bootstrap runs. The single row u9 afterwards shows that the seed
  // accounts were not added beside it.
  db::settings_put(db(), "kr-user-profiles", R"([{"id":"u9","name":"Old","role":"manager","passkey":"4444","permissions":{"a":true}}])", "t");
  bootstrap();
  auto list = list_user_rows(db());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "u9");
  EXPECT_EQ(list[0].permissions, (nlohmann::json{{"a", true}}));
}

KR_BOTH_DIALECTS(Seed);

}  // namespace
}  // namespace kr::users
