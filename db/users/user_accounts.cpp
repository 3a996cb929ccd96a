#include "db/users/user_accounts.h"

#include <chrono>

#include "db/auth/passkey_hash.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/staff/staff_account.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/sha256.h"

namespace kr::users {
namespace {

std::size_t utf8_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

const User* find_by_id(const std::vector<User>& list, std::string_view id) {
  for (const auto& u : list)
    if (u.id == id) return &u;
  return nullptr;
}

std::string trimmed_passkey(std::string_view passkey) {
  std::string p = auth::trim_text(passkey);
  check_passkey_length(p);
  return p;
}

bool patch_is_passkey_only(const UserPatch& p) {
  return p.passkey && !p.name && !p.role && !p.permissions && !p.badge_code && !p.active && !p.photo_data;
}

}  // namespace

std::string normalize_role(std::string_view role) {
  std::string r = auth::trim_text(role);
  if (r == "manager" || r == "cashier") return r;
  fail("Unknown role: " + r);
}

void check_passkey_length(std::string_view passkey) {
  if (utf8_chars(auth::trim_text(passkey)) < kMinPasskeyChars)
    fail("Passkey must be at least " + std::to_string(kMinPasskeyChars) + " characters");
}

std::optional<std::string> check_photo(std::string_view photo) {
  if (auth::trim_text(photo).empty()) return std::nullopt;
  if (photo.size() < 11 || photo.size() > 3'000'000 || !photo.starts_with("data:image/"))
    fail("La photo doit être une image de moins de 2 Mo");
  return std::string(photo);
}

void check_permissions(const nlohmann::json& permissions) {
  if (permissions.is_null()) return;  // none: the defaults
  if (!permissions.is_object()) fail("Permissions invalides");
  const nlohmann::json& known = auth::default_permissions();
  for (const auto& [flag, value] : permissions.items())
    if (!known.contains(flag) || !value.is_boolean()) fail("Permissions invalides");
}

NewUserRow build_user_account(const UserUpsert& input, const auth::Bytes& secret) {
  NewUserRow row;
  User& u = row.user;
  u.name = auth::trim_text(input.name);
  if (u.name.empty()) fail("Name is required");
  // The name signs every sale, which holds it to a name's bound.
  require_name(u.name);
  u.role = normalize_role(input.role);
  const std::string passkey = trimmed_passkey(input.passkey);
  row.passkey_lookup = auth::hmac_sha256(secret, passkey);
  row.lookup_key = auth::lookup_key_id(secret);
  if (input.badge_code) {
    std::string badge = auth::trim_text(*input.badge_code);
    require_name(badge);
    if (!badge.empty()) {
      row.badge_lookup = auth::hmac_sha256(secret, badge);
      u.badge_code = std::move(badge);
    }
  }
  const std::string now = now_timestamp_text();
  if (input.photo_data) u.photo_data = check_photo(*input.photo_data);
  if (input.permissions) check_permissions(*input.permissions);
  u.id = "user-" + now_unix_text() + "-" + unique_id_suffix();
  u.permissions = input.permissions ? *input.permissions : nlohmann::json(nullptr);
  u.active = true;
  u.created_at = now;
  u.updated_at = now;
  row.passkey_hash = auth::hash_passkey(passkey);
  return row;
}

void refuse_passkey_of_earlier_secret(db::DbState& db, const auth::Bytes& secret, std::string_view passkey,
                                      std::string_view except_id, std::string_view label) {
  // Checked outside the writing transaction: an account joins this set only when the
  // signing secret itself changes, and leaves it when its holder next signs in.
  const std::string code = auth::trim_text(passkey);
  const auto rows = db.run([&](db::Connection& c) {
    return c.list(c.render("SELECT name, passkey_hash FROM users WHERE id <> {p2} AND "
                           "(lookup_key IS NULL OR lookup_key <> {p1})"),
                  {auth::lookup_key_id(secret), except_id},
                  [](const db::Row& r) { return std::make_pair(r.text(0), r.text(1)); });
  });
  for (const auto& [name, hash] : rows)
    if (auth::code_matches_hash(code, hash)) fail(std::string(label) + " already used by " + name);
}

User handle_users_create(auth::AuthState& app, const UserUpsert& input, const std::optional<std::string>& request_id,
                         std::string_view creator) {
  const auth::Bytes secret = auth::auth_signing_secret(app);
  NewUserRow row = build_user_account(input, secret);
  // The codes enter the request's digest as their keyed lookups, never as
  // typed: a short code's plain hash would be found by trying them all.
  const auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  const db::WriteRequest request = db::write_request(
      request_id, "user-account",
      {{"name", row.user.name}, {"role", row.user.role}, {"passkey", row.passkey_lookup},
       {"badge", opt(row.badge_lookup)}, {"permissions", row.user.permissions},
       {"photo", row.user.photo_data ? nlohmann::json(sha256_digest(*row.user.photo_data)) : nlohmann::json(nullptr)},
       {"creator", std::string(creator)}});
  refuse_passkey_of_earlier_secret(app.db, secret, input.passkey);
  if (row.user.badge_code) refuse_passkey_of_earlier_secret(app.db, secret, *row.user.badge_code, {}, "Badge");
  if (auto made = staff::staff_account_create(app.db, row, request)) {
    auto stored = find_user_row(app.db, *made);
    if (!stored) fail("User not found");
    return *stored;
  }
  return row.user;
}

User handle_users_update(auth::AuthState& app, std::string_view id, const UserPatch& patch,
                         const std::optional<std::string>& kept_token, const std::optional<std::string>& kept_phone) {
  const auth::Bytes secret = auth::auth_signing_secret(app);
  if (!find_by_id(list_user_rows(app.db), id)) fail("User not found");

  // Every key is checked (and the passkey hashed) before anything is written.
  std::optional<std::string> name;
  if (patch.name) {
    name = auth::trim_text(*patch.name);
    if (name->empty()) fail("Name is required");
    require_name(*name);
  }
  std::optional<std::string> role;
  if (patch.role) role = normalize_role(*patch.role);
  if (patch.permissions) check_permissions(*patch.permissions);
  std::optional<std::optional<std::string>> photo;
  if (patch.photo_data) photo = check_photo(*patch.photo_data);
  std::optional<std::string> passkey_digest, passkey_hash;
  if (patch.passkey) {
    const std::string p = trimmed_passkey(*patch.passkey);
    passkey_digest = auth::hmac_sha256(secret, p);
    passkey_hash = auth::hash_passkey(p);
    refuse_passkey_of_earlier_secret(app.db, secret, p, id);
  }
  // A promotion that "gives" the account the public code it already has
  // gives it none of its own. The hash check runs before the database is
  // locked, and only for an account still on its installation code.
  bool keeps_public_code = false;
  if (role == "manager" && patch.passkey)
    if (auto state = passkey_state_of(app.db, id); state && state->second)
      keeps_public_code = auth::code_matches_hash(auth::trim_text(*patch.passkey), state->first);
  std::optional<std::string> badge, badge_digest;
  if (patch.badge_code) {
    badge = auth::trim_text(*patch.badge_code);
    require_name(*badge);
    if (!badge->empty()) {
      badge_digest = auth::hmac_sha256(secret, *badge);
      refuse_passkey_of_earlier_secret(app.db, secret, *badge, id, "Badge");
    }
  }

  const std::string now = now_timestamp_text();
  const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(kr::now().time_since_epoch()).count();
  std::optional<std::string> kept;
  if (kept_token) kept = auth::session_digest(secret, *kept_token);
  return app.db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // On PostgreSQL the table lock keeps another till from taking the same
    // code between the check and the write.
    if (c.is_postgres()) c.batch("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE");
    auto accounts = list_user_rows(c);
    const User* stored = find_by_id(accounts, id);
    if (!stored) fail("User not found");
    // Sign-in tries passkeys before badges, so a code may be no other
    // account's passkey nor badge: a badge that is someone's passkey would
    // open that account to whoever holds the card.
    if (passkey_digest)
      for (auto column : {LookupColumn::Passkey, LookupColumn::Badge})
        if (auto holder = lookup_holder(c, column, *passkey_digest, id)) fail("Passkey already used by " + *holder);
    if (badge_digest)
      for (auto column : {LookupColumn::Badge, LookupColumn::Passkey})
        if (auto holder = lookup_holder(c, column, *badge_digest, id)) fail("Badge already used by " + *holder);

    if (role == "manager" && stored->role != "manager" && (!passkey_digest || keeps_public_code))
      if (auto state = passkey_state_of(c, id); state && state->second) fail(std::string(kInstallationCodeManager));

    // A new code, role or set of rights ends the account's other sessions:
    // whoever held one signed in under the old terms. So does a badge
    // replaced or withdrawn: it may be the one that was lost.
    const bool badge_withdrawn = badge && stored->badge_code && !stored->badge_code->empty() &&
                                 *badge != *stored->badge_code;
    const bool ends_sessions = passkey_digest || badge_withdrawn || (role && *role != stored->role) ||
                               (patch.permissions && *patch.permissions != stored->permissions);
    std::optional<nlohmann::json> permissions = patch.permissions;
    if (!permissions && !stored->permissions.is_null()) permissions = stored->permissions;
    update_user(c, id, name ? *name : stored->name, role ? *role : stored->role, permissions,
                photo ? *photo : stored->photo_data, now);
    if (passkey_digest) {
      update_user_passkey(c, id, *passkey_hash, *passkey_digest, auth::lookup_key_id(secret), now);
      set_passkey_seeded(c, id, false);
    }
    if (ends_sessions) end_user_sessions(c, id, now_seconds, kept, kept_phone);
    if (badge) {
      if (badge->empty()) set_user_badge(c, id, std::nullopt, std::nullopt, now);
      else set_user_badge(c, id, *badge, *badge_digest, now);
    }
    if (patch.active) set_user_active(c, id, *patch.active, now);
    auto after = list_user_rows(c);
    const User* changed = find_by_id(after, id);
    if (!changed) fail("User not found");
    return *changed;
  });
}

