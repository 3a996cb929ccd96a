#include "db/users/seed_users.h"

#include <fstream>
#include <sstream>

#include "db/auth/json_kind.h"
#include "db/auth/sign_in.h"
#include "db/error.h"
#include "db/users/user_rows.h"
#include "db/util/json_text.h"

namespace kr::users {
namespace {

nlohmann::json parse_whole(std::string_view text) {
  if (auto fault = kr::json_depth_fault(text)) fail(*fault);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    fail(e.what());
  }
}

std::string text_field(const nlohmann::json& v) {
  if (!v.is_string()) fail(auth::invalid_type(v, "a string"));
  return v.get<std::string>();
}

LegacyUserProfile read_profile(const nlohmann::json& v) {
  static const char* const names[] = {"id", "name", "role", "passkey", "permissions"};
  LegacyUserProfile p;
  std::string* texts[] = {&p.id, &p.name, &p.role, &p.passkey};
  if (v.is_object()) {
    for (int i = 0; i < 4; ++i) {
      auto it = v.find(names[i]);
      if (it == v.end()) fail(std::string("missing field `") + names[i] + "`");
      *texts[i] = text_field(*it);
    }
    if (auto it = v.find("permissions"); it != v.end() && !it->is_null()) p.permissions = *it;
    return p;
  }
  if (v.is_array()) {
    if (v.size() > 5) fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    if (v.size() < 4) fail("invalid length " + std::to_string(v.size()) + ", expected struct LegacyUserProfile with 5 elements");
    for (int i = 0; i < 4; ++i) *texts[i] = text_field(v[i]);
    if (v.size() == 5 && !v[4].is_null()) p.permissions = v[4];
    return p;
  }
  fail(auth::invalid_type(v, "struct LegacyUserProfile"));
}

}  // namespace

std::string_view default_seed_users_text() {
  return R"([{"id":"manager-1","name":"Admin","role":"manager","passkey":"6829"},)"
         R"({"id":"cashier-1","name":"Caissier 1","role":"cashier","passkey":"9473"}])";
}

std::string seed_users_text(const std::filesystem::path& data_dir) {
  if (!data_dir.empty()) {
    const auto path = data_dir / kSeedUsersFileName;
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
  nlohmann::json v = parse_whole(text);
  if (!v.is_array()) fail(auth::invalid_type(v, "a sequence"));
  std::vector<LegacyUserProfile> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(read_profile(e));
  return out;
}

bool is_seeded_user_list(std::string_view seed_text, const std::vector<User>& accounts) {
  nlohmann::json seed = kr::parse_json_or_discarded(seed_text);
  if (seed.is_discarded() || !seed.is_array()) return false;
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
      manager = &p;
      break;
    }
  if (!manager) return false;
  auto found = auth::scan_users_for_passkey(app.db, manager->passkey);
  return found && found->user.id == manager->id;
}

}  // namespace kr::users
