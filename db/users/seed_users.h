#pragma once
// The installation's seed list: the default accounts a fresh installation
// starts with. It is configuration: "seed-users.json" in the data folder
// when present, else the built-in default text. Every reader (the new
// installation test, the users bootstrap) reads it through `seed_users_text`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/auth/auth_state.h"
#include "db/users/user_records.h"

namespace kr::users {

inline constexpr std::string_view kSeedUsersFileName = "seed-users.json";

std::string_view default_seed_users_text();
// The file's content when it exists in `data_dir`, else the default text.
std::string seed_users_text(const std::filesystem::path& data_dir);

// One account of a profile list (the seed list, or the older data's
// "kr-user-profiles"); an element is an object (unknown keys skipped, a key
// given twice refused) or an array of three to five values in field order.
// "id", "name" and "role" are required; an absent passkey is empty, absent
// or null permissions none. Texts are kept as read, untrimmed.
struct LegacyUserProfile {
  std::string id;
  std::string name;
  std::string role;
  std::string passkey;
  std::optional<nlohmann::json> permissions;
};

// One JSON array of profiles and nothing after it; else the reader's message
// (" at line L column C" at its end). One bad element refuses the list.
std::vector<LegacyUserProfile> read_user_profiles(std::string_view text);

// Whether the accounts are exactly the seed list by id and name.
bool is_seeded_user_list(std::string_view seed_text, const std::vector<User>& accounts);

// The body of auth_is_new_installation: the seed list untouched and its
// manager still opening with its default passkey.
bool handle_auth_is_new_installation(auth::AuthState& app);

}  // namespace kr::users
