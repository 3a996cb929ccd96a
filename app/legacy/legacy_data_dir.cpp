/*
 * Takes over an older application's folder in two passes: it first lists the regular files,
 * holding the database back, then copies those the data folder lacks. The presence of "pos.sqlite"
 * decides whether there is anything to do, so the order of copying is what makes an interrupted
 * run resumable.
 */
#include "app/legacy/legacy_data_dir.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "app/legacy/whole_file_copy.h"
#include "db/error.h"
#include "db/frame/error_text.h"

namespace kr::app::legacy {

namespace fs = std::filesystem;

namespace {

// Uses lstat, so even a dangling link counts as present and its name is left alone.
bool has_attributes(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

[[noreturn]] void fail_with(const std::error_code& ec) { fail(db::io_error_text(ec)); }

}  // namespace

fs::path legacy_folder_beside(const fs::path& data_folder) {
  return data_folder.parent_path() / kLegacyFolderName;
}

void migrate_legacy_data_dir(const fs::path& data_folder) {
  if (!data_folder.has_parent_path() || data_folder.parent_path() == data_folder) return;
  const fs::path older = legacy_folder_beside(data_folder);
  // A data folder that itself bears the older name would otherwise be copied onto itself.
  if (older.lexically_normal() == data_folder.lexically_normal()) return;
  struct stat st {};
  if (::stat(older.c_str(), &st) != 0) return;

  std::error_code ec;
  fs::create_directories(data_folder, ec);
  if (ec) fail_with(ec);
  fs::permissions(data_folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (has_attributes(data_folder / "pos.sqlite")) return;

  std::vector<fs::path> files;
  bool database = false;
  fs::directory_iterator it(older, ec);
  if (ec) fail_with(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) fail_with(ec);
    const auto type = it->symlink_status(ec).type();
    if (ec) fail_with(ec);
    if (type != fs::file_type::regular) continue;
    // The database comes last: it is what tells a later start that the
    // folder was taken over.
    if (it->path().filename() == "pos.sqlite") database = true;
    else files.push_back(it->path());
  }
  // A failed increment turns the iterator into the end one, so the loop stops without reaching its
  // own check; the error is caught here.
  if (ec) fail_with(ec);
  if (database) files.push_back(older / "pos.sqlite");

  int copied = 0;
  for (const auto& from : files) {
    const fs::path to = data_folder / from.filename();
    // Files copied by an earlier, interrupted run are skipped.
    if (has_attributes(to)) continue;
    if (copy_whole_file(from, to) == CopyOutcome::Copied) ++copied;
  }
  if (copied > 0) {
    std::printf("Migrated Kavrelo data from legacy app directory %s to %s\n", older.c_str(), data_folder.c_str());
    std::fflush(stdout);
  }
}

}  // namespace kr::app::legacy
