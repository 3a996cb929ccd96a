/*
 * Converts the backup policy and the last run's status to JSON text and back, and stores each
 * under its own settings key. Reading goes through one path: parse_unique rejects bad syntax and
 * repeated keys, fields_of lines the values up by position, and typed readers check each one
 * before it enters the struct. Any mismatch throws, so a caller gets a whole struct or an error.
 * The load functions answer defaults when no row exists, but let the error for an unreadable row
 * through.
 */
#include "db/backup/backup_policy.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "db/backup/recovery_code.h"
#include "db/open/time_text.h"
#include "db/settings/app_settings.h"
#include "db/util/json_text.h"

namespace kr::db::backup {
namespace {

using ojson = nlohmann::ordered_json;

// An empty optional is written as null rather than left out, so the status text carries all its
// keys.
template <class T>
nlohmann::json opt(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Keys seen twice make the value unreadable; the library keeps the last, so
// the raw text is scanned by a callback parse.
nlohmann::json parse_unique(std::string_view text) {
  // One set of names per open object, so a key is compared only with its siblings: {"a":1,"a":2}
  // is a duplicate, {"a":{"a":1}} is not.
  std::vector<std::set<std::string>> seen;
  bool dup = false;
  auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) seen.emplace_back();
    if (ev == E::object_end) seen.pop_back();
    if (ev == E::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) dup = true;
    (void)depth;
    // Returning true keeps the parsed value; false would drop it from the result.
    return true;
  };
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text.begin(), text.end(), cb);
  } catch (const nlohmann::json::exception& e) {
    fail(json_error_text(e, text));
  }
  // Checked after the parse, so a syntax error is reported ahead of a repeated key.
  if (dup) fail("duplicate field");
  return j;
}

std::uint64_t read_u64(const nlohmann::json& v, const char* key) {
  // 24 passes, while -1 and 24.0 are refused: a number written with a fraction parses as floating
  // point, not as an integer.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    fail(std::string("invalid value for `") + key + "`: expected a non-negative integer");
  return v.get<std::uint64_t>();
}
bool read_bool(const nlohmann::json& v, const char* key) {
  if (!v.is_boolean()) fail(std::string("invalid type for `") + key + "`: expected a boolean");
  return v.get<bool>();
}
std::optional<std::string> read_opt_text(const nlohmann::json& v, const char* key) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(std::string("invalid type for `") + key + "`: expected a string");
  return v.get<std::string>();
}

// The order of both key lists is a contract: the parsers index fields by it, and the array form
// stores values in it. Moving a name changes what f[n] means.
constexpr const char* kPolicyKeys[] = {"enabled", "directory", "intervalHours", "retentionCount"};
constexpr const char* kStatusKeys[] = {"running", "lastAttemptAt", "lastSuccessAt", "lastPath", "sha256",
                                       "encrypted", "restoreDrillPassed", "rpoSeconds", "rtoSeconds", "error"};

// The value of each known key, by position, from the object or array form.
template <std::size_t N>
std::array<std::optional<nlohmann::json>, N> fields_of(const nlohmann::json& j, const char* const (&keys)[N],
                                                       const char* what) {
  // An empty slot means the key was absent; a JSON null fills its slot and is left to the typed
  // reader.
  std::array<std::optional<nlohmann::json>, N> out;
  if (j.is_array()) {
    // A shorter array is accepted here, and its missing tail reads as absent fields.
    if (j.size() > N) fail(std::string("invalid length ") + std::to_string(j.size()) + ", expected " + what);
    for (std::size_t i = 0; i < j.size(); ++i) out[i] = j[i];
  } else if (j.is_object()) {
    // Looks up the known names only, so an unknown key in an object is ignored.
    for (std::size_t i = 0; i < N; ++i)
      if (auto it = j.find(keys[i]); it != j.end()) out[i] = *it;
  } else {
    fail(std::string("invalid type, expected ") + what);
  }
  return out;
}

}  // namespace

std::string backup_policy_json(const BackupPolicy& p) {
  ojson j;
  j["enabled"] = p.enabled;
  j["directory"] = p.directory;
  j["intervalHours"] = p.intervalHours;
  j["retentionCount"] = p.retentionCount;
  return j.dump();
}

