#pragma once
// The reads and the one write that the LAN server's device check makes on
// the linked phones (tables phone_devices and phone_device_people). A phone
// is found by the SHA-256 digest of its token; the token itself is never
// stored. Each operation runs one statement under the database lock.
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kr::phone
