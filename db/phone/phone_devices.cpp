#include "db/phone/phone_devices.h"

#include "db/auth/auth_mode.h"
#include "db/auth/session_check.h"
#include "db/users/user_rows.h"
#include "db/util/sha256.h"

namespace kr::phone {

std::string token_digest(std::string_view token) { return sha256_digest(token); }

std::optional<PhoneDevice> phone_device_lookup(db::DbState& db, std::string_view digest) {
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT id, name, user_id, user_name, linked_at, last_seen_at, removed_at, register_id "
                               "FROM phone_devices WHERE token_digest = {p1}"),
                      {std::string(digest)}, [](const db::Row& r) {
                        return PhoneDevice{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                                           r.opt_text(5), r.opt_text(6), r.opt_text(7)};
                      });
  });
}

std::optional<std::string> phone_person_signed_in_at(db::DbState& db, std::string_view device_id,
                                                     std::string_view user_id) {
  return db.run([&](db::Connection& c) {
    return c.optional(
        c.render("SELECT signed_in_at FROM phone_device_people WHERE device_id = {p1} AND user_id = {p2}"),
        {std::string(device_id), std::string(user_id)}, [](const db::Row& r) { return r.opt_text(0).value_or(""); });
  });
}

std::optional<PhoneIdentity> phone_device_user(db::DbState& db, std::string_view candidate) {
  if (candidate == kOpenModeCandidate) {
    auto accounts = users::list_user_rows(db);
    if (auth::derive_auth_mode(accounts, auth::read_auth_mode(db)) != "open") return std::nullopt;
    return PhoneIdentity{std::string(auth::kOpenModeCallerId), std::string(auth::kOpenModeCallerName), "manager",
                         nullptr};
  }
  auto user = users::find_user_row(db, candidate);
  if (!user || !user->active) return std::nullopt;
  return PhoneIdentity{user->id, user->name, user->role,
                       user->permissions};
}

void phone_device_touch(db::DbState& db, std::string_view device_id, std::string_view time) {
  db.run([&](db::Connection& c) {
    c.execute(c.render("UPDATE phone_devices SET last_seen_at = {p1} WHERE id = {p2} AND removed_at IS NULL"),
              {std::string(time), std::string(device_id)});
  });
}

}  // namespace kr::phone
