#pragma once
// Installing the offered update over the running program: download into a
// private file under the data folder (hashed as it arrives, progress sent as
// "kr-update-progress"), verify the minisign signature with the program's
// key, unpack beside the program, swap the folders and start again. Nothing
// is unpacked before the signature verifies, and every refusal leaves the
// program's folder as it was with no staging file behind.
#include <filesystem>
#include <functional>
#include <string>

#include "app/command/app_handle.h"
#include "app/update/folder_swap.h"

namespace kr::app::update {

inline constexpr const char* kNotInstalled = "La mise à jour n'a pas pu être installée : ";
inline constexpr const char* kManagerOnly = "Seul un responsable peut installer une mise à jour";
inline constexpr const char* kNoUpdate = "Aucune mise à jour disponible";

// What the installer works on; the set-up leaves it alone and tests
// register their own (a release folder in a temporary folder, a restart
// that only records).
struct UpdateInstallSetup {
  std::filesystem::path program_dir;  // empty: the running program's folder
  std::filesystem::path data_dir;     // empty: the application's data folder
  std::function<void(const std::filesystem::path& executable)> restart;  // empty: exec
  SwapFileSystem* file_system = nullptr;                                 // null: the real one
  std::uint64_t max_package_bytes = 256ull << 20;
};

// At start: removes what an install killed before its swap left behind, its
// downloads in the data folder and its staged folders beside the running
// program's release folder (see remove_stale_staging). Never throws.
void tidy_update_leftovers();

// The whole command; returns only when the restart was replaced by a test's.
void install_update(App& app, const std::string& auth_token);

}  // namespace kr::app::update
