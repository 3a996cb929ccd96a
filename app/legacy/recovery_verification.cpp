/*
 * Reads and checks the saved stores first, so a refusal there leaves no staging folder behind;
 * only then is the folder created, filled and its database opened. The import and the users step
 * write to that copy, and the later checks compare it with the lists kept in memory from the
 * start. Order matters: products are counted before the normal open can change the file, and the
 * secret is settled before the users step and the sign-in check, which both depend on it. A failed
 * check leaves by exception, with the staging folder as it stood.
 */
#include "app/legacy/recovery_verification.h"

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/legacy/whole_file_copy.h"
#include "db/auth/passkey_hash.h"
#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/backup/sqlite_copy.h"
#include "db/cash/cash_operations.h"
#include "db/cash/work_session_store.h"
#include "db/config/config_file.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/json/record.h"
#include "db/legacy/legacy_import.h"
#include "db/legacy/legacy_stores.h"
#include "db/legacy/seeded_users_repair.h"
#include "db/open/open_database.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_reads.h"
#include "db/secrets/protected_secret.h"
#include "db/settings/app_settings.h"
#include "db/users/seed_users.h"
#include "db/users/user_rows.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::app::legacy {

namespace fs = std::filesystem;
using kr::legacy::LegacySettings;

namespace {

// Each saved store read whole; the reader's own words are not shown: a
// shop owner is told which file is wrong.
// A store too large to read is told as such (in French, as the import
// tells it), not as an invalid file.
template <class F>
auto saved_store(const fs::path& backup, std::string_view file, F&& read) {
  // Stays outside the try, so that its own message gets through instead of being replaced by the
  // invalid-file text below.
  kr::legacy::require_store_size(backup / file);
  try {
    return read();
  } catch (const Error&) {
    fail("The backup contains an invalid " + std::string(file) + "; recovery was refused");
  }
}

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

void stage_files(const fs::path& backup, const fs::path& staging) {
  // The -wal file travels with the database because SQLite can hold committed rows there that are
  // not yet in the main file.
  for (std::string_view name : kBackupFiles) {
    const fs::path from = backup / name;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) continue;
    // The stat above followed a link to its target; lstat describes the entry itself, which is
    // what reveals the link.
    if (::lstat(from.c_str(), &st) != 0) fail(os_text(errno));
    if (S_ISLNK(st.st_mode)) fail("Backup file " + std::string(name) + " is a link; choose a normal extracted backup");
    try {
      copy_whole_file(from, staging / name);
    } catch (const Error& e) {
      fail("Cannot stage " + std::string(name) + ": " + e.what());
    }
  }
}

// The saved database as it came, before anything brings it up to date.
std::uint64_t saved_product_count(const fs::path& file) {
  try {
    db::backup::sqlite_quick_check(file);
  } catch (const Error& e) {
    // Told apart by the start of the message, so this prefix must match the one the check throws.
    // Errors that begin otherwise keep their own words.
    if (std::string_view(e.what()).starts_with("SQLite verification failed: "))
      fail("The backup SQLite database failed its integrity check");
    throw;
  }
  // A sound SQLite file without a products table fails this query, which is how a database of
  // another kind is recognised.
  try {
    auto c = db::backup::open_sqlite_read_only(file);
    return static_cast<std::uint64_t>(
        c->one("SELECT COUNT(*) FROM products", {}, [](const db::Row& r) { return r.i64(0); }));
  } catch (const Error&) {
    fail("This is not a Kavrelo product database");
  }
}

std::unique_ptr<db::DbState> open_staged_database(const fs::path& staging) {
  // The target is spelled out from the staging path, so the import and the checks work on the
  // copy.
  const db::SqliteTarget target{staging / "pos.sqlite"};
  return std::make_unique<db::DbState>(
      db::ResolvedDbConfig{staging / db::kDatabaseConfigFileName, target, db::DatabaseConfigSource::DefaultSqlite},
      db::open_database(target));
}

template <class F>
auto under_lock(db::DbState& db, F&& fn) {
  if (db.poisoned()) fail("Cannot lock staging database");
  return db.run(std::forward<F>(fn));
}

}  // namespace

