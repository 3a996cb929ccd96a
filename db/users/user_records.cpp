/*
 * Turns account records into JSON and JSON back into records. The writers fill ordered objects, so
 * keys leave in the order they are assigned. Both readers go through `Fields`, which lets one
 * reader accept an object by key or an array by position, and a value of the wrong type throws
 * before a record is returned. Only shapes and types are judged here; trimming, role names and
 * permission flags are left to the account commands.
 */
#include "db/users/user_records.h"

#include "db/auth/json_kind.h"
#include "db/error.h"

namespace kr::users {
namespace {

using kr::auth::invalid_type;

// The two JSON types store objects differently, so the value is carried across as text. Nested
// keys arrive sorted, as `nlohmann::json` holds them, and null stays null.
nlohmann::ordered_json ordered(const nlohmann::json& v) { return nlohmann::ordered_json::parse(v.dump()); }

nlohmann::ordered_json opt_text(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

std::string as_text(const nlohmann::json& v) {
  if (!v.is_string()) fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

bool as_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Optional text: absent or null is none.
std::optional<std::string> opt_member_text(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  return as_text(v);
}

// Members of an object, or the elements of an array in field order.
struct Fields {
  const nlohmann::json& src;
  const char* const* names;
  std::size_t count;
  const char* record;

  // A null pointer means the member is absent; an explicit JSON null comes back as a pointer to a
  // null value, so each caller decides whether null counts as absent.
  const nlohmann::json* get(std::size_t i) const {
    if (src.is_object()) {
      auto it = src.find(names[i]);
      return it == src.end() ? nullptr : &*it;
    }
    return i < src.size() ? &src[i] : nullptr;
  }
  // Must run before `get`, which indexes whatever is not an object as an array. Short arrays pass
  // here, and `missing` refuses them only if a required position is lacking.
  void check_shape() const {
    if (src.is_array()) {
      if (src.size() > count)
        fail("invalid length " + std::to_string(src.size()) + ", expected fewer elements in array");
      return;
    }
    if (!src.is_object()) fail(invalid_type(src, std::string("struct ") + record));
  }
  // For a `UserUpsert` without its passkey, `["Ana","cashier"]` gives "invalid length 2, expected
  // struct UserUpsert with 6 elements", while the object form gives "missing field `passkey`".
  [[noreturn]] void missing(std::size_t i) const {
    if (src.is_array())
      fail("invalid length " + std::to_string(src.size()) + ", expected struct " + record + " with " +
           std::to_string(count) + " elements");
    fail(std::string("missing field `") + names[i] + "`");
  }
};

}  // namespace

nlohmann::ordered_json user_json(const User& u) {
  nlohmann::ordered_json j;
  j["id"] = u.id;
  j["name"] = u.name;
  j["role"] = u.role;
  j["badgeCode"] = opt_text(u.badge_code);
  j["permissions"] = ordered(u.permissions);
  j["active"] = u.active;
  j["createdAt"] = u.created_at;
  j["updatedAt"] = u.updated_at;
  j["deactivatedAt"] = opt_text(u.deactivated_at);
  j["photoData"] = opt_text(u.photo_data);
  return j;
}

nlohmann::ordered_json users_json(const std::vector<User>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& u : list) arr.push_back(user_json(u));
  return arr;
}

nlohmann::ordered_json auth_session_json(const AuthSession& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["name"] = s.name;
  j["role"] = s.role;
  j["permissions"] = ordered(s.permissions);
  j["photoData"] = opt_text(s.photo_data);
  j["token"] = s.token;
  if (s.must_change_passkey) j["mustChangePasskey"] = true;
  return j;
}

AuthSession auth_session_of(const User& u, std::string token) {
  // Filled by position, so the order must match the declaration of `AuthSession`.
  // `must_change_passkey` keeps its default of false.
  return AuthSession{u.id, u.name, u.role, u.permissions, u.photo_data, std::move(token)};
}

UserUpsert read_user_upsert(const nlohmann::json& v) {
  static const char* const names[] = {"name", "role", "passkey", "permissions", "badgeCode", "photoData"};
  Fields f{v, names, 6, "UserUpsert"};
  f.check_shape();
  UserUpsert u;
  // For these three, null is not absence: `{"name":null}` reaches `as_text` and is refused as a
  // wrong type.
  for (std::size_t i = 0; i < 3; ++i) {
    const nlohmann::json* m = f.get(i);
    if (!m) f.missing(i);
    std::string t = as_text(*m);
    (i == 0 ? u.name : i == 1 ? u.role : u.passkey) = std::move(t);
  }
  if (auto* m = f.get(3); m && !m->is_null()) u.permissions = *m;
  if (auto* m = f.get(4)) u.badge_code = opt_member_text(*m);
  if (auto* m = f.get(5)) u.photo_data = opt_member_text(*m);
  return u;
}

// Positions differ from `read_user_upsert`: "active" sits at 5 and pushes "photoData" to 6. Since
// null reads as no change, a badge or photo is withdrawn by sending an empty text instead.
UserPatch read_user_patch(const nlohmann::json& v) {
  static const char* const names[] = {"name", "role", "passkey", "permissions", "badgeCode", "active", "photoData"};
  Fields f{v, names, 7, "UserPatch"};
  f.check_shape();
  UserPatch p;
  if (auto* m = f.get(0)) p.name = opt_member_text(*m);
  if (auto* m = f.get(1)) p.role = opt_member_text(*m);
  if (auto* m = f.get(2)) p.passkey = opt_member_text(*m);
  if (auto* m = f.get(3); m && !m->is_null()) p.permissions = *m;
  if (auto* m = f.get(4)) p.badge_code = opt_member_text(*m);
  if (auto* m = f.get(5); m && !m->is_null()) p.active = as_bool(*m);
  if (auto* m = f.get(6)) p.photo_data = opt_member_text(*m);
  return p;
}

}  // namespace kr::users