std::string backup_status_json(const BackupStatus& s) {
  ojson j;
  j["running"] = s.running;
  j["lastAttemptAt"] = opt(s.lastAttemptAt);
  j["lastSuccessAt"] = opt(s.lastSuccessAt);
  j["lastPath"] = opt(s.lastPath);
  j["sha256"] = opt(s.sha256);
  j["encrypted"] = s.encrypted;
  j["restoreDrillPassed"] = s.restoreDrillPassed;
  j["rpoSeconds"] = opt(s.rpoSeconds);
  // JSON has no infinity or NaN, so such a duration becomes null and reads back as no value.
  j["rtoSeconds"] = s.rtoSeconds && std::isfinite(*s.rtoSeconds) ? nlohmann::json(*s.rtoSeconds) : nlohmann::json(nullptr);
  j["error"] = opt(s.error);
  return j.dump();
}

BackupPolicy parse_backup_policy(std::string_view json) {
  // Absent fields keep the struct's defaults: [true,"/b"] gives an interval of 24 and a retention
  // of 14. A null is not absent, and is refused for all four fields.
  auto f = fields_of(parse_unique(json), kPolicyKeys, "struct BackupPolicy");
  BackupPolicy p;
  if (f[0]) p.enabled = read_bool(*f[0], "enabled");
  if (f[1]) {
    if (!f[1]->is_string()) fail("invalid type for `directory`: expected a string");
    p.directory = f[1]->get<std::string>();
  }
  if (f[2]) p.intervalHours = read_u64(*f[2], "intervalHours");
  if (f[3]) p.retentionCount = read_u64(*f[3], "retentionCount");
  return p;
}

BackupStatus parse_backup_status(std::string_view json) {
  auto j = parse_unique(json);
  auto f = fields_of(j, kStatusKeys, "struct BackupStatus");
  // fields_of has already refused more than ten elements, so this catches the shorter arrays. The
  // object form may still omit its optional keys.
  if (j.is_array() && j.size() != 10) fail("invalid length " + std::to_string(j.size()) + ", expected struct BackupStatus with 10 elements");
  // Positions of running, encrypted and restoreDrillPassed, the fields that cannot be null.
  for (int required : {0, 5, 6})
    if (!f[required]) fail(std::string("missing field `") + kStatusKeys[required] + "`");
  BackupStatus s;
  s.running = read_bool(*f[0], "running");
  if (f[1]) s.lastAttemptAt = read_opt_text(*f[1], "lastAttemptAt");
  if (f[2]) s.lastSuccessAt = read_opt_text(*f[2], "lastSuccessAt");
  if (f[3]) s.lastPath = read_opt_text(*f[3], "lastPath");
  if (f[4]) s.sha256 = read_opt_text(*f[4], "sha256");
  s.encrypted = read_bool(*f[5], "encrypted");
  s.restoreDrillPassed = read_bool(*f[6], "restoreDrillPassed");
  if (f[7] && !f[7]->is_null()) {
    // Negative values are accepted; an unsigned one above INT64_MAX is refused, since the
    // conversion would turn it negative.
    if (!f[7]->is_number_integer() || (f[7]->is_number_unsigned() && f[7]->get<std::uint64_t>() > INT64_MAX))
      fail("invalid value for `rpoSeconds`: expected i64");
    s.rpoSeconds = f[7]->get<std::int64_t>();
  }
  if (f[8] && !f[8]->is_null()) {
    if (!f[8]->is_number()) fail("invalid type for `rtoSeconds`: expected f64");
    s.rtoSeconds = f[8]->get<double>();
  }
  if (f[9]) s.error = read_opt_text(*f[9], "error");
  return s;
}

BackupPolicy load_backup_policy(DbState& db) {
  auto v = app_setting_read(db, kPolicyKey);
  return v ? parse_backup_policy(*v) : BackupPolicy{};
}

BackupStatus load_backup_status(DbState& db) {
  // Without a row the status has no lastSuccessAt, which backup_is_due takes as due once the
  // policy is enabled.
  auto v = app_setting_read(db, kStatusKey);
  return v ? parse_backup_status(*v) : BackupStatus{};
}

void save_backup_status(DbState& db, const BackupStatus& s) {
  settings_put(db, kStatusKey, backup_status_json(s), rfc3339_auto_now());
}

void save_backup_policy(DbState& db, const BackupPolicy& p) {
  settings_put(db, kPolicyKey, backup_policy_json(p), rfc3339_auto_now());
}

}  // namespace kr::db::backup
