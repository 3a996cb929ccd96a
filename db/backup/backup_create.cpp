#include "db/backup/backup_create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <future>
#include <fmt/format.h>

#include "db/backup/backup_archive.h"
#include "db/backup/pg_tools.h"
#include "db/backup/recovery_code.h"
#include "db/backup/sqlite_copy.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

void fs_check(const std::error_code& ec, const fs::path& p) {
  if (ec) fail(ec.message() + ": " + p.string());
}

// A rename is durable only once the folder itself is flushed.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes the work files whatever happens to the run.
struct WorkFiles {
  std::vector<fs::path> paths;
  ~WorkFiles() {
    std::error_code ec;
    for (const auto& p : paths)
      for (const char* suffix : {"", "-wal", "-shm", "-journal", ".part"}) fs::remove(fs::path(p.string() + suffix), ec);
  }
};

}  // namespace

std::string backup_file_stamp(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

bool path_within(const fs::path& folder, const fs::path& file) {
  const fs::path f = folder.lexically_normal();
  const fs::path p = file.lexically_normal();
  auto it = p.begin();
  for (const auto& part : f) {
    if (part.empty()) continue;
    if (it == p.end() || *it != part) return false;
    ++it;
  }
  return true;
}

void refuse_folder_inside(const fs::path& work, const fs::path& folder) {
  std::error_code e1, e2;
  const fs::path real_work = fs::weakly_canonical(work, e1);
  const fs::path real_folder = fs::weakly_canonical(folder, e2);
  if (e1 || e2 || real_work.empty()) return;
  if (path_within(real_work, real_folder))
    fail("Le dossier de sauvegarde ne peut pas être un dossier de travail du programme : " + folder.string());
}

void prepare_private_work_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs_check(ec, dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  fs_check(ec, dir);
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

CreatedBackupArchive create_backup_archive(DbState& db, const std::optional<std::string>& environment_key,
                                           const fs::path& folder, std::chrono::system_clock::time_point started,
                                           const fs::path& work_dir) {
  // The work folder is emptied below: archives kept in it, or in a folder
  // inside it, would go before the new one is checked. A policy stored
  // before such a folder was refused still reaches here.
  refuse_folder_inside(work_dir, folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs_check(ec, folder);
  const bool sqlite = db.dialect() == Dialect::Sqlite;
  const std::string kind = sqlite ? "sqlite" : "postgres";
  const std::string ext = sqlite ? "sqlite" : "dump";
  const std::string ts = backup_file_stamp(started);
  const fs::path archive = folder / fmt::format("KR-auto-{}-{}.krbk", ts, kind);
  fs::path partial = archive;
  partial += ".tmp";

  if (!environment_key) ensure_backup_recovery_code(db);
  prepare_private_work_dir(work_dir);
  WorkFiles work;
  const fs::path image = work_dir / fmt::format(".KR-auto-{}.{}.tmp", ts, ext);
  const fs::path drill_image = work_dir / fmt::format(".KR-auto-{}.{}.{}.drill", ts, ext, ext);
  work.paths = {image, drill_image};

  // The copy's check reads the whole image: it runs beside the encryption
  // rather than under the database lock.
  std::future<void> checked;
  if (sqlite) {
    snapshot_sqlite_unchecked(db, image);
    checked = std::async(std::launch::async, [&image] { sqlite_quick_check(image); });
  } else {
    pg_dump_to(db, image);
  }

  SealKey key;
  if (environment_key) {
    key = {backup_environment_key(*environment_key), 1};
  } else {
    key = {backup_key_from_recovery_code(ensure_backup_recovery_code(db)), 2};
  }
  CreatedBackupArchive out;
  // Whatever lies at the partial archive's name (a run cut short, or a link
  // someone else who writes to this folder put there) goes first: the
  // archive is made anew beside its final name.
  if (fs::exists(fs::symlink_status(partial))) {
    fs::remove(partial, ec);
    fs_check(ec, partial);
  }
  try {
    out.sha256 = seal_backup_file(image, partial, key, random_archive_nonce());
  } catch (const Error&) {
    if (checked.valid()) checked.wait();
    throw;
  }
  if (checked.valid()) checked.get();
  fs::remove(image, ec);

  // The drill reads the archive back from disk with the stored code, exactly
  // as a restore on another PC would.
  const auto drill_start = std::chrono::steady_clock::now();
  std::vector<std::optional<std::string>> candidates{load_backup_recovery_code(db)};
  std::optional<ArchiveKey> form1;
  if (environment_key) form1 = backup_environment_key(*environment_key);
  if (open_backup_file(partial, drill_image, candidates, form1).outcome != ArchiveOutcome::Image)
    fail("Cle de sauvegarde incorrecte ou archive alteree");
  if (sqlite) {
    backup_drill_check_sqlite(drill_image);
  } else {
    pg_restore_drill(db, drill_image);
  }
  fs::remove(drill_image, ec);
  out.rto_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - drill_start).count();

  if (fs::exists(fs::symlink_status(archive))) {
    fs::remove(archive, ec);
    fs_check(ec, archive);
  }
  fs::rename(partial, archive, ec);
  fs_check(ec, archive);
  sync_folder(folder);
  out.path = archive;
  return out;
}

}  // namespace kr::db::backup