void handle_users_delete(db::DbState& db, std::string_view id) { deactivate_user(db, id); }

std::string own_change_refusal(std::string_view text) {
  if (text.starts_with("Passkey already used by ")) return std::string(kOwnCodeTaken);
  if (text.starts_with("Badge already used by ")) return std::string(kOwnBadgeTaken);
  return std::string(text);
}

User users_create_command(auth::AuthState& app, const UserUpsert& input, std::string_view token,
                          const std::optional<std::string>& request_id) {
  auto caller = auth::require_session_user(app, token);
  if (!auth::is_manager(caller)) fail("Manager role required");
  return handle_users_create(app, input, request_id, caller.id);
}

User users_update_command(auth::AuthState& app, std::string_view id, const UserPatch& patch, std::string_view token) {
  // An account still on the installation's code may change its own code
  // and nothing else.
  auto caller = auth::require_session_user(app, token, auth::SessionUse::OwnPasskeyChange);
  if (caller.id != id || !patch_is_passkey_only(patch)) caller = auth::require_session_user(app, token);
  const bool own = caller.id == id;
  if (!auth::is_manager(caller) && !(own && patch_is_passkey_only(patch))) fail("Manager role required");
  if (own && ((patch.active && !*patch.active) || (patch.role && auth::trim_text(*patch.role) != caller.role)))
    fail("users:not-yourself");
  // Choosing the first code of an account still on the installation's code:
  // whoever typed that public code may be anyone, and is told no holder's name.
  bool first_code = false;
  if (own && patch.passkey) {
    // The first code chosen must not be the public one it replaces. The
    // hash check runs before the database is locked.
    auto state = passkey_state_of(app.db, id);
    first_code = state && state->second;
    if (first_code && auth::code_matches_hash(auth::trim_text(*patch.passkey), state->first))
      fail("Choisissez un code différent du code d'origine");
  }
  // The window that made the change keeps its session.
  const auto kept = own ? std::optional<std::string>(std::string(token)) : std::nullopt;
  if (auth::is_manager(caller) && !first_code) return handle_users_update(app, id, patch, kept);
  try {
    return handle_users_update(app, id, patch, kept);
  } catch (const Error& e) {
    if (std::string kept_quiet = own_change_refusal(e.text()); kept_quiet != e.text()) fail(kept_quiet);
    throw;
  }
}

void users_delete_command(auth::AuthState& app, std::string_view id, std::string_view token) {
  auto caller = auth::require_session_user(app, token);
  if (!auth::is_manager(caller)) fail("Manager role required");
  if (caller.id == id) fail("users:not-yourself");
  handle_users_delete(app.db, id);
}

std::vector<User> users_list_command(auth::AuthState& app, const std::optional<std::string>& token) {
  // Names, roles, rights and photos of the staff are for signed-in people.
  if (!token) fail("Authentification requise");
  const bool show_badges = auth::is_manager(auth::require_session_user(app, *token));
  auto list = list_user_rows(app.db);
  if (!show_badges)
    for (auto& u : list) u.badge_code.reset();
  return list;
}

}  // namespace kr::users