void check_unique_identifiers(const std::vector<std::string>& ids, std::string_view kind) {
  std::unordered_set<std::string> seen;
  seen.reserve(ids.size());
  for (const auto& id : ids) {
    // Blankness is tested on the trimmed id, but the set keeps the id as it came: "7" and " 7"
    // pass as two ids, while "7" twice, or a single "  ", is refused.
    if (db::trim_white_space(id).empty() || !seen.insert(id).second)
      fail("The backup has missing or duplicate " + std::string(kind) + " identifiers");
  }
}

auth::Bytes legacy_check_auth_secret(db::DbState& staged) {
  const auto stored = db::app_setting_read(staged, auth::kInstanceSecretKey);
  if (!stored) {
    // The users' digests are keyed by the secret, so a newly made one could not match them; a new
    // secret is acceptable only while there are no users.
    if (!users::list_user_rows(staged).empty()) fail("The backup has SQL users but no authentication secret");
    const std::string hex = auth::new_instance_secret();
    // The sealed text is saved as a JSON string, the form the branch below expects to read back.
    // The caller gets the bytes of the same secret, so digests made during this run agree with the
    // stored value.
    db::settings_put(staged, auth::kInstanceSecretKey, nlohmann::json(db::protect_database_secret(hex)).dump(),
                     now_timestamp_text());
    return auth::decode_hex_secret(hex);
  }
  // Text that is not JSON ends in the same refusal as JSON of another type, since a discarded
  // value is not a string either.
  const nlohmann::json value = parse_json_or_discarded(*stored);
  if (!value.is_string()) fail("Invalid saved authentication secret");
  const std::string& text = value.get_ref<const std::string&>();
  // The prefix alone decides: a sealed value is opened first, and other text must already be plain
  // hexadecimal.
  if (text.starts_with("dpapi-machine:") || text.starts_with("aes256-gcm:"))
    return auth::decode_hex_secret(db::unprotect_database_secret(text));
  return auth::decode_hex_secret(text);
}

