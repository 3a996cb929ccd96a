/*
 * Supplies the text of the seed account list, parses it into profiles, and tells whether the users
 * table still matches it. The text comes from a file in the data directory or else from the
 * built-in list, and callers pass that same text to both the parser and the comparison. The last
 * function joins these steps to detect an installation whose first manager still signs in with the
 * list's code.
 */
#include "db/users/seed_users.h"

#include <fstream>
#include <sstream>

#include "db/auth/sign_in.h"
#include "db/error.h"
#include "db/json/record.h"
#include "db/users/user_rows.h"
#include "db/util/json_text.h"

template <>
struct kr::json::Schema<kr::users::LegacyUserProfile> {
  using R = kr::users::LegacyUserProfile;
  static constexpr std::string_view name = "LegacyUserProfile";
  // An array holds three to five values: the passkey and the permissions
  // may be left off.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::role>("role"),
      field<&R::passkey>("passkey", {.absent = Absent::Keep}),
      field<&R::permissions>("permissions"),
  };
};

namespace kr::users {

std::string_view default_seed_users_text() {
  return R"([{"id":"manager-1","name":"Admin","role":"manager","passkey":"6829"},)"
         R"({"id":"cashier-1","name":"Caissier 1","role":"cashier","passkey":"9473"}])";
}

std::string seed_users_text(const std::filesystem::path& data_dir) {
  if (!data_dir.empty()) {
    const auto path = data_dir / kSeedUsersFileName;
    // With the error code overload, a path that cannot be examined counts as no file and the
    // built-in list is used. A file that exists but does not open fails instead, and an empty one
    // is returned as empty text.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      std::ifstream in(path, std::ios::binary);
      if (!in) fail("Cannot read " + path.string());
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }
  }
  return std::string(default_seed_users_text());
}

std::vector<LegacyUserProfile> read_user_profiles(std::string_view text) {
  return json::read_text_as<std::vector<LegacyUserProfile>>(text);
}

bool is_seeded_user_list(std::string_view seed_text, const std::vector<User>& accounts) {
  nlohmann::json seed = kr::parse_json_or_discarded(seed_text);
  if (seed.is_discarded() || !seed.is_array()) return false;
  // Equal counts plus a match for each account: with two seed entries, a third account or one
  // renamed account gives false. Roles and passkeys are not compared.
  if (accounts.empty() || accounts.size() != seed.size()) return false;
  for (const auto& u : accounts) {
    bool found = false;
    for (const auto& e : seed) {
      if (!e.is_object()) continue;
      auto id = e.find("id");
      auto name = e.find("name");
      if (id != e.end() && id->is_string() && *id == u.id && name != e.end() && name->is_string() && *name == u.name) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool handle_auth_is_new_installation(auth::AuthState& app) {
  auto accounts = list_user_rows(app.db);
  const std::string seed = seed_users_text(app.data_dir);
  if (!is_seeded_user_list(seed, accounts)) return false;
  auto profiles = read_user_profiles(seed);
  const LegacyUserProfile* manager = nullptr;
  for (const auto& p : profiles)
    if (p.role == "manager") {
      // Points into `profiles`, which must stay unchanged until the last use below.
      manager = &p;
      break;
    }
  if (!manager) return false;
  auto found = auth::scan_users_for_passkey(app.db, manager->passkey);
  // The code must lead to the seed manager's own id; a match on another account does not count.
  return found && found->user.id == manager->id;
}

}  // namespace kr::users
