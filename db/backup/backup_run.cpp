#include "db/backup/backup_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "db/backup/backup_archive.h"
#include "db/backup/backup_create.h"
#include "db/backup/recovery_code.h"
#include "db/expenses/notifications.h"
#include "db/util/bounds.h"
#include "db/open/time_text.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

std::mutex& run_lock() {
  static std::mutex m;
  return m;
}

std::string trim(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

BackupStatus stored_status_or_empty(DbState& db) {
  try {
    return load_backup_status(db);
  } catch (const Error&) {
    return {};
  }
}

void save_quietly(DbState& db, const BackupStatus& s) {
  try {
    save_backup_status(db, s);
  } catch (const Error&) {
  }
}

// The first `chars` characters of a UTF-8 text.
std::string utf8_prefix(const std::string& text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == chars) return text.substr(0, i);
  }
  return text;
}

void notify_failure(DbState& db, const std::string& message) {
  expenses::AppNotification n;
  n.id = "backup-failed-" + unique_id_suffix();
  n.title = "Sauvegarde automatique echouee";
  // A notice holds at most 500 characters: a long error keeps its start.
  n.message = utf8_prefix(message, kMaxNameChars);
  n.level = "error";
  n.created_at = rfc3339_auto_now();
  n.created_by_name = "Systeme";
  n.source_kind = "backup";
  try {
    expenses::insert_app_notification(db, n);
  } catch (const Error&) {
  }
}

// The shop-wide lock of PostgreSQL, so that two tills never dump at once.
class ShopLock {
 public:
  explicit ShopLock(DbState& db) : db_(db) {
    if (db_.dialect() != Dialect::Postgres) {
      held_ = true;
      return;
    }
    held_ = db_.run([](Connection& c) {
      return c.one("SELECT pg_try_advisory_lock($1)", {kBackupAdvisoryLock}, [](const Row& r) { return r.boolean(0); });
    });
    pg_ = held_;
  }
  ~ShopLock() {
    if (!pg_) return;
    try {
      db_.run([](Connection& c) {
        c.one("SELECT pg_advisory_unlock($1)", {kBackupAdvisoryLock}, [](const Row& r) { return r.boolean(0); });
      });
    } catch (const Error&) {
    }
  }
  bool held() const { return held_; }

 private:
  DbState& db_;
  bool held_ = false;
  bool pg_ = false;
};

// Milliseconds since 1970 of an RFC 3339 time with any offset.
std::optional<std::int64_t> rfc3339_millis(const std::string& t) {
  int Y, M, D, h, m, s, n = 0;
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &n) != 6 || n != 19)
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t ms = 0;
  if (i < t.size() && t[i] == '.') {
    std::size_t digits = 0;
    for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits)
      if (digits < 3) ms = ms * 10 + (t[i] - '0');
    if (digits == 0) return std::nullopt;
    for (; digits < 3; ++digits) ms *= 10;
  }
  std::int64_t offset = 0;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(t.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset = (t[i] == '-' ? -1 : 1) * (oh * 60 + om);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size() || M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || s > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return (static_cast<std::int64_t>(timegm(&tm)) - offset * 60) * 1000 + ms;
}

}  // namespace

void prune_backup_folder(const fs::path& folder, std::uint64_t keep, const fs::path& made) {
  keep = std::max<std::uint64_t>(keep, 1);
  std::error_code ec;
  std::vector<fs::path> archives;
  fs::directory_iterator it(folder, ec);
  if (ec) fail(ec.message() + ": " + folder.string());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.starts_with("KR-auto-")) continue;
    if (name.ends_with(".krbk")) archives.push_back(it->path());
    // A partial archive is what an interrupted or refused run left: it never
    // passed its drill, so it is not a backup.
    if (name.ends_with(".krbk.tmp")) fs::remove(it->path(), ec);
  }
  std::sort(archives.begin(), archives.end());
  // The archive just made is kept whatever its name: after the clock went
  // back, or beside archives of later names, it is not the last by name,
  // and the run would report a backup it had just deleted.
  if (!made.empty()) {
    const auto at = std::find_if(archives.begin(), archives.end(), [&](const fs::path& p) {
      return p.filename() == made.filename();
    });
    if (at != archives.end()) {
      const fs::path kept = *at;
      archives.erase(at);
      archives.push_back(kept);
    }
  }
  if (archives.size() <= keep) return;
  for (std::size_t i = 0; i < archives.size() - keep; ++i) {
    fs::remove(archives[i], ec);
    if (ec) fail(ec.message() + ": " + archives[i].string());
  }
}

