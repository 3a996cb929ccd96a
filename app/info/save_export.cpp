/*
 * Writes an export to disk in one pass and guards the database against being its target. The two
 * functions do not call each other: `save_export` accepts whatever path it gets, so a caller runs
 * `refuse_the_shops_database` first. That order matters because opening the target already empties
 * it.
 */
#include "app/info/save_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/command/app_handle.h"
#include "db/backup/sqlite_copy.h"
#include "db/error.h"
#include "db/frame/db_state.h"

namespace kr::app {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_os(int err) { throw Error(fmt::format("{} (os error {})", std::strerror(err), err)); }

}  // namespace

std::string save_export(const std::string& path, std::string_view bytes) {
  if (path.empty()) throw Error("Chemin de destination vide");

  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    if (!fs::exists(parent, ec)) {
      fs::create_directories(parent, ec);
      if (ec) fail_os(ec.value());
    }
  }

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_os(errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // `close` may set errno itself, so the cause of the failed write is kept before it.
      int err = errno;
      ::close(fd);
      fail_os(err);  // what was written so far stays, as with any failed write
    }
    // A write may take only part of the data: 10 bytes with 4 accepted leaves 6 for the next turn.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail_os(errno);
  return path;
}

// An empty path is let through, since `save_export` refuses it with its own message; without a
// database state there is nothing to compare.
void refuse_the_shops_database(const App& app, const std::string& path) {
  if (path.empty()) return;
  if (auto db = app.try_state<db::DbState>()) db::backup::refuse_the_active_database(*db, path);
}

}  // namespace kr::app
