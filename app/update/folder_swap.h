#pragma once
// Puts a staged program folder in place of the running one: the old folder
// becomes "<folder>.previous" (an older one is removed first), the staged one
// takes its name, and the parent folder is flushed. A failure at any step
// puts the old folder back, removes the staged one and throws kr::Error.
// The file-system calls go through a seam so each step's failure is tested.
#include <filesystem>

namespace kr::app::update {

class SwapFileSystem {
 public:
  virtual ~SwapFileSystem() = default;
  // 0 or an errno value.
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int fsync_folder(const std::filesystem::path& folder);
  virtual void remove_all(const std::filesystem::path& path);
};

SwapFileSystem& real_swap_file_system();

std::filesystem::path previous_folder_of(const std::filesystem::path& folder);

// Removes the staged folders "<folder>.new-<pid>" that an install killed
// before its swap left beside the program: only directories named so, whose
// process is gone or is this one (whose own install has not begun).
void remove_stale_staging(const std::filesystem::path& folder);

void swap_in_folder(const std::filesystem::path& staged, const std::filesystem::path& folder,
                    SwapFileSystem& fs = real_swap_file_system());

}  // namespace kr::app::update
