#pragma once
// The reads and the one write that the LAN server's device check makes on
// the linked phones (tables phone_devices and phone_device_people). A phone
// is found by the SHA-256 digest of its token; the token itself is never
// stored. Each operation runs one statement under the database lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::phone {

struct PhoneDevice {
  std::string id;
  std::string name;
  std::string user_id;
  std::string user_name;
  std::string linked_at;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> removed_at;
  std::optional<std::string> register_id;
};

// Lower-case hexadecimal SHA-256 of the whole token text.
std::string token_digest(std::string_view token);

// The device with that digest, removed ones included; none when no row.
std::optional<PhoneDevice> phone_device_lookup(db::DbState& db, std::string_view digest);

// When that person last signed in on that phone; none when never.
std::optional<std::string> phone_person_signed_in_at(db::DbState& db, std::string_view device_id,
                                                     std::string_view user_id);
// Whether that person has signed in on that phone.
inline bool phone_person_linked(db::DbState& db, std::string_view device_id, std::string_view user_id) {
  return phone_person_signed_in_at(db, device_id, user_id).has_value();
}

struct PhoneIdentity {
  std::string id;
  std::string name;
  std::string role;
  nlohmann::json permissions;  // null when none
};

// The candidate "open-mode" stands for the open-mode identity, given only
// while the sign-in mode is "open"; any other candidate is the active account
// with that id. None otherwise. Writes nothing.
inline constexpr std::string_view kOpenModeCandidate = "open-mode";
std::optional<PhoneIdentity> phone_device_user(db::DbState& db, std::string_view candidate);

// Sets last_seen_at of a linked (not removed) device.
void phone_device_touch(db::DbState& db, std::string_view device_id, std::string_view time);

// The active phones, newest pairing first (equal times by id).
std::vector<PhoneDevice> phone_devices_active(db::DbState& db);

// {"id","name","userId","userName","linkedAt","lastSeenAt","removedAt","registerId"}.
nlohmann::ordered_json phone_device_json(const PhoneDevice& d);

// The token digest of an active device; none when unknown or removed.
std::optional<std::string> phone_device_token_digest(db::DbState& db, std::string_view device_id);

// Withdraws an active device; false when unknown or already removed (the
// first removal's time and remover stay).
// The register a linked (not removed) phone writes on; nothing when it has
// none.
std::optional<std::string> phone_device_register(db::DbState& db, std::string_view device_id);

bool phone_device_mark_removed(db::DbState& db, std::string_view device_id, std::string_view at,
                               std::string_view by);

// Records (or refreshes) a person's sign-in on a phone.
void phone_device_person_signed_in(db::DbState& db, std::string_view device_id, std::string_view user_id,
                                   std::string_view at);
// The same, for a person whose code was checked against the account as it
// stood at `session_version`: false, and nothing written, when the account's
// sessions ended since (a new code, role or set of rights).
bool phone_device_person_signed_in_at_version(db::DbState& db, std::string_view device_id, std::string_view user_id,
                                              std::string_view at, std::int64_t session_version);

// The prefix of the registers that pairing makes for phones.
inline constexpr std::string_view kPhoneRegisterPrefix = "register-phone-";

struct PhoneEnrolment {
  PhoneDevice device;  // register_id is chosen here
  std::string token_digest;
  std::string register_name;
  std::optional<std::string> machine_id;
  // The digest of the phone's earlier token, withdrawn in its place.
  std::optional<std::string> replaces_digest;
  // When set, the pairer's session version as it stood when the code was
  // opened: the enrolment fails with "pair:expired", writing nothing, when
  // the account's sessions ended since.
  std::optional<std::int64_t> pairer_session_version;
};

// Stores a newly paired phone in one transaction: its register, its row and
// the withdrawal of the device it replaces; a failure writes nothing. A
// register already bound to the machine id is reused only when pairing made
// it for a phone: a phone names its machine id itself, and must not take a
// PC's till that way. Otherwise the phone gets its own register, under that
// machine id when it is free, else (blank, or bound to another register)
// under none. Returns the register id.
std::string phone_device_enrol(db::DbState& db, const PhoneEnrolment& e);

}  // namespace kr::phone
