#include "app/legacy/recovery_cli.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/entry/single_instance.h"
#include "app/legacy/legacy_data_dir.h"
#include "app/legacy/whole_file_copy.h"
#include "app/shop/link_file.h"
#include "app/startup/data_folder.h"
#include "db/backup/backup_create.h"
#include "db/config/atomic_file.h"
#include "db/config/config_file.h"
#include "db/config/resolve.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/users/seed_users.h"
#include "db/util/clock.h"
#include "db/util/ids.h"

namespace kr::app::legacy {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChooseTheFolder =
    "Choose the original legacy-com.brackenfold.pos folder containing pos.sqlite, sales.json, settings-store.json, "
    "sessions.json, shifts.json and cash-movements.json. Selecting only the SQLite file or the top-level collection "
    "of backups is not enough.";
constexpr const char* kStandardLocalOnly =
    "This full-folder recovery is for the standard local database only. A custom or PostgreSQL database needs its "
    "own backup/restore procedure.";

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }
[[noreturn]] void fail_os(int err) { fail(os_text(err)); }
[[noreturn]] void fail_os(const std::error_code& ec) { fail(ec.message()); }

bool exists_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_link(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) fail_os(errno);
  return S_ISLNK(st.st_mode);
}

int rename_without_replacing(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// The data folder's single-instance lock, held for the whole recovery.
class InstanceLock {
 public:
  explicit InstanceLock(const fs::path& active) {
    // A data folder that does not exist has no window running on it; one
    // that appears meanwhile is locked before the swap (run, below).
    if (!exists_following_links(active)) return;
    fd_ = ::open(entry::instance_paths(active).lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail("Could not check whether Kavrelo is closed");
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int err = errno;
    if (err == EWOULDBLOCK) fail("Close every Kavrelo window before recovering the backup");
    fail("Could not check whether Kavrelo is closed");
  }
  ~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  int fd_ = -1;
};

std::string run_token() {
  const std::time_t t = std::chrono::system_clock::to_time_t(kr::now());
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return std::string(stamp) + "-" + unique_id_suffix();
}

// A file of this PC's own that the recovered folder keeps: a regular file of
// the active folder replaces the backup's copy.
void keep_this_pcs_file(const fs::path& active, const fs::path& staging, const char* name) {
  const fs::path own = active / name;
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::error_code ec;
  fs::remove(staging / name, ec);
  if (ec) fail_os(ec);
  copy_whole_file(own, staging / name);
}

std::string summary_line(const LegacyRecoverySummary& s) {
  std::string out = fmt::format(
      "Full backup verified: {} sales, {} products, {} original users, {} cash movements, {} sessions, {} treasury "
      "days.\r\n",
      s.sales, s.products, s.users, s.cashMovements, s.sessions, s.shifts);
  if (s.previousDataDirectory) out += "Previous data preserved at: " + s.previousDataDirectory->string();
  return out;
}

enum class Mode { Recover, Inspect };

LegacyRecoverySummary run(Mode mode, const fs::path& argument, const RecoveryHooks& hooks) {
  const auto located = data_folder_location();
  // 3. No window may run on the folder a recovery replaces.
  std::optional<InstanceLock> lock;
  if (mode == Mode::Recover && located) lock.emplace(*located);
  // 4. The local data root and the active data folder.
  if (!located) fail("Cannot locate this user's app-data directory");

  // 5.-6. The saved folder, or the one it holds.
  std::error_code ec;
  fs::path backup = fs::canonical(argument, ec);
  if (ec) fail("The backup folder does not exist");
  if (!is_full_legacy_folder(backup)) {
    const fs::path child = backup / (std::string("legacy-") + kLegacyFolderName);
    if (!is_full_legacy_folder(child)) fail(kChooseTheFolder);
    backup = fs::canonical(child, ec);
    if (ec) fail_os(ec);
  }

  // 7.-9. The active data folder, by its canonical parent.
  if (!located->has_parent_path() || located->parent_path() == *located) fail("Invalid app-data directory");
  const fs::path parent = located->parent_path();
  fs::create_directories(parent, ec);
  if (ec) fail_os(ec);
  const fs::path root = fs::canonical(parent, ec);
  if (ec) fail_os(ec);
  if (!located->has_filename()) fail("Invalid target");
  const fs::path active = root / located->filename();
  if (exists_following_links(active) && is_link(active))
    fail("The active data directory is a link; automatic recovery was refused");
  if (db::backup::path_within(active, backup) || db::backup::path_within(backup, active))
    fail("Choose a saved backup outside the active data directory");

  // 10.-11. Only the standard local database: neither this installation
  // nor the saved one may name another. Both files are only read.
  if (db::database_url_in_environment()) fail(kStandardLocalOnly);
  const auto own_driver = db::read_database_config_driver(active / db::kDatabaseConfigFileName);
  const auto saved_driver = db::read_database_config_driver(backup / db::kDatabaseConfigFileName);
  if ((own_driver && *own_driver != "sqlite") || (saved_driver && *saved_driver != "sqlite")) fail(kStandardLocalOnly);
  // A PC of a shop works on the shop's PostgreSQL database, not on its file:
  // a host keeps the shop's server folder and link here, a member its link,
  // and swapping the folder would take the shop's database from its tills.
  // A link that cannot be read belongs to a shop all the same.
  {
    struct stat st {};
    if (::lstat((active / shop::kShopLinkFileName).c_str(), &st) == 0) fail(kStandardLocalOnly);
  }

  // 12.-13. The verification on this run's own copy.
  const std::string token = run_token();
  const fs::path staging = root / ("KR-recovery-staging-" + token);
  const std::string seed = users::seed_users_text(active);
  // A recovery refused before the swap leaves nothing of its run behind:
  // the staging folder holds only this run's copy, never the shop's data.
  struct StagingRemoved {
    const fs::path& folder;
    bool kept = false;
    ~StagingRemoved() {
      if (kept) return;
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } staging_guard{staging};
  LegacyRecoverySummary summary = legacy_full_recovery(backup, staging, seed);

  if (mode == Mode::Inspect) {
    fs::remove_all(staging, ec);
    if (ec) fail_os(ec);
    return summary;
  }

  if (hooks.after_verification) hooks.after_verification();
  // A data folder that a window made while the copy was checked is that
  // window's: it is moved aside only under its lock, as one there at the
  // start would have been.
  if (lock && !lock->held() && exists_following_links(active)) lock.emplace(active);

  // 15. This PC stays itself: its identity and its seed list.
  keep_this_pcs_file(active, staging, "machine-id.txt");
  keep_this_pcs_file(active, staging, users::kSeedUsersFileName.data());

  // 16.-18. Where the replaced data goes.
  const fs::path kept = root / kRecoveryBackupsFolder;
  fs::create_directories(kept, ec);
  if (ec) fail_os(ec);
  if (is_link(kept)) fail("The recovery backup directory is a link; recovery was refused");
  ::chmod(kept.c_str(), 0700);
  const fs::path previous = kept / ("before-full-recovery-" + token);
  if (exists_following_links(active)) summary.previousDataDirectory = previous;

  // 19.-21. The report, then the swap.
  db::write_file_atomically(staging / kRecoveryReportName, write_legacy_recovery_summary(summary), 0600);
  // From here a failure keeps the verified copy for a look.
  staging_guard.kept = true;
  activate_recovered_data(staging, active, previous, hooks);
  return summary;
}

}  // namespace

bool is_full_legacy_folder(const fs::path& folder) {
  for (std::size_t i = 0; i < kRequiredBackupFiles; ++i) {
    std::error_code ec;
    if (!fs::is_regular_file(folder / kBackupFiles[i], ec)) return false;
  }
  return true;
}

std::string write_legacy_recovery_summary(const LegacyRecoverySummary& s) {
  nlohmann::ordered_json j;
  j["sales"] = s.sales;
  j["products"] = s.products;
  j["users"] = s.users;
  j["cashMovements"] = s.cashMovements;
  j["sessions"] = s.sessions;
  j["shifts"] = s.shifts;
  if (s.previousDataDirectory) {
    const std::string path = s.previousDataDirectory->string();
    if (!db::is_valid_utf8(path)) fail("path contains invalid UTF-8 characters");
    j["previousDataDirectory"] = path;
  } else {
    j["previousDataDirectory"] = nullptr;
  }
  return j.dump(2);
}

void activate_recovered_data(const fs::path& staging, const fs::path& active, const fs::path& previous,
                             const RecoveryHooks& hooks) {
  const std::function<int(const fs::path&, const fs::path&)> rename =
      hooks.rename_folder ? hooks.rename_folder : rename_without_replacing;
  if (!exists_following_links(active)) {
    if (const int err = rename(staging, active))
      fail("Recovery could not activate. The previous data was kept: " + os_text(err));
    return;
  }
  if (const int err = rename(active, previous))
    fail("Cannot preserve the current data. Close Kavrelo and try again: " + os_text(err));
  const int err = rename(staging, active);
  if (err == 0) return;
  if (const int back = rename(previous, active))
    fail("Recovery could not activate (" + os_text(err) + "); rollback failed (" + os_text(back) +
         "). Your previous data is preserved at " + previous.string());
  fail("Recovery could not activate. The previous data was kept: " + os_text(err));
}

std::optional<int> legacy_recovery_cli(const std::vector<std::string>& args, const RecoveryHooks& hooks) {
  if (args.empty() || !db::is_valid_utf8(args[0])) return std::nullopt;
  Mode mode;
  if (args[0] == kRecoverFlag) mode = Mode::Recover;
  else if (args[0] == kInspectFlag) mode = Mode::Inspect;
  else return std::nullopt;

  std::string message;
  int code = 0;
  try {
    if (args.size() != 2) fail("Select a full legacy backup folder");
    message = summary_line(run(mode, args[1], hooks));
  } catch (const Error& e) {
    message = std::string("Recovery stopped: ") + e.what();
    code = 1;
  } catch (const std::exception& e) {
    message = std::string("Recovery stopped: ") + e.what();
    code = 1;
  }
  std::fputs((message + "\n").c_str(), stdout);
  std::fflush(stdout);
  return code;
}

}  // namespace kr::app::legacy