BackupStatus backup_run(DbState& db, const BackupPolicy& policy, const BackupRunOptions& options) {
  const std::string attempt_at = rfc3339_auto_now();
  std::unique_lock lock(run_lock(), std::try_to_lock);
  auto busy = [&] {
    BackupStatus s = stored_status_or_empty(db);
    s.running = true;
    s.lastAttemptAt = attempt_at;
    s.error = std::string(kBackupBusy);
    return s;
  };
  if (!lock.owns_lock()) return busy();
  std::optional<ShopLock> shop;
  try {
    shop.emplace(db);
  } catch (const Error& e) {
    BackupStatus s = stored_status_or_empty(db);
    s.lastAttemptAt = attempt_at;
    s.error = e.text();
    return s;
  }
  if (!shop->held()) return busy();

  BackupStatus before = stored_status_or_empty(db);
  BackupStatus running = before;
  running.running = true;
  running.lastAttemptAt = attempt_at;
  save_quietly(db, running);

  const auto started = kr::now();
  const std::string started_at = rfc3339_auto_now();
  const fs::path folder = trim(policy.directory);
  BackupStatus final_status = before;
  final_status.running = false;
  try {
    // A policy stored before such a folder was refused still names it: an
    // opening of an archive there would take every automatic archive with it.
    for (const fs::path& work : options.other_work_dirs) refuse_folder_inside(work, folder);
    // A relative folder lands wherever the program was started from, another
    // one at each start, and its archives there are pruned by that place.
    if (!folder.is_absolute()) fail(std::string(kBackupFolderNotFull));
    auto created = create_backup_archive(db, backup_environment_value(), folder, started, options.work_dir);
    prune_backup_folder(folder, policy.retentionCount, created.path);
    final_status.lastAttemptAt = started_at;
    final_status.lastSuccessAt = rfc3339_auto_now();
    final_status.lastPath = created.path.string();
    final_status.sha256 = created.sha256;
    final_status.encrypted = true;
    final_status.restoreDrillPassed = true;
    final_status.rpoSeconds = 0;
    final_status.rtoSeconds = created.rto_seconds;
    final_status.error.reset();
  } catch (const Error& e) {
    final_status.lastAttemptAt = attempt_at;
    final_status.error = e.text();
  }
  try {
    save_backup_status(db, final_status);
  } catch (const Error& e) {
    // A run whose outcome could not be recorded would read as still running:
    // it answers as a failure, and the next run records again.
    if (!final_status.error) final_status.error = "Le resultat de la sauvegarde n'a pas pu etre enregistre: " + e.text();
  }
  if (final_status.error && options.notify_failure) notify_failure(db, *final_status.error);
  return final_status;
}

bool backup_is_due(const BackupPolicy& policy, const std::optional<BackupStatus>& status,
                   std::chrono::system_clock::time_point now) {
  if (!policy.enabled) return false;
  if (!status || !status->lastSuccessAt) return true;
  auto last = rfc3339_millis(*status->lastSuccessAt);
  if (!last) return true;
  const std::int64_t last_ms = *last;
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::int64_t hours = (now_ms - last_ms) / 1000 / 3600;
  return hours >= static_cast<std::int64_t>(std::min<std::uint64_t>(policy.intervalHours, INT64_MAX));
}

void backup_scheduler_tick(DbState& db, const fs::path& work_dir, BackupRetryState& retry,
                           std::chrono::steady_clock::time_point now_steady,
                           const std::vector<fs::path>& other_work_dirs) {
  BackupPolicy policy;
  try {
    policy = load_backup_policy(db);
  } catch (const Error&) {
    return;
  }
  std::optional<BackupStatus> status;
  try {
    status = load_backup_status(db);
  } catch (const Error&) {
  }
  if (!backup_is_due(policy, status, kr::now())) return;
  if (retry.failures > 0 && now_steady < retry.next_attempt) return;
  BackupStatus out = backup_run(db, policy, {work_dir, !retry.notified, other_work_dirs});
  if (!out.error) {
    retry = {};
    return;
  }
  if (*out.error == kBackupBusy) return;
  retry.notified = true;
  retry.failures = std::min(retry.failures + 1, 30);
  // 2, 4, 8... minutes, never longer than the interval itself.
  const auto cap = std::chrono::hours(std::max<std::uint64_t>(policy.intervalHours, 1));
  auto wait = std::chrono::minutes(std::int64_t{1} << std::min(retry.failures, 20));
  retry.next_attempt = now_steady + std::min<std::chrono::steady_clock::duration>(wait, cap);
}

}  // namespace kr::db::backup
