#pragma once
// A database opened as the program opens it, on either dialect, with the
// sign-in code's application state around it: a fake PC sealer (a machine
// name stands for the PC's key), no environment secret unless a test sets
// one, no shop link, and a temporary data folder.
#include <memory>
#include <optional>
#include <string>

#include "db/auth/auth_state.h"
#include "db/auth/crypto_text.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/secrets/fake_sealer.h"
#include "db/users/user_records.h"
#include "tests/support/dialects.h"

namespace kr::test {

class AuthTest : public DialectTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  db::DbState& db() { return *db_; }
  auth::AuthState& app() { return *app_; }
  // A 32-byte secret fixed for tests that need KR_AUTH_SECRET.
  static std::string env_secret_hex();
  void use_env_secret() { env_ = env_secret_hex(); }

  // users_create without caller checks.
  users::User create_user(const std::string& name, const std::string& role, const std::string& passkey,
                          std::optional<std::string> badge = std::nullopt,
                          std::optional<nlohmann::json> permissions = std::nullopt);
  std::string token_for(const std::string& passkey);
  std::int64_t count(const std::string& sql);
  std::optional<std::string> setting(const std::string& key);

  std::unique_ptr<db::DbState> db_;
  secrets::FakeSealer sealer_{"pc-1"};
  std::optional<std::string> env_;
  std::optional<std::string> shop_link_;
  std::unique_ptr<auth::AuthState> app_;
};

std::string error_of(const std::function<void()>& fn);

}  // namespace kr::test
