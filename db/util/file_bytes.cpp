/*
 * Loads a whole file into a string, optionally bounded in size. Both public overloads go through
 * read_bytes, which checks the reported size first and then counts again while reading in chunks.
 */
#include "db/util/file_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <system_error>

#include "db/error.h"
#include "db/frame/error_text.h"

namespace kr {

namespace {

// Everything when `max_bytes` is none.
std::string read_bytes(const std::filesystem::path& path, std::optional<std::size_t> max_bytes,
                       std::string_view too_large) {
  const auto io_fail = [](int err) { fail(db::io_error_text(std::error_code(err, std::generic_category()))); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) io_fail(errno);
  const auto refuse = [&] {
    ::close(fd);
    fail(std::string(too_large));
  };
  std::string text;
  struct stat st {};
  // The size only allows an early refusal and a single allocation. If it is unavailable or zero,
  // as for a pipe, the loop below still reads and bounds the data.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (max_bytes && size > *max_bytes) refuse();
    text.reserve(static_cast<std::size_t>(size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the call before any data arrived, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      io_fail(err);
    }
    if (n == 0) break;
    // A file that grew since, or one with no size of its own.
    if (max_bytes && text.size() + static_cast<std::size_t>(n) > *max_bytes) refuse();
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) { return read_bytes(path, std::nullopt, {}); }

std::string read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes, std::string_view too_large) {
  return read_bytes(path, max_bytes, too_large);
}

}  // namespace kr
