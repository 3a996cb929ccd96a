/*
 * Stores and reads the phones paired with the shop, the people signed in on them and the registers
 * they write on. Enrolment writes a phone's register and row and withdraws the phone it replaces;
 * later requests find the phone by its token's digest and turn an account id into an identity.
 * Removal stamps the row instead of deleting it, so lookups by digest still see a removed phone
 * while most other reads filter it out. Sign-ins and enrolments can be tied to an account's
 * session version, which is compared in the same transaction as the write.
 */
#include "db/phone/phone_devices.h"

#include "db/auth/auth_mode.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/users/user_rows.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::phone {
namespace {

// Read by position in device_of_row, so the two must change together. The token digest is left out
// on purpose of the record: a PhoneDevice, and the JSON made from it, never carries it.
constexpr std::string_view kDeviceColumns =
    "id, name, user_id, user_name, linked_at, last_seen_at, removed_at, register_id";

// Fills the struct by position, in its declaration order; the last three columns may be NULL and
// become empty optionals.
PhoneDevice device_of_row(const db::Row& r) {
  return PhoneDevice{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.opt_text(5), r.opt_text(6), r.opt_text(7)};
}

// Does not filter on removed_at, so a caller must check that member before treating the phone as
// linked.
std::optional<PhoneDevice> lookup_in(db::Connection& c, std::string_view digest) {
  return c.optional(c.render("SELECT " + std::string(kDeviceColumns) + " FROM phone_devices WHERE token_digest = {p1}"),
                    {std::string(digest)}, device_of_row);
}

// The placeholder numbers follow the parameter list, not their order in the text: {p1} is the id
// although it comes last. The row count gives the result, so a second removal matches no row and
// returns false.
bool mark_removed_in(db::Connection& c, std::string_view device_id, std::string_view at, std::string_view by) {
  return c.execute(c.render("UPDATE phone_devices SET removed_at = {p2}, removed_by = {p3} WHERE id = {p1} AND "
                            "removed_at IS NULL"),
                   {std::string(device_id), std::string(at), std::string(by)}) > 0;
}

}  // namespace

// Digests are matched as text in SQL, so the value stored at enrolment and the one looked up later
// must both take this form.
std::string token_digest(std::string_view token) { return sha256_digest(token); }

std::optional<PhoneDevice> phone_device_lookup(db::DbState& db, std::string_view digest) {
  return db.run([&](db::Connection& c) { return lookup_in(c, digest); });
}

std::optional<std::string> phone_person_signed_in_at(db::DbState& db, std::string_view device_id,
                                                     std::string_view user_id) {
  return db.run([&](db::Connection& c) {
    // A NULL time becomes an empty string, so the result still has a value whenever the row
    // exists; phone_person_linked relies on that to tell a known person from an unknown one.
    return c.optional(
        c.render("SELECT signed_in_at FROM phone_device_people WHERE device_id = {p1} AND user_id = {p2}"),
        {std::string(device_id), std::string(user_id)}, [](const db::Row& r) { return r.opt_text(0).value_or(""); });
  });
}

std::optional<PhoneIdentity> phone_device_user(db::DbState& db, std::string_view candidate) {
  // Tested before the users table is read, so this candidate is never looked up as an account id.
  // The mode is derived afresh on each call, and the identity stops being given as soon as the
  // mode is no longer "open".
  if (candidate == kOpenModeCandidate) {
    auto accounts = users::list_user_rows(db);
    if (auth::derive_auth_mode(accounts, auth::read_auth_mode(db)) != "open") return std::nullopt;
    return PhoneIdentity{std::string(auth::kOpenModeCallerId), std::string(auth::kOpenModeCallerName), "manager",
                         nullptr};
  }
  // Every phone request passes here: the account and whether it is still on
  // the installation's public code, in one read.
  const auto found = db.run([&](db::Connection& c) {
    // passkey_seeded is appended after kUserColumns and read at index 10, which holds while that
    // list has exactly ten columns (0 to 9). Adding a user column means moving this index.
    return c.optional(c.render("SELECT " + std::string(users::kUserColumns) +
                               ", passkey_seeded FROM users WHERE id = {p1}"),
                      {std::string(candidate)},
                      [](const db::Row& r) { return std::pair{users::read_user(r), r.i64(10) != 0}; });
  });
  // An unknown id and an inactive account give the same empty result.
  if (!found || !found->first.active) return std::nullopt;
  // An account still on that code holds no right but choosing another: a
  // phone it paired or signed in on acts as itself.
  if (found->second) return std::nullopt;
  const users::User& user = found->first;
  return PhoneIdentity{user.id, user.name, user.role, user.permissions};
}

