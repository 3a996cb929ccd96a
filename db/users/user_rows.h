#pragma once
// The database operations on the users table. Each runs one statement; the
// Connection forms run inside a caller's transaction, the DbState forms
// take the database lock for their one statement. None records a domain
// event.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/users/user_records.h"

namespace kr::users {

// The ten columns of `User`, in record order.
inline constexpr std::string_view kUserColumns =
    "id, name, role, badge_code, permissions, active, created_at, updated_at, deactivated_at, photo_data";

User read_user(const db::Row& r);
// NULL, a blank text or text that is not JSON read as null.
nlohmann::json parse_permissions(const std::optional<std::string>& text);
// Compact JSON text, or none for null.
std::optional<std::string> permissions_text(const std::optional<nlohmann::json>& v);

// Every account, ordered by created_at then id.
std::vector<User> list_user_rows(db::Connection& c);
std::vector<User> list_user_rows(db::DbState& db);
// One account by id; none when there is no such row.
std::optional<User> find_user_row(db::DbState& db, std::string_view id);

void update_user(db::Connection& c, std::string_view id, std::string_view name, std::string_view role,
                 const std::optional<nlohmann::json>& permissions, const std::optional<std::string>& photo_data,
                 std::string_view updated_at);
void update_user_passkey(db::Connection& c, std::string_view id, std::string_view hash, std::string_view lookup,
                         std::string_view lookup_key, std::string_view updated_at);
void set_user_badge(db::Connection& c, std::string_view id, const std::optional<std::string>& badge_code,
                    const std::optional<std::string>& badge_lookup, std::string_view updated_at);
// Switching an account off (active false) also ends every one of its
// sessions and phone sign-ins, as end_user_sessions does with none kept.
void set_user_active(db::Connection& c, std::string_view id, bool active, std::string_view time);
// The ending of sessions that goes with switching an account off, for a
// writer that switches it off with its own statement.
void end_sessions_of_switched_off(db::Connection& c, std::string_view id);

void update_user_passkey(db::DbState& db, std::string_view id, std::string_view hash, std::string_view lookup,
                         std::string_view lookup_key, std::string_view updated_at);
void set_user_badge(db::DbState& db, std::string_view id, const std::optional<std::string>& badge_code,
                    const std::optional<std::string>& badge_lookup, std::string_view updated_at);
void set_user_active(db::DbState& db, std::string_view id, bool active, std::string_view time);
// set_user_active(false) at the current time, in one transaction.
void deactivate_user(db::DbState& db, std::string_view id);

// Ends the account's sessions issued before `from_seconds` (Unix time),
// except the one whose session digest is `kept`, and its sign-ins on
// phones, except the one on the phone `kept_phone`.
void end_user_sessions(db::Connection& c, std::string_view id, std::int64_t from_seconds,
                       const std::optional<std::string>& kept,
                       const std::optional<std::string>& kept_phone = std::nullopt);
// Marks the account as still opening with the installation's default code.
void set_passkey_seeded(db::Connection& c, std::string_view id, bool seeded);
// The stored hash and seeded mark of an account; none when there is no row.
std::optional<std::pair<std::string, bool>> passkey_state_of(db::Connection& c, std::string_view id);
std::optional<std::pair<std::string, bool>> passkey_state_of(db::DbState& db, std::string_view id);

enum class LookupColumn { Passkey, Badge };
// The name of another account (not `id`) holding `digest` in the column.
std::optional<std::string> lookup_holder(db::Connection& c, LookupColumn column, std::string_view digest,
                                         std::string_view id);

// A complete new row: the 13 columns of the table.
struct NewUserRow {
  User user;
  std::string passkey_hash;
  std::string passkey_lookup;
  std::optional<std::string> badge_lookup;
  // lookup_key_id of the secret that made passkey_lookup.
  std::optional<std::string> lookup_key;
};
void insert_user_row(db::Connection& c, const NewUserRow& row);

}  // namespace kr::users
