// The signing secret: its sources in order, the sealed instance secret and
// its replacement when it cannot be used here.
#include <gtest/gtest.h>

#include <thread>

#include "db/auth/signing_secret.h"
#include "db/secrets/protected_secret.h"
#include "db/settings/app_settings.h"
#include "db/util/ids.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::auth {
namespace {

using test::AuthTest;
using test::error_of;

class SigningSecret : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    env_.reset();
  }
  std::optional<std::string> stored() {
    auto raw = setting("auth.instance-secret");
    if (!raw) return std::nullopt;
    return nlohmann::json::parse(*raw).get<std::string>();
  }
};

constexpr const char* kEnvRefusal = "KR_AUTH_SECRET must be a 64-character hexadecimal secret";

TEST_P(SigningSecret, EnvironmentDecidesFirstWhenSet) {
  const std::string hex64 = std::string(62, 'A') + "0f";
  struct Case {
    const char* what;
    std::string env;
    std::string answer;  // "key" or the refusal
  } cases[] = {
      {"64 digits with spaces", "  " + hex64 + "\n", "key"},
      {"63 digits", std::string(63, 'a'), kEnvRefusal},
      {"66 digits", std::string(66, 'a'), kEnvRefusal},
      {"a letter g", std::string(63, 'a') + "g", kEnvRefusal},
  };
  shop_link_ = std::string(64, 'b');  // the environment wins over the shop link
  for (const auto& c : cases) {
    env_ = c.env;
    if (c.answer == "key") {
      Bytes key = auth_signing_secret(app());
      EXPECT_EQ(to_lower_hex(key), std::string(62, 'a') + "0f") << c.what;
    } else {
      EXPECT_EQ(error_of([&] { auth_signing_secret(app()); }), c.answer) << c.what;
    }
  }
  env_ = "   ";  // blank counts as unset: the shop link decides
  EXPECT_EQ(to_lower_hex(auth_signing_secret(app())), std::string(64, 'b'));
  shop_link_ = "zz";
  EXPECT_EQ(error_of([&] { auth_signing_secret(app()); }), "The shop's signing secret is damaged on this PC");
  EXPECT_FALSE(stored());  // the stored value is never touched meanwhile
}

TEST_P(SigningSecret, PostgresWithoutOutsideKeyRefuses) {
  if (sqlite()) {
    EXPECT_EQ(auth_signing_secret(app()).size(), 32u);
    return;
  }
  EXPECT_EQ(error_of([&] { auth_signing_secret(app()); }),
            "KR_AUTH_SECRET is required for PostgreSQL deployments so every authorized machine uses the same "
            "externally managed signing key");
}

INSTANTIATE_TEST_SUITE_P(Dialects, SigningSecret,
                         ::testing::Values(::kr::db::Dialect::Sqlite, ::kr::db::Dialect::Postgres),
                         ::kr::test::dialect_name);

// The instance secret lives in a SQLite database of this PC.
class InstanceSecret : public SigningSecret {};

TEST_P(InstanceSecret, CreatedSealedOnceThenReadBack) {
  Bytes first = auth_signing_secret(app());
  ASSERT_EQ(first.size(), 32u);
  auto row = stored();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->starts_with("dpapi-machine:"));
  EXPECT_EQ(auth_signing_secret(app()), first);
  EXPECT_EQ(stored(), row);  // no second write
}

TEST_P(InstanceSecret, UnusableValuesAreReplacedPlainOnesSealed) {
  const std::string plain = std::string(64, 'c');
  struct Case {
    const char* what;
    std::string value_json;
    bool kept;
  } cases[] = {
      {"plain hex", nlohmann::json(plain).dump(), true},
      {"older sealed form", nlohmann::json("aes256-gcm:0011").dump(), false},
      {"sealed on another PC", nlohmann::json(db::protect_database_secret(plain, secrets::FakeSealer("pc-2"))).dump(), false},
      {"a JSON number", "42", false},
      {"not hex", nlohmann::json("xyz").dump(), false},
  };
  for (const auto& c : cases) {
    db::settings_put(db(), "auth.instance-secret", c.value_json, "t");
    testing::internal::CaptureStderr();
    Bytes key = auth_signing_secret(app());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(to_lower_hex(key) == plain, c.kept) << c.what;
    EXPECT_EQ(err.find("sealed by another PC") != std::string::npos, !c.kept) << c.what;
    EXPECT_TRUE(stored()->starts_with("dpapi-machine:")) << c.what;
    EXPECT_EQ(auth_signing_secret(app()), key) << c.what;
  }
}

TEST_P(InstanceSecret, TheKeptCopyFollowsAChangeOfTheStoredSecret) {
  const Bytes first = auth_signing_secret(app());
  EXPECT_EQ(auth_signing_secret(app()), first);  // from memory
  const std::string next = std::string(64, 'd');
  store_instance_secret(db(), sealer_, next);
  EXPECT_EQ(to_lower_hex(auth_signing_secret(app())), next);
  // Another sealer (another PC's view) does not share this PC's copy.
  secrets::FakeSealer other("pc-2");
  EXPECT_NE(to_lower_hex(instance_secret(db(), other)), next);
}

TEST_P(InstanceSecret, TwoThreadsOnAFreshDatabaseGetOneSecret) {
  Bytes a, b;
  std::thread t1([&] { a = instance_secret(db(), sealer_); });
  std::thread t2([&] { b = instance_secret(db(), sealer_); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(unseal_instance_secret(sealer_, *stored()), a);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, InstanceSecret, ::testing::Values(::kr::db::Dialect::Sqlite), ::kr::test::dialect_name);

TEST(HexSecret, DecodesPairsAndRefusesTheRest) {
  EXPECT_EQ(decode_hex_secret(" 0aFf "), (Bytes{0x0a, 0xff}));
  EXPECT_TRUE(decode_hex_secret("").empty());
  for (const char* bad : {"abc", "zz", "é1"}) EXPECT_EQ(error_of([&] { decode_hex_secret(bad); }), "Instance secret is not valid hex");
  EXPECT_EQ(new_instance_secret().size(), 64u);
}

}  // namespace
}  // namespace kr::auth
