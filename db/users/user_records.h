#pragma once
// The records that carry an account between the core, the front end and
// the LAN. `User` never carries the passkey hash or either lookup digest.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::users {

struct User {
  std::string id;
  std::string name;
  std::string role;
  std::optional<std::string> badge_code;
  nlohmann::json permissions;  // null when the account has none
  bool active = true;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deactivated_at;
  std::optional<std::string> photo_data;
};

// An account as sign-in reads it: the record plus its passkey hash.
struct UserWithHash {
  User user;
  std::string passkey_hash;
  // Still the installation's default code, neither changed nor confirmed.
  bool passkey_seeded = false;
  // The account's session version (see session_token.h).
  std::int64_t session_version = 0;
};

// The signed-in account with its token.
struct AuthSession {
  std::string id;
  std::string name;
  std::string role;
  nlohmann::json permissions;
  std::optional<std::string> photo_data;
  std::string token;
  // Set when the account opened with the installation's default code: the
  // session may do nothing but choose a new one.
  bool must_change_passkey = false;
};

// A new account as users_create receives it.
struct UserUpsert {
  std::string name;
  std::string role;
  std::string passkey;
  std::optional<nlohmann::json> permissions = std::nullopt;
  std::optional<std::string> badge_code = std::nullopt;
  std::optional<std::string> photo_data = std::nullopt;
};

// A change to one account; every key optional, null counts as absent.
struct UserPatch {
  std::optional<std::string> name;
  std::optional<std::string> role;
  std::optional<std::string> passkey;
  std::optional<nlohmann::json> permissions;
  std::optional<std::string> badge_code;
  std::optional<bool> active;
  std::optional<std::string> photo_data;
};

// Writers: keys in record order, absent values as null.
nlohmann::ordered_json user_json(const User& u);
nlohmann::ordered_json users_json(const std::vector<User>& list);
nlohmann::ordered_json auth_session_json(const AuthSession& s);
AuthSession auth_session_of(const User& u, std::string token);

// Readers: throw kr::Error with the JSON reader's message (for example
// "missing field `name`", "invalid type: integer `1`, expected a string",
// "invalid type: string \"x\", expected struct UserUpsert").
UserUpsert read_user_upsert(const nlohmann::json& v);
UserPatch read_user_patch(const nlohmann::json& v);

}  // namespace kr::users