// An unknown or removed phone matches no row, and the call then does nothing and reports nothing.
void phone_device_touch(db::DbState& db, std::string_view device_id, std::string_view time) {
  db.run([&](db::Connection& c) {
    c.execute(c.render("UPDATE phone_devices SET last_seen_at = {p1} WHERE id = {p2} AND removed_at IS NULL"),
              {std::string(time), std::string(device_id)});
  });
}

std::vector<PhoneDevice> phone_devices_active(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // The id settles ties, so phones linked at the same time keep a stable order between calls.
    return c.list("SELECT " + std::string(kDeviceColumns) +
                      " FROM phone_devices WHERE removed_at IS NULL ORDER BY linked_at DESC, id",
                  {}, device_of_row);
  });
}

nlohmann::ordered_json phone_device_json(const PhoneDevice& d) {
  // An absent value is written as JSON null, so all eight keys are present in the object.
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["name"] = d.name;
  j["userId"] = d.user_id;
  j["userName"] = d.user_name;
  j["linkedAt"] = d.linked_at;
  j["lastSeenAt"] = opt(d.last_seen_at);
  j["removedAt"] = opt(d.removed_at);
  j["registerId"] = opt(d.register_id);
  return j;
}

std::optional<std::string> phone_device_token_digest(db::DbState& db, std::string_view device_id) {
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT token_digest FROM phone_devices WHERE id = {p1} AND removed_at IS NULL"),
                      {std::string(device_id)}, [](const db::Row& r) { return r.text(0); });
  });
}

// Three cases end in no register: no linked phone with that id, a NULL column, and an empty text.
// The query yields an optional inside an optional, the outer for the row and the inner for the
// column, hence the double dereference.
std::optional<std::string> phone_device_register(db::DbState& db, std::string_view device_id) {
  auto reg = db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT register_id FROM phone_devices WHERE id = {p1} AND removed_at IS NULL"),
                      {std::string(device_id)}, [](const db::Row& r) { return r.opt_text(0); });
  });
  if (!reg || !*reg || (*reg)->empty()) return std::nullopt;
  return **reg;
}

bool phone_device_mark_removed(db::DbState& db, std::string_view device_id, std::string_view at,
                               std::string_view by) {
  return db.run([&](db::Connection& c) { return mark_removed_in(c, device_id, at, by); });
}

namespace {
// Runs on the caller's connection so that it can join an open transaction. A repeated sign-in
// replaces the time in the existing row; the conflict clause needs a unique key on the pair
// (device_id, user_id).
void record_sign_in(db::Connection& c, std::string_view device_id, std::string_view user_id, std::string_view at) {
  c.execute(c.render("INSERT INTO phone_device_people (device_id, user_id, signed_in_at) VALUES ({p1}, {p2}, {p3})\n"
                     "                 ON CONFLICT (device_id, user_id) DO UPDATE SET signed_in_at = "
                     "excluded.signed_in_at"),
            {std::string(device_id), std::string(user_id), std::string(at)});
}
}  // namespace

// Writes without comparing a session version; phone_device_person_signed_in_at_version is the
// variant for a check made earlier against the account.
void phone_device_person_signed_in(db::DbState& db, std::string_view device_id, std::string_view user_id,
                                   std::string_view at) {
  db.run([&](db::Connection& c) { record_sign_in(c, device_id, user_id, at); });
}

