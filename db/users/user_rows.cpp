/*
 * Holds the SQL that reads and writes the users table and maps its rows to `User`. The functions
 * taking a `Connection` work inside whatever the caller has open, which lets `handle_users_update`
 * join several of them in one locked transaction; those taking a `DbState` start their own run or
 * transaction and hand over to the first kind. Code changes and deactivation both end sessions
 * through `end_user_sessions`. The updates do not look at how many rows they matched, so a caller
 * that must know the account exists looks it up itself.
 */
#include "db/users/user_rows.h"

#include <chrono>

#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"
#include "db/json/write.h"

namespace kr::users {

// Unreadable text counts as no permissions, so one damaged row does not stop the whole list from
// loading.
nlohmann::json parse_permissions(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  nlohmann::json v = parse_json_or_discarded(*text);
  if (v.is_discarded()) return nullptr;
  return v;
}

// Both an empty optional and a JSON null become SQL NULL, so the text "null" is not stored for an
// account without permissions.
std::optional<std::string> permissions_text(const std::optional<nlohmann::json>& v) {
  if (!v || v->is_null()) return std::nullopt;
  return kr::json::json_value_text(*v);
}

// Columns are read by position: `kUserColumns` must keep this exact order, and a column added
// there needs its index here. Both `list_user_rows` and `find_user_row` depend on it.
User read_user(const db::Row& r) {
  User u;
  u.id = r.text(0);
  u.name = r.text(1);
  u.role = r.text(2);
  u.badge_code = r.opt_text(3);
  u.permissions = parse_permissions(r.opt_text(4));
  u.active = r.boolean(5);
  u.created_at = r.text(6);
  u.updated_at = r.text(7);
  u.deactivated_at = r.opt_text(8);
  u.photo_data = r.opt_text(9);
  return u;
}

std::vector<User> list_user_rows(db::Connection& c) {
  // The id settles ties between accounts created at the same time, which keeps the order stable
  // from one call to the next.
  static const std::string sql = "SELECT " + std::string(kUserColumns) + " FROM users ORDER BY created_at, id";
  return c.list(sql, {}, read_user);
}

std::vector<User> list_user_rows(db::DbState& db) {
  return db.run([](db::Connection& c) { return list_user_rows(c); });
}

std::optional<User> find_user_row(db::DbState& db, std::string_view id) {
  return db.run([&](db::Connection& c) {
    // Deactivated accounts are found too, since nothing filters on `active`.
    return c.optional(c.render("SELECT " + std::string(kUserColumns) + " FROM users WHERE id = {p1}"), {id}, read_user);
  });
}

void update_user(db::Connection& c, std::string_view id, std::string_view name, std::string_view role,
                 const std::optional<nlohmann::json>& permissions, const std::optional<std::string>& photo_data,
                 std::string_view updated_at) {
  // All four fields are written every time, so the caller passes the stored value for whatever
  // stays as it was. An empty `permissions` or `photo_data` clears that column.
  c.execute(c.render("UPDATE users SET name = {p2}, role = {p3}, permissions = {p4}, photo_data={p5}, "
                     "updated_at = {p6} WHERE id = {p1}"),
            {id, name, role, permissions_text(permissions), photo_data, updated_at});
}

void update_user_passkey(db::Connection& c, std::string_view id, std::string_view hash, std::string_view lookup,
                         std::string_view lookup_key, std::string_view updated_at) {
  // Hash, digest and key id change in one statement because they describe the same code:
  // `refuse_passkey_of_earlier_secret` uses `lookup_key` to tell which digests the current secret
  // made. The values follow the placeholder numbers, not their place in the text, so `updated_at`
  // is fourth and `lookup_key` fifth. The seeded flag is untouched; `handle_users_update` clears
  // it separately.
  c.execute(c.render("UPDATE users SET passkey_hash = {p2}, passkey_lookup = {p3}, lookup_key = {p5}, "
                     "updated_at = {p4} WHERE id = {p1}"),
            {id, hash, lookup, updated_at, lookup_key});
}

void set_user_badge(db::Connection& c, std::string_view id, const std::optional<std::string>& badge_code,
                    const std::optional<std::string>& badge_lookup, std::string_view updated_at) {
  // Code and digest must be passed together, or both empty to withdraw the badge. Whether another
  // account holds the code is not checked here; `handle_users_update` asks `lookup_holder` first.
  c.execute(c.render("UPDATE users SET badge_code = {p2}, badge_lookup = {p3}, updated_at = {p4} WHERE id = {p1}"),
            {id, badge_code, badge_lookup, updated_at});
}

void set_user_active(db::Connection& c, std::string_view id, bool active, std::string_view time) {
  // Stays empty when the account is switched on, so the update also erases the earlier
  // deactivation time.
  std::optional<std::string> deactivated;
  if (!active) deactivated = std::string(time);
  c.execute(c.render("UPDATE users SET active = {p2}, deactivated_at = {p3}, updated_at = {p4} WHERE id = {p1}"),
            {id, active, deactivated, time});
  if (!active) end_sessions_of_switched_off(c, id);
}

void end_sessions_of_switched_off(db::Connection& c, std::string_view id) {
  // Switched on again, the account must not find its old tokens and phone
  // sign-ins working: they end here for good, none kept.
  const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(kr::now().time_since_epoch()).count();
  end_user_sessions(c, id, now_seconds, std::nullopt);
}

void update_user_passkey(db::DbState& db, std::string_view id, std::string_view hash, std::string_view lookup,
                         std::string_view lookup_key, std::string_view updated_at) {
  db.run([&](db::Connection& c) { update_user_passkey(c, id, hash, lookup, lookup_key, updated_at); });
}

void set_user_badge(db::DbState& db, std::string_view id, const std::optional<std::string>& badge_code,
                    const std::optional<std::string>& badge_lookup, std::string_view updated_at) {
  db.run([&](db::Connection& c) { set_user_badge(c, id, badge_code, badge_lookup, updated_at); });
}

void set_user_active(db::DbState& db, std::string_view id, bool active, std::string_view time) {
  // Switching off takes three statements: the account's update, the session update and the phone
  // deletion. One transaction keeps a failure between them from leaving an account off with its
  // sessions still standing.
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) { set_user_active(c, id, active, time); });
}

