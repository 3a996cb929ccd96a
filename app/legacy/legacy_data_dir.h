#pragma once
// The older application kept its data in a folder of its own,
// "com.brackenfold.pos", beside this program's data folder. At every start,
// before anything opens the data folder, its files are copied into a data
// folder that has no "pos.sqlite" yet, so that the database opening and the
// import of the older stores find them where they look. The older folder is
// only read.
#include <filesystem>

namespace kr::app::legacy {

inline constexpr const char* kLegacyFolderName = "com.brackenfold.pos";

// The older folder of a data folder: its sibling of that name.
std::filesystem::path legacy_folder_beside(const std::filesystem::path& data_folder);

// Copies the older folder's regular files (no subfolder, no link) that the
// data folder lacks, each whole under a temporary name first, "pos.sqlite"
// last: a copy that fails leaves no "pos.sqlite" behind, so the next start
// copies what is still missing. Nothing happens without an older folder or
// when the data folder already has "pos.sqlite". Writes "Migrated Kavrelo
// data from legacy app directory <older> to <data>" on the standard output
// when it copied a file. Throws kr::Error with the system's text.
void migrate_legacy_data_dir(const std::filesystem::path& data_folder);

}  // namespace kr::app::legacy
