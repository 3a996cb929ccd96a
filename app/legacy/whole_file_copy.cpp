/*
 * Streams the source through a 64 KiB buffer into the temporary file and renames it once it is
 * flushed and closed. System errors become exceptions through io_fail, and a failure while copying
 * or renaming removes the temporary file first.
 */
#include "app/legacy/whole_file_copy.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "db/error.h"
#include "db/frame/error_text.h"

namespace kr::app::legacy {

namespace {

[[noreturn]] void io_fail(int err) { fail(db::io_error_text(std::error_code(err, std::generic_category()))); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) io_fail(errno);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

CopyOutcome copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) io_fail(errno);
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer concerns the very file that is read.
  if (::fstat(in.fd, &st) != 0) io_fail(errno);
  if (!S_ISREG(st.st_mode)) io_fail(EINVAL);

  const std::filesystem::path tmp = to.parent_path() / ("." + to.filename().string() + ".kr-copy");
  {
    // O_TRUNC empties a temporary file left by an interrupted copy.
    Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (out.fd < 0) io_fail(errno);
    try {
      char buf[1 << 16];
      for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) io_fail(errno);
        if (n == 0) break;
        write_all(out.fd, buf, static_cast<std::size_t>(n));
      }
      if (::fsync(out.fd) != 0) io_fail(errno);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // Saved at once, because unlink may change errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    if (err == EEXIST) return CopyOutcome::TargetExists;
    io_fail(err);
  }
  return CopyOutcome::Copied;
}

}  // namespace kr::app::legacy
