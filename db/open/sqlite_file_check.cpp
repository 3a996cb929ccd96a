/*
 * Judges a SQLite file from the cheapest look to the dearest: its stat, its first 16 bytes, then a
 * timed quick_check on a connection of its own. Each stage returns as soon as it can name a state,
 * so the next may count on a regular, non-empty file with the right header. Apart from that, it
 * writes and takes a marker file beside the database, and renames a database out of the way
 * together with its companions.
 */
#include "db/open/sqlite_file_check.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "db/error.h"

namespace kr::db {

namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
constexpr int kProgressSteps = 1000;           // virtual-machine steps between looks at the clock

// Reaches the progress handler through its void pointer, so it must outlive the statement. The
// flag tells a stop by the clock from any other interruption.
struct Deadline {
  std::chrono::steady_clock::time_point at;
  bool passed = false;
};

int past_deadline(void* p) {
  auto* d = static_cast<Deadline*>(p);
  if (std::chrono::steady_clock::now() < d->at) return 0;
  d->passed = true;
  return 1;  // interrupts the statement
}

SqliteFileCheck unreadable(std::string detail) { return {SqliteFileState::Unreadable, std::move(detail), false}; }
SqliteFileCheck inaccessible(std::string detail) { return {SqliteFileState::Inaccessible, std::move(detail), false}; }

// The first 16 bytes name the format; anything else is not a database SQLite
// could open, whatever it holds.
std::optional<SqliteFileCheck> check_header(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return inaccessible(std::strerror(errno));
  char head[sizeof kHeader] = {};
  std::size_t got = 0;
  int err = 0;
  // One read may bring fewer bytes than asked. A file of 10 bytes ends the loop with got at 10 and
  // no error, which makes it unreadable, not inaccessible.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    // Saved at once, since close may change errno.
    if (n < 0) err = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) return inaccessible(std::strerror(err));
  if (got < sizeof head || std::memcmp(head, kHeader, sizeof head) != 0) return unreadable("file is not a database");
  return std::nullopt;
}

}  // namespace

namespace {
fs::path clean_stop_note(const fs::path& path) { return fs::path(path.native() + ".clean-stop"); }
}  // namespace

void note_clean_stop(const fs::path& path) {
  // A failure is left silent: the next start finds no note and takes the longer check.
  const int fd = ::open(clean_stop_note(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

bool take_clean_stop(const fs::path& path) {
  std::error_code ec;
  // True only when a note was there and is now gone. Removing it keeps an old note from vouching
  // for a later run that crashed.
  return fs::remove(clean_stop_note(path), ec);
}

SqliteFileCheck check_sqlite_file(const fs::path& path, std::chrono::milliseconds budget, bool full) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT means no file. A folder that may not be searched also fails here, and must not
    // pass for a new shop.
    if (errno == ENOENT) return {SqliteFileState::Missing, {}, false};
    return inaccessible(std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
  if (st.st_size == 0) return {SqliteFileState::Empty, {}, false};
  if (auto bad = check_header(path)) return *bad;
  // Here Sound says no more than that the header matched.
  if (!full) return {SqliteFileState::Sound, {}, false};

  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE, a file that vanished since the stat gives an error instead of a
  // new empty database. Write access lets SQLite recover a journal left by a crash.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A failed open can still hand back a handle, closed here once its message is copied. Closing
    // null does nothing.
    sqlite3_close_v2(db);
    return (rc & 0xff) == SQLITE_NOTADB ? unreadable(text) : inaccessible(text);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  Deadline deadline{std::chrono::steady_clock::now() + budget};
  sqlite3_progress_handler(db, kProgressSteps, past_deadline, &deadline);

  std::vector<std::string> faults;
  sqlite3_stmt* stmt = nullptr;
  // Gives the single row "ok" when nothing is wrong, otherwise one row per fault, 20 at most.
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(20)", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      std::string line = text ? text : "";
      if (line != "ok") faults.push_back(std::move(line));
    }
  }
  // The message belongs to the connection, so it is copied before the close.
  const std::string error_text = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);

  SqliteFileCheck out{SqliteFileState::Sound, {}, false};
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5,
  // SQLITE_BUSY.
  switch (rc & 0xff) {
    case SQLITE_DONE:
    case SQLITE_OK:
      break;
    case SQLITE_INTERRUPT:
      // The state stays Sound, but faults gathered before the stop still win below and make it
      // Damaged.
      out.cut_short = deadline.passed;
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      // Someone else holds the file: nothing can be said about it here, and
      // the opening that follows meets the same lock with its own message.
      out.cut_short = true;
      break;
    case SQLITE_NOTADB:
      return unreadable(error_text);
    // The file or its companions (the WAL, the shared memory) could not be
    // opened: a matter of rights, not of the content.
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return inaccessible(error_text);
    default:
      // A code without its own case, such as SQLITE_CORRUPT, becomes the first fault listed.
      faults.insert(faults.begin(), error_text);
  }
  if (!faults.empty()) {
    std::string detail;
    for (const auto& f : faults) detail += (detail.empty() ? "" : "; ") + f;
    return {SqliteFileState::Damaged, std::move(detail), false};
  }
  return out;
}

fs::path keep_sqlite_file_aside(const fs::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);

  const std::string base = path.string() + ".kept-" + stamp;
  const char* companions[] = {"-wal", "-shm"};
  // The first try has no number, the later ones run from "-2" to "-99".
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : fmt::format("{}-{}", base, n);
    std::error_code ec;
    bool taken = fs::exists(aside, ec);
    // A stray "-wal" under the new name would be taken for the kept file's own, so it rules that
    // name out too.
    for (const char* c : companions) taken = taken || fs::exists(aside + c, ec);
    if (taken) continue;

    // The companions first: a WAL left behind beside a new database of the
    // same name could be replayed into it.
    std::vector<std::pair<std::string, std::string>> moved;
    auto undo = [&] {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
    };
    for (const char* c : companions) {
      const std::string from = path.string() + c;
      if (!fs::exists(from, ec)) continue;
      // RENAME_NOREPLACE refuses a target that appeared after the test above, where a plain rename
      // would overwrite it.
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (aside + c).c_str(), RENAME_NOREPLACE) != 0) {
        // Saved before undo, whose renames may change errno.
        const int err = errno;
        undo();
        fail(fmt::format("cannot move {} aside: {}", from, std::strerror(err)));
      }
      moved.emplace_back(from, aside + c);
    }
    // Last of the set: until this succeeds the database is still under its own name, and undo can
    // bring its companions back to it.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      undo();
      fail(fmt::format("cannot move {} aside: {}", path.string(), std::strerror(err)));
    }
    return aside;
  }
  fail(fmt::format("cannot move {} aside: every kept name is taken", path.string()));
}

}  // namespace kr::db
