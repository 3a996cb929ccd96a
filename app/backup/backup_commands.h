#pragma once
// The backup screen's commands (policy, status, run now), the opening of an
// archive, and the export, inspection and restore of a SQLite file.
#include <filesystem>

#include "app/command/command_table.h"

namespace kr::app {

// "restore-staging" of the data folder: images of opened archives wait there
// for their restore.
std::filesystem::path restore_staging_dir();
// The private folder where plain images live during a backup run.
std::filesystem::path backup_work_dir();

void add_backup_commands(CommandTable& t);

}  // namespace kr::app
