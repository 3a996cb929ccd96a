#include "app/identity/machine_identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {

namespace {

[[noreturn]] void fail_errno(int err) { fail(db::io_error_text(std::error_code(err, std::system_category()))); }

// Owns a file descriptor; closing releases any flock held through it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the failure (a close can report a late write error).
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail_errno(errno);
  }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole file, or an empty text when it does not exist.
std::string read_all(const std::filesystem::path& path) {
  const int raw = open_retrying(path.c_str(), O_RDONLY);
  if (raw < 0) {
    if (errno == ENOENT) return {};
    fail_errno(errno);
  }
  Fd fd(raw);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void fsync_or_fail(int fd) {
  if (::fsync(fd) != 0) fail_errno(errno);
}

// Writes `content` as the whole new file at `path`: a temporary file in the
// same folder, flushed, then renamed over the old one, and the folder flushed
// so the rename itself survives a power cut.
void replace_file(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  try {
    {
      const int raw = open_retrying(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (raw < 0) fail_errno(errno);
      Fd fd(raw);
      write_all(fd.get(), content);
      fsync_or_fail(fd.get());
      fd.close();
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail_errno(errno);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int dfd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    Fd d(dfd);
    ::fsync(d.get());  // best effort: some file systems refuse fsync on folders
  }
}

}  // namespace

std::filesystem::path machine_id_path(const std::filesystem::path& db_path) {
  return db_path.parent_path() / kMachineIdFileName;
}

std::string machine_identity(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) fail(db::io_error_text(ec));
  }

  // The lock lives on a file of its own: the identity file is replaced by a
  // rename, and a lock on the replaced file would not hold back a process
  // that opens the new one. The lock file is never deleted, for the same
  // reason.
  const std::filesystem::path lock_path = path.string() + ".lock";
  const int raw = open_retrying(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
  if (raw < 0) fail_errno(errno);
  Fd lock(raw);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) fail_errno(errno);
  }

  const std::string content = read_all(path);
  if (!is_valid_utf8(content)) fail("stream did not contain valid UTF-8");
  const std::string_view existing = trim_unicode_white_space(content);
  if (!existing.empty()) return std::string(existing);

  const std::string identity = new_id("machine");
  replace_file(path, identity);
  return identity;  // the lock is released when `lock` closes
}

}  // namespace kr::app
