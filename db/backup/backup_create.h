#pragma once
// One backup archive: a consistent image of the database (a SQLite copy or a
// pg_dump), sealed in chunks into "KR-auto-{ts}-{kind}.krbk.tmp", flushed,
// proved by a restore drill, and only then renamed to its final name. A
// failed drill leaves the ".krbk.tmp" behind and no archive.
//
// Plain images never touch the backup folder: they live in a private (0700)
// work folder of the data folder that every run empties first.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "db/frame/db_state.h"

namespace kr::db::backup {

struct CreatedBackupArchive {
  std::filesystem::path path;
  std::string sha256;
  double rto_seconds = 0;
};

// "%Y%m%d-%H%M%S" in UTC.
std::string backup_file_stamp(std::chrono::system_clock::time_point t);

// Creates (mode 0700) and empties the work folder.
void prepare_private_work_dir(const std::filesystem::path& dir);
// Whether `file` is `folder` or lies under it, part by part once both are
// written plainly (no "." or "..", no doubled separator); no link is read.
bool path_within(const std::filesystem::path& folder, const std::filesystem::path& file);
// Refuses, with "Le dossier de sauvegarde ne peut pas être un dossier de
// travail du programme : <folder>", a backup folder that is `work` or lies
// inside it (both read with their links resolved): the program empties its
// work folders, and the archives kept there would go with them.
void refuse_folder_inside(const std::filesystem::path& work, const std::filesystem::path& folder);

// Throws kr::Error with the failing step's text.
CreatedBackupArchive create_backup_archive(DbState& db, const std::optional<std::string>& environment_key,
                                           const std::filesystem::path& folder,
                                           std::chrono::system_clock::time_point started,
                                           const std::filesystem::path& work_dir);

}  // namespace kr::db::backup