bool phone_device_person_signed_in_at_version(db::DbState& db, std::string_view device_id, std::string_view user_id,
                                              std::string_view at, std::int64_t session_version) {
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // On PostgreSQL the account's row is held until the sign-in is written:
    // an end of its sessions either comes first (and is seen here) or waits,
    // and then removes this sign-in with the others.
    const auto version = c.optional(
        c.render(std::string("SELECT session_version FROM users WHERE id = {p1}") + (c.is_postgres() ? " FOR SHARE" : "")),
        {std::string(user_id)}, [](const db::Row& r) { return r.i64(0); });
    // A deleted account counts as changed. With session_version 4 checked and 5 now stored, this
    // returns before the insert, so no row is touched.
    if (!version || *version != session_version) return false;
    record_sign_in(c, device_id, user_id, at);
    return true;
  });
}

std::string phone_device_enrol(db::DbState& db, const PhoneEnrolment& e) {
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // Runs before the first write; without a pairer version the account is not consulted at all.
    if (e.pairer_session_version) {
      // Held on PostgreSQL until the phone is stored: an end of the pairer's
      // sessions either comes first and is seen here, or waits for it.
      const auto version = c.optional(
          c.render(std::string("SELECT session_version FROM users WHERE id = {p1}") + (c.is_postgres() ? " FOR SHARE" : "")),
          {e.device.user_id}, [](const db::Row& r) { return r.i64(0); });
      if (!version || *version != *e.pairer_session_version) fail("pair:expired");
    }
    // The default id, used unless a phone's register is found below. A device id "phone-7" gives
    // "register-phone-7", which begins with kPhoneRegisterPrefix and can therefore be recognised
    // and reused at a later pairing.
    std::string register_id = "register-" + e.device.id;
    std::optional<std::string> machine;
    // Trimming serves just to detect a blank id; the text is kept and compared as it was given,
    // surrounding spaces included.
    if (e.machine_id && !trim_unicode_white_space(*e.machine_id).empty()) machine = e.machine_id;
    std::optional<std::string> bound;
    if (machine) {
      bound = c.optional(c.render("SELECT id FROM registers WHERE machine_id = {p1}"), {*machine},
                         [](const db::Row& r) { return r.text(0); });
    }
    // Pairing the same machine again keeps its register: the id is reused and no insert runs, so
    // the register's stored name stays and e.register_name is not applied.
    if (bound && bound->starts_with(kPhoneRegisterPrefix)) {
      register_id = *bound;
    } else {
      if (bound) machine.reset();  // a PC's (or another till's) register keeps its machine id
      // Both forms skip a conflicting row and report 0 changed rows instead of failing, which is
      // what lets the next step retry without the machine id. When machine is already empty there
      // is no retry, as it would repeat the same insert.
      const auto insert = c.pick("INSERT OR IGNORE INTO registers (id, name, machine_id) VALUES (?1, ?2, ?3)",
                                 "INSERT INTO registers (id, name, machine_id) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING");
      // A machine id bound meanwhile by another PC of the shop leaves the
      // phone's register without one rather than the phone without a register.
      if (c.execute(insert, {register_id, e.register_name, machine}) == 0 && machine)
        c.execute(insert, {register_id, e.register_name, std::nullopt});
    }
    // Written after the register is settled, since the row stores its id. The chosen register_id
    // is used here, not the one in e.device.
    c.execute(c.render("INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, register_id) "
                       "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7})"),
              {e.device.id, e.device.name, e.token_digest, e.device.user_id, e.device.user_name, e.device.linked_at,
               register_id});
    if (e.replaces_digest) {
      // The new row already exists at this point, so a replaced digest equal to the new one would
      // find the phone just stored; comparing ids keeps it from being withdrawn. The old phone is
      // stamped with the new one's linked_at as its removal time and the new one's name as its
      // remover.
      if (auto old = lookup_in(c, *e.replaces_digest); old && !old->removed_at && old->id != e.device.id)
        mark_removed_in(c, old->id, e.device.linked_at, e.device.name);
    }
    return register_id;
  });
}

}  // namespace kr::phone
