#include "db/legacy/seeded_users_repair.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "db/auth/passkey_hash.h"
#include "db/auth/sign_in.h"
#include "db/cash/work_session_store.h"
#include "db/error.h"
#include "db/legacy/legacy_readers.h"
#include "db/settings/app_settings.h"
#include "db/users/seed_users.h"
#include "db/users/user_accounts.h"
#include "db/users/user_rows.h"
#include "db/users/users_bootstrap.h"
#include "db/util/clock.h"
#include "db/util/json_text.h"

namespace kr::legacy {

namespace {

constexpr std::string_view kMissingKeys = "Original user profiles contain missing or duplicate access keys";

// A stored profile, ready to be written.
struct Restored {
  const users::LegacyUserProfile* profile;
  std::string role;
  std::string hash;
  std::string lookup;
};

// Both rows are exactly the seed list's users, untouched, each still opening
// with its default passkey.
bool still_seeded(db::DbState& db, const std::vector<users::User>& rows,
                  const std::vector<users::LegacyUserProfile>& seed) {
  if (rows.size() != 2) return false;
  for (const auto& p : seed) {
    const users::User* row = nullptr;
    for (const auto& u : rows)
      if (u.id == p.id) row = &u;
    if (!row || row->name != p.name || row->role != p.role || !row->active || !row->permissions.is_null() ||
        row->badge_code || row->photo_data)
      return false;
    const auto found = auth::scan_users_for_passkey(db, p.passkey);
    if (!found || found->user.id != row->id) return false;
  }
  return true;
}

bool kept_by(const std::vector<users::LegacyUserProfile>& profiles, const std::string& id) {
  for (const auto& p : profiles)
    if (p.id == id) return true;
  return false;
}

// Closes the seed user's opening sessions that nothing used: active, no
// sale total, no counted cash, and no sale nor cash movement of theirs.
void close_unused_sessions(db::Connection& c, const users::LegacyUserProfile& seed, std::string_view now) {
  std::set<std::string> dates{std::string(now.substr(0, 10))};
  std::set<std::string> used;
  c.each("SELECT business_date, session_id FROM sales", {}, [&](const db::Row& r) {
    if (auto d = r.opt_text(0)) dates.insert(*d);
    if (auto s = r.opt_text(1)) used.insert(*s);
  });
  c.each("SELECT session_id FROM cash_movements WHERE session_id IS NOT NULL", {},
         [&](const db::Row& r) { used.insert(r.text(0)); });
  const std::string sql = "SELECT " + std::string(cash::kSessionColumns) +
                          c.render(" FROM work_sessions WHERE business_date = {p1} AND status = 'active' "
                                   "AND user_id = {p2} AND user_name = {p3}");
  for (const auto& date : dates) {
    for (auto s : c.list(sql, {date, seed.id, seed.name}, cash::work_session_row)) {
      if (s.salesTotal != 0 || s.actualCash || used.contains(s.id)) continue;
      s.status = "completed";
      s.endTime = std::string(now);
      s.note = std::string(kUnusedSessionNote);
      cash::save_work_session(c, s);
    }
  }
}

}  // namespace

void repair_seeded_users(db::DbState& db, const auth::Bytes& secret, std::string_view now, std::string_view seed_text) {
  if (users::migration_applied(db, kSeededUsersRepairMark)) return;
  const auto rows = users::list_user_rows(db);
  if (rows.size() != 2) return;
  // Without the older data's staff there is nothing to restore: the row is
  // read before the passkey checks, which cost a slow hash each.
  const auto stored_text = db::app_setting_read(db, kUserProfilesKey);
  if (!stored_text) return;
  const auto seed = users::read_user_profiles(seed_text);
  if (!still_seeded(db, rows, seed)) return;
  const auto profiles = users::read_user_profiles(*stored_text);
  if (profiles.empty()) return;
  const nlohmann::json stored_value = parse_json_or_discarded(*stored_text);
  const nlohmann::json seed_value = parse_json_or_discarded(seed_text);
  if (!seed_value.is_discarded() && stored_value == seed_value) return;

  // Every check and every slow hash before the first write.
  std::vector<Restored> restored;
  std::set<std::string> lookups;
  for (const auto& p : profiles) {
    const std::string passkey = auth::trim_text(p.passkey);
    if (passkey.empty()) fail(std::string(kMissingKeys));
    std::string lookup = auth::hmac_sha256(secret, passkey);
    if (!lookups.insert(lookup).second) fail(std::string(kMissingKeys));
    restored.push_back(Restored{&p, "", "", std::move(lookup)});
  }
  for (auto& r : restored) r.role = users::normalize_role(r.profile->role);
  for (auto& r : restored) r.hash = auth::hash_passkey(auth::trim_text(r.profile->passkey));

  // A profile that kept the seed list's own code for its id holds a code
  // printed in every manual: it comes back marked as such, as the first
  // start marks the default accounts.
  std::set<std::pair<std::string, std::string>> public_codes;
  for (const auto& s : seed) public_codes.emplace(s.id, auth::trim_text(s.passkey));
  const auto is_public = [&](const users::LegacyUserProfile& p) {
    return public_codes.contains({p.id, auth::trim_text(p.passkey)});
  };

  const std::string lookup_key = auth::lookup_key_id(secret);
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(kr::now().time_since_epoch()).count();
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    for (const auto& s : seed) {
      if (kept_by(profiles, s.id)) continue;
      users::set_user_active(c, s.id, false, now);
      close_unused_sessions(c, s, now);
    }
    for (const auto& r : restored) {
      const auto& p = *r.profile;
      const bool listed = std::any_of(rows.begin(), rows.end(), [&](const auto& u) { return u.id == p.id; });
      if (listed) {
        users::update_user(c, p.id, p.name, r.role, p.permissions, std::nullopt, now);
        users::update_user_passkey(c, p.id, r.hash, r.lookup, lookup_key, now);
        // Another person may now stand behind this id: every session opened
        // under the seed user ends here, and the default code's mark stays
        // only on a code that is still the public one.
        users::set_passkey_seeded(c, p.id, is_public(p));
        users::end_user_sessions(c, p.id, since + 1, std::nullopt);
        continue;
      }
      users::NewUserRow row;
      row.user.id = p.id;
      row.user.name = p.name;
      row.user.role = r.role;
      row.user.permissions = p.permissions ? *p.permissions : nlohmann::json(nullptr);
      row.user.active = true;
      row.user.created_at = std::string(now);
      row.user.updated_at = std::string(now);
      row.passkey_hash = r.hash;
      row.passkey_lookup = r.lookup;
      row.lookup_key = lookup_key;
      users::insert_user_row(c, row);
      if (is_public(p)) users::set_passkey_seeded(c, p.id, true);
    }
    users::record_migration(c, kSeededUsersRepairMark, now);
  });
}

void legacy_seeded_users_recovery(db::DbState& db, const auth::Bytes& secret, std::string_view now,
                                  std::string_view seed_text) {
  repair_seeded_users(db, secret, now, seed_text);
  users::users_bootstrap(db, secret, now, seed_text);
}

}  // namespace kr::legacy
