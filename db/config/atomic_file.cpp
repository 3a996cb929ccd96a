#include "db/config/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "db/error.h"
#include "db/frame/error_text.h"

namespace kr::db {

namespace {

[[noreturn]] void fail_errno(int err) { fail(io_error_text(std::error_code(err, std::generic_category()))); }

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string temp_name(const std::filesystem::path& path) {
  std::random_device rd;
  return fmt::format(".{}.tmp-{}-{:08x}", path.filename().string(), ::getpid(), rd());
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path tmp = folder / temp_name(path);

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail_errno(errno);
  int err = write_all(fd, bytes);
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;  // the umask must not widen or narrow it
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    fail_errno(err);
  }

  // Make the rename durable. A folder that cannot be opened or flushed (some
  // file systems refuse) does not undo a write that has already happened.
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace kr::db
