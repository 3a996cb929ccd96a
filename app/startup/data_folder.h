#pragma once
// The application data folder: $XDG_DATA_HOME/kavrelo, by default
// ~/.local/share/kavrelo. It holds "pos.sqlite", "database-config.json",
// "machine-id.txt" and the program's other files.
//
// There is no fallback to the temporary folder: a till's data there would be
// lost at the next reboot, so a folder that cannot be resolved or created is
// an error that stops the start.
#include <filesystem>
#include <optional>

namespace kr::app {

// The folder, without creating it; nothing when neither XDG_DATA_HOME nor
// HOME tells where it is.
std::optional<std::filesystem::path> data_folder_location();

// The folder, created with its missing parents and made private to this user
// (0700, also when it existed with a wider mode). Throws kr::Error with the
// system's text when it cannot be resolved or created.
std::filesystem::path app_path_resolver();

}  // namespace kr::app