// No row is deleted: the account stays in `list_user_rows` with `active` false, and its passkey
// and badge still count as taken in `lookup_holder`.
void deactivate_user(db::DbState& db, std::string_view id) { set_user_active(db, id, false, now_timestamp_text()); }

void end_user_sessions(db::Connection& c, std::string_view id, std::int64_t from_seconds,
                       const std::optional<std::string>& kept, const std::optional<std::string>& kept_phone) {
  // `kept` is the digest of the one token to spare, not the token itself. It is overwritten on
  // each call, so passing none also drops a session spared earlier. The version is raised inside
  // the SQL, for example from 3 to 4, so no value read beforehand can be written back stale.
  c.execute(c.render("UPDATE users SET sessions_from = {p2}, kept_session = {p3}, "
                     "session_version = session_version + 1 WHERE id = {p1}"),
            {id, from_seconds, kept});
  // A person signed in on a phone holds no token to end: the sign-in itself
  // goes, and the phone acts as itself until they sign in there again.
  if (kept_phone)
    c.execute(c.render("DELETE FROM phone_device_people WHERE user_id = {p1} AND device_id <> {p2}"),
              {id, *kept_phone});
  else
    c.execute(c.render("DELETE FROM phone_device_people WHERE user_id = {p1}"), {id});
}

// The flag is bound as the integer 0 or 1, and `passkey_state_of` reads it back as an integer,
// unlike `active`, which is bound and read as a boolean.
void set_passkey_seeded(db::Connection& c, std::string_view id, bool seeded) {
  c.execute(c.render("UPDATE users SET passkey_seeded = {p2} WHERE id = {p1}"),
            {id, static_cast<std::int64_t>(seeded ? 1 : 0)});
}

// Gives the passkey hash and whether the code is still the installation's. It is empty when no
// account has this id, so callers test the result before its second part.
std::optional<std::pair<std::string, bool>> passkey_state_of(db::Connection& c, std::string_view id) {
  return c.optional(c.render("SELECT passkey_hash, passkey_seeded FROM users WHERE id = {p1}"), {id},
                    [](const db::Row& r) { return std::make_pair(r.text(0), r.i64(1) != 0); });
}

// Lets callers run the slow hash comparison before they open the writing transaction;
// `handle_users_update` then reads the flag again on its locked connection.
std::optional<std::pair<std::string, bool>> passkey_state_of(db::DbState& db, std::string_view id) {
  return db.run([&](db::Connection& c) { return passkey_state_of(c, id); });
}

std::optional<std::string> lookup_holder(db::Connection& c, LookupColumn column, std::string_view digest,
                                         std::string_view id) {
  // The column name is one of two fixed texts, never outside input.
  std::string_view sql = column == LookupColumn::Passkey
                             ? c.pick("SELECT name FROM users WHERE passkey_lookup = ?1 AND id <> ?2",
                                      "SELECT name FROM users WHERE passkey_lookup = $1 AND id <> $2")
                             : c.pick("SELECT name FROM users WHERE badge_lookup = ?1 AND id <> ?2",
                                      "SELECT name FROM users WHERE badge_lookup = $1 AND id <> $2");
  // The account's own row is left out, so giving it the code it already has is no clash. Only
  // digests made with the same secret can match; codes from an earlier one are covered by
  // `refuse_passkey_of_earlier_secret`.
  return c.optional(sql, {digest, id}, [](const db::Row& r) { return r.text(0); });
}

void insert_user_row(db::Connection& c, const NewUserRow& row) {
  const User& u = row.user;
  std::optional<nlohmann::json> perms;
  if (!u.permissions.is_null()) perms = u.permissions;
  // The fourteen values must stay in step with the column list. `passkey_seeded` and the session
  // columns are not named, so a new row takes the table's defaults for them.
  c.execute(c.render("INSERT INTO users(id,name,role,passkey_hash,passkey_lookup,badge_code,badge_lookup,permissions,"
                     "active,created_at,updated_at,deactivated_at,photo_data,lookup_key) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},"
                     "{p8},{p9},{p10},{p11},{p12},{p13},{p14})"),
            {u.id, u.name, u.role, row.passkey_hash, row.passkey_lookup, u.badge_code, row.badge_lookup,
             permissions_text(perms), u.active, u.created_at, u.updated_at, u.deactivated_at, u.photo_data,
             row.lookup_key});
}

}  // namespace kr::users
