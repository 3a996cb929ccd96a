/*
 * Reads, creates and rewrites the one settings row that holds the backup recovery code, a JSON
 * string that is sealed on SQLite and plain on PostgreSQL. Reading goes through code_of_value,
 * which also reports whether the text was plain, and callers use that flag to bring the row to the
 * form its dialect wants. A new code is written only over the value read before, or where no row
 * exists, and the row is then read again. The code handed back is therefore the stored one, not
 * necessarily the one drawn here.
 */
#include "db/backup/recovery_code.h"

#include "db/backup/backup_archive.h"
#include "db/secrets/protected_secret.h"
#include "db/settings/app_settings.h"
#include "db/open/time_text.h"
#include "db/util/json_text.h"

namespace kr::db::backup {
namespace {

// The value to store for `code` in this dialect.
std::string stored_value_of(DbState& db, const std::string& code) {
  std::string text = db.dialect() == Dialect::Sqlite ? protect_database_secret(code) : code;
  return nlohmann::json(text).dump();
}

// Gives nothing for a value that is not a JSON string or a seal that does not open. `was_plain` is
// set only once the value is known to be a string, so callers start it at false, and it means
// something only when a code comes back.
std::optional<std::string> code_of_value(const std::string& value_json, bool& was_plain) {
  auto j = parse_json_or_discarded(value_json);
  if (!j.is_string()) return std::nullopt;
  std::string text = j.get<std::string>();
  was_plain = !text.starts_with(kProtectedSecretPrefix);
  if (!was_plain) {
    try {
      text = unprotect_database_secret(text);
    } catch (const Error&) {
      // A seal that does not open counts as no code, so the callers that create one replace the
      // value instead of failing.
      return std::nullopt;
    }
  }
  return parse_backup_recovery_code(text);
}

}  // namespace

void unseal_shop_recovery_code(Connection& c) {
  if (c.is_sqlite()) return;
  const auto found = c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {kRecoveryCodeKey},
                                [](const Row& r) { return r.text(0); });
  if (!found) return;
  bool was_plain = false;
  const auto code = code_of_value(*found, was_plain);
  if (!code || was_plain) return;
  // Comparing with the old value guards the write: if another till changed the row after the
  // SELECT, no row matches and its value stays.
  c.execute(c.render("UPDATE app_settings SET value_json = {p1}, updated_at = {p2} WHERE key = {p3} AND value_json = {p4}"),
            {nlohmann::json(*code).dump(), rfc3339_auto_now(), kRecoveryCodeKey, *found});
}

std::optional<std::string> load_backup_recovery_code(DbState& db) {
  auto value = app_setting_read(db, kRecoveryCodeKey);
  if (!value) return std::nullopt;
  bool was_plain = false;
  auto code = code_of_value(*value, was_plain);
  if (code && was_plain && db.dialect() == Dialect::Sqlite)
    settings_put(db, kRecoveryCodeKey, stored_value_of(db, *code), rfc3339_auto_now());
  // A shop whose row still holds a till's sealed code: put right here, where
  // it opens, before another till replaces it.
  if (code && !was_plain && db.dialect() == Dialect::Postgres) db.run([](Connection& c) { unseal_shop_recovery_code(c); });
  return code;
}

std::string ensure_backup_recovery_code(DbState& db) {
  auto found = app_setting_read(db, kRecoveryCodeKey);
  if (found) {
    bool was_plain = false;
    // A readable code goes through the loader so that its stored form is put right too; value_or
    // covers a row that went missing or unreadable between the two reads.
    if (auto code = code_of_value(*found, was_plain)) return load_backup_recovery_code(db).value_or(*code);
  }
  std::string fresh = new_backup_recovery_code();
  std::string value = stored_value_of(db, fresh);
  std::string at = rfc3339_auto_now();
  db.run([&](Connection& c) {
    // If two tills both find no row and A inserts first, B's INSERT does nothing and both then
    // read back A's code. An unreadable row is settled the same way by the comparison in the
    // UPDATE.
    if (found) {
      c.execute(c.render("UPDATE app_settings SET value_json = {p1}, updated_at = {p2} WHERE key = {p3} AND value_json = {p4}"),
                {value, at, kRecoveryCodeKey, *found});
    } else {
      c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ({p1}, {p2}, {p3}) "
                         "ON CONFLICT(key) DO NOTHING"),
                {kRecoveryCodeKey, value, at});
    }
  });
  // Whoever won the write, the stored code is the one every archive uses.
  auto stored = load_backup_recovery_code(db);
  if (!stored) fail("The backup recovery code could not be stored");
  return *stored;
}

SavedBackupPolicy save_backup_policy_with_code(DbState& db, const BackupPolicy& policy) {
  const std::string at = rfc3339_auto_now();
  const std::string policy_value = backup_policy_json(policy);
  // Drawn and sealed before the lock; used only when no readable code is stored.
  const std::string fresh = new_backup_recovery_code();
  const std::string fresh_value = stored_value_of(db, fresh);
  const bool seal_plain = db.dialect() == Dialect::Sqlite;
  return db.transact(TxMode::Immediate, [&](Connection& c) {
    auto read = [&](std::string_view key) {
      return c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {key},
                        [](const Row& r) { return r.text(0); });
    };
    SavedBackupPolicy out;
    const auto found = read(kRecoveryCodeKey);
    bool was_plain = false;
    // A missing row and an unreadable value both leave `code` empty; `found` still tells them
    // apart, and picks UPDATE or INSERT below.
    std::optional<std::string> code = found ? code_of_value(*found, was_plain) : std::nullopt;
    // A disabled policy draws no code: it is saved with whatever is stored, and display_code stays
    // empty when that is nothing.
    if (policy.enabled && !code) {
      // Written only over what was read: another till may have stored the
      // shop's code since and sealed an archive with it. Whichever write
      // won, the stored code is the one shown.
      if (found) {
        c.execute(c.render("UPDATE app_settings SET value_json = {p1}, updated_at = {p2} WHERE key = {p3} AND "
                           "value_json = {p4}"),
                  {fresh_value, at, kRecoveryCodeKey, *found});
      } else {
        c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ({p1}, {p2}, {p3}) "
                           "ON CONFLICT(key) DO NOTHING"),
                  {kRecoveryCodeKey, fresh_value, at});
      }
      // This also refreshes `was_plain` for the value now in the row, which the sealing step below
      // relies on.
      const auto stored = read(kRecoveryCodeKey);
      code = stored ? code_of_value(*stored, was_plain) : std::nullopt;
      if (!code) fail("The backup recovery code could not be stored");
    }
    // Applies with the policy disabled too. A code just drawn on SQLite was stored sealed, so
    // `was_plain` is false and it is not written twice.
    if (code && was_plain && seal_plain) {
      settings_put(c, kRecoveryCodeKey, stored_value_of(db, *code), at);
    }
    settings_put(c, kPolicyKey, policy_value, at);
    if (const auto status = read(kStatusKey)) out.status = parse_backup_status(*status);
    if (code) out.display_code = display_backup_recovery_code(*code);
    return out;
  });
}

// Without `create`, a missing or unreadable code gives nothing; with it, the result is a code or a
// failure.
std::optional<std::string> format_backup_recovery_code(DbState& db, bool create) {
  std::optional<std::string> code = create ? std::optional(ensure_backup_recovery_code(db)) : load_backup_recovery_code(db);
  if (!code) return std::nullopt;
  return display_backup_recovery_code(*code);
}

}  // namespace kr::db::backup
