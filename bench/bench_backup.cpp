// One encrypted backup archive of a large SQLite database against the bare
// work it cannot avoid: a sqlite3_backup copy to a file plus one AES-256-GCM
// pass over its bytes. Target: archive/bare at most 1.5 (the drill is timed
// apart). KR_BENCH_QUICK=1 uses 32 MB instead of 200 MB.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "db/backup/backup_archive.h"
#include "db/backup/backup_create.h"
#include "db/backup/recovery_code.h"
#include "db/backup/sqlite_copy.h"
#include "db/frame/db_state.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"

namespace fs = std::filesystem;
using namespace kr::db;
using namespace kr::db::backup;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int mebibytes = quick ? 32 : 200;
  const fs::path dir = fs::temp_directory_path() / ("kr-bench-backup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  DatabaseTarget target = SqliteTarget{dir / "pos.sqlite"};
  DbState db(ResolvedDbConfig{{}, target}, open_database(target));
  db.run([&](Connection& c) {
    c.batch("CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(mebibytes * 16) + ") INSERT INTO bulk SELECT randomblob(65536) FROM n");
  });
  ensure_backup_recovery_code(db);
  const long rss_before = peak_rss_kib();

  // The bare work: one copy, one encryption pass.
  auto t = Clock::now();
  db.run([&](Connection& c) {
    auto out = SqliteConnection::open(dir / "bare.sqlite", false);
    online_backup_copy(c, *out);
  });
  const double lock_bare = seconds_since(t);
  seal_backup_file(dir / "bare.sqlite", dir / "bare.krbk", {backup_key_from_recovery_code("0123456789ABCDEFGHJKMNPQ"), 2},
                   random_archive_nonce());
  const double bare = seconds_since(t);

  // The archive; its drill is measured by the creation itself.
  t = Clock::now();
  auto created = create_backup_archive(db, std::nullopt, dir / "backups", std::chrono::system_clock::now(), dir / "work");
  const double whole = seconds_since(t);
  const double archive = whole - created.rto_seconds;
  // The run holds the lock for the copy alone: time that copy once more.
  t = Clock::now();
  snapshot_sqlite_unchecked(db, dir / "lock.sqlite");
  const double lock = seconds_since(t);
  const double rss = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
  fs::remove_all(dir);
  std::printf("%d MiB: bare copy %.2f s, bare copy and encryption %.2f s, archive %.2f s\n", mebibytes, lock_bare, bare,
              archive);
  std::printf("backup: archive/bare %.2f (target 1.5); lock held %.2f s; drill %.2f s; peak RSS +%.0f MiB\n",
              archive / bare, lock, created.rto_seconds, rss);
  return archive / bare <= 1.5 ? 0 : 1;
}
