/*
 * Exchanges the program folder through two renames inside one parent folder, so no file is copied
 * and the program's path is missing only between them. Steps that can fail report an errno value,
 * and a failure renames back what was moved before the staged copy is deleted and the error
 * thrown. Clearing leftovers from earlier installs is a separate call that passes over whatever it
 * cannot read.
 */
#include "app/update/folder_swap.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "db/error.h"

namespace kr::app::update {

namespace fs = std::filesystem;

int SwapFileSystem::rename(const fs::path& from, const fs::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int SwapFileSystem::fsync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The errno of fsync is taken before close, which could overwrite it.
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

void SwapFileSystem::remove_all(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

SwapFileSystem& real_swap_file_system() {
  static SwapFileSystem fs;
  return fs;
}

fs::path previous_folder_of(const fs::path& folder) { return fs::path(folder.string() + ".previous"); }

void remove_stale_staging(const fs::path& folder) {
  const std::string prefix = folder.filename().string() + ".new-";
  std::error_code ec;
  fs::directory_iterator it(folder.parent_path(), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    // At most nine digits are accepted, so the largest number, 999999999, fits both the conversion
    // and pid_t.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // A process by that number still runs: it may be installing.
    if (pid != ::getpid() && pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    fs::remove_all(it->path(), ec);
  }
}

void swap_in_folder(const fs::path& staged, const fs::path& folder, SwapFileSystem& sys) {
  const fs::path previous = previous_folder_of(folder);
  const fs::path parent = folder.parent_path();
  // Ends the swap by throwing. It deletes the staged copy under its own name, so renames must be
  // undone before it is called.
  auto give_up = [&](const char* step, int err) {
    sys.remove_all(staged);
    fail(std::string(step) + ": " + std::strerror(err));
  };
  // The copy kept from the update before this one gives way.
  sys.remove_all(previous);
  if (int err = sys.rename(folder, previous)) give_up("the program folder cannot be set aside", err);
  if (int err = sys.rename(staged, folder)) {
    sys.rename(previous, folder);
    give_up("the new program folder cannot be put in place", err);
  }
  // Both renames are entries of the parent, so flushing that folder is what makes them last
  // through a power cut.
  if (int err = sys.fsync_folder(parent)) {
    // Undo in reverse order; the staged copy goes back under its own name
    // so that it can be removed.
    sys.rename(folder, staged);
    sys.rename(previous, folder);
    give_up("the program's folder cannot be flushed", err);
  }
}

}  // namespace kr::app::update