LegacyRecoverySummary legacy_full_recovery(const fs::path& backup, const fs::path& staging, std::string_view seed_text) {
  using namespace kr::legacy;
  // 1. The saved stores, whole.
  const auto sales = saved_store(backup, kSalesStore, [&] { return read_legacy_sales(backup); });
  const auto movements = saved_store(backup, kCashMovementsStore, [&] { return read_legacy_cash_movements(backup); });
  const auto sessions = saved_store(backup, kSessionsStore, [&] { return read_legacy_work_sessions(backup); });
  const auto shifts = saved_store(backup, kShiftsStore, [&] { return read_legacy_shifts(backup); });
  const LegacySettings settings = saved_store(backup, kSettingsStore, [&] { return read_legacy_settings(backup); });

  // 2. The original users.
  if (!settings.entries.contains(std::string(kUserProfilesKey)) || !settings.profiles_text)
    fail("Original user profiles are missing from the backup");
  std::vector<users::LegacyUserProfile> profiles;
  try {
    profiles = users::read_user_profiles(*settings.profiles_text);
  } catch (const Error&) {
    fail("Original user profiles are invalid");
  }
  // With an empty list the sign-in loop further down would have nothing to check and would pass.
  if (profiles.empty()) fail("The backup has no original users");

  // 3. Identifiers.
  const auto ids = [](const auto& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(r.id);
    return out;
  };
  // The later checks find recovered rows by id. Two saved records sharing an id would both be
  // matched by one row, and the loss of the other could go unnoticed.
  check_unique_identifiers(ids(sales), "sale");
  check_unique_identifiers(ids(movements), "cash movement");
  check_unique_identifiers(ids(sessions), "session");
  check_unique_identifiers(ids(shifts), "shift");
  check_unique_identifiers(ids(profiles), "user");
  std::vector<std::string> keys;
  // Trimmed in the same way as for the sign-in check below, so "1234" and "1234 " count as one key
  // and are refused. Equal keys give equal digests, and a lookup by digest could not tell their
  // users apart.
  for (const auto& p : profiles) keys.push_back(auth::trim_text(p.passkey));
  check_unique_identifiers(keys, "user access key");

  // 4.-5. The staging folder and the saved files in it.
  if (::mkdir(staging.c_str(), 0700) != 0) fail("Cannot create the recovery staging folder: " + os_text(errno));
  stage_files(backup, staging);

  // 6.-8. The saved database: checked and counted as saved, then opened as
  // this program opens it; its own marks of the one-time steps no longer
  // count, so both run on the recovered data.
  const std::uint64_t products = saved_product_count(staging / "pos.sqlite");
  auto staged = open_staged_database(staging);
  under_lock(*staged, [](db::Connection& c) {
    c.execute("DELETE FROM schema_migrations WHERE id IN ('legacy-json-bootstrap-v4','legacy-seeded-users-recovery-v1')");
  });

  // 9.-11. The same import and users step as a start.
  import_legacy_json_stores(*staged, staging, seed_text);
  const auth::Bytes secret = legacy_check_auth_secret(*staged);
  legacy_seeded_users_recovery(*staged, secret, now_timestamp_text(), seed_text);

  // 12. Every saved sale, as saved.
  const auto recovered_sales = sales::list_sale_rows(*staged);
  {
    // The keys are views into recovered_sales, which must stay unchanged while the map is in use.
    // The search runs from saved to recovered, so further sales already in the database are
    // accepted.
    std::unordered_map<std::string_view, const sales::Sale*> by_id;
    by_id.reserve(recovered_sales.size());
    for (const auto& s : recovered_sales) by_id.emplace(s.id, &s);
    for (const auto& s : sales) {
      const auto it = by_id.find(s.id);
      if (it == by_id.end()) fail("Not all historical sales were recovered");
      const sales::Sale& r = *it->second;
      // The negated form also refuses a NaN difference, which a plain "> 0.01" would let through.
      // A total of 25.00 recovered as 25.005 passes, and 25.02 is refused; timestamps and the
      // items' JSON text must be identical.
      if (!(std::fabs(r.total - s.total) <= 0.01) || r.timestamp != s.timestamp ||
          json::to_json_text(r.items) != json::to_json_text(s.items))
        fail("Recovered sales do not match the original backup");
    }
  }

  // 13. Every original user signs in with the original access key.
  for (const auto& p : profiles) {
    const std::string key = auth::trim_text(p.passkey);
    const auto user = auth::find_user_by_passkey_lookup(*staged, auth::hmac_sha256(secret, key));
    if (!user) fail("An original user access key was not recovered");
    // Finding a row by its digest is not enough: it must be the same, active user under the same
    // name, and the separately stored hash must accept the key too.
    if (user->user.id != p.id || !user->user.active || user->user.name != p.name ||
        !auth::code_matches_hash(key, user->passkey_hash))
      fail("The recovered original users failed the sign-in check");
  }

  // 14.-16. The treasury: movements, sessions, days.
  const auto recovered_movements = cash::cash_movements_read(*staged);
  {
    std::unordered_map<std::string_view, const cash::CashMovement*> by_id;
    by_id.reserve(recovered_movements.size());
    for (const auto& m : recovered_movements) by_id.emplace(m.id, &m);
    for (const auto& m : movements) {
      const auto it = by_id.find(m.id);
      if (it == by_id.end()) fail("Not all treasury movements were recovered");
      if (!(std::fabs(it->second->amount - m.amount) <= 0.01) || it->second->timestamp != m.timestamp)
        fail("Recovered treasury amounts/dates do not match the original backup");
    }
  }
  for (const auto& s : sessions)
    if (!cash::load_work_session(*staged, s.id)) fail("Not all treasury sessions were recovered");
  for (const auto& s : shifts) {
    const bool found = under_lock(*staged, [&](db::Connection& c) {
      // EXISTS yields a row in both cases, so a lost day comes back as false and not as an empty
      // result.
      return c.one("SELECT EXISTS(SELECT 1 FROM shifts WHERE id=?1)", {s.id}, [](const db::Row& r) { return r.boolean(0); });
    });
    if (!found) fail("Not all treasury days were recovered");
  }
  // Closes the staged database before the summary opens the file by its path. Nothing below may
  // use `staged`.
  staged.reset();

  // 17. The catalogue as saved.
  if (static_cast<std::uint64_t>(db::backup::sqlite_file_summary(staging / "pos.sqlite").productCount) != products)
    fail("The recovered product count does not match the original database");

  LegacyRecoverySummary summary;
  // Counts what the database lists, which can exceed the saved store: 40 saved sales plus 5 others
  // already in the database give 45.
  summary.sales = recovered_sales.size();
  summary.products = products;
  summary.users = profiles.size();
  summary.cashMovements = recovered_movements.size();
  summary.sessions = sessions.size();
  summary.shifts = shifts.size();
  return summary;
}

}  // namespace kr::app::legacy
