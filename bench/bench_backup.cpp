// One encrypted backup archive of a large SQLite database against the bare
// work it cannot avoid: a sqlite3_backup copy to a work file (not flushed: it
// is removed once sealed) plus one AES-256-GCM pass over its bytes into a
// file flushed to disk. Target: archive/bare at most 1.5 (the drill is timed
// apart), the median over turns of both orders (archive then bare, bare then
// archive) of the turn's ratio, since a single run of either is at the mercy
// of the disk's other writers.
// KR_BENCH_QUICK=1 uses 32 MB instead of 200 MB and fewer rounds.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_timing.h"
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

double lowest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int mebibytes = quick ? 32 : 200;
  const int rounds = quick ? 2 : 6;  // three turns of both orders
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

  std::vector<double> copies, drills;
  const SealKey bare_key{backup_key_from_recovery_code("0123456789ABCDEFGHJKMNPQ"), 2};
  auto bare = [&](int) {
    const auto t = Clock::now();
    db.run([&](Connection& c) {
      auto out = SqliteConnection::open(dir / "bare.sqlite", false);
      out->batch("PRAGMA synchronous = OFF");
      online_backup_copy(c, *out);
    });
    copies.push_back(seconds_since(t));
    seal_backup_file(dir / "bare.sqlite", dir / "bare.krbk", bare_key, random_archive_nonce());
    fs::remove(dir / "bare.sqlite");
    const double s = seconds_since(t);
    fs::remove(dir / "bare.krbk");
    return s * 1e6;
  };
  // The archive; its drill is measured by the creation itself.
  auto archive = [&](int) {
    const auto t = Clock::now();
    auto created =
        create_backup_archive(db, std::nullopt, dir / "backups", std::chrono::system_clock::now(), dir / "work");
    const double s = seconds_since(t) - created.rto_seconds;
    drills.push_back(created.rto_seconds);
    fs::remove(created.path);
    return s * 1e6;
  };
  const auto [archive_us, bare_us] = kr::bench::rounds_in_turns_self_timed_us(rounds, [](int) {}, archive, bare);
  const auto ratios = kr::bench::turn_ratios(archive_us, bare_us, 2);

  // The run holds the lock for the copy alone: time that copy once more.
  const auto t = Clock::now();
  snapshot_sqlite_unchecked(db, dir / "lock.sqlite");
  const double lock = seconds_since(t);
  const double rss = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
  fs::remove_all(dir);
  const double ratio = kr::bench::median_of(ratios);
  std::printf("%d MiB, medians of %d rounds in turns: bare copy %.2f s, bare copy and encryption %.2f s, "
              "archive %.2f s\n",
              mebibytes, rounds, kr::bench::median_of(copies), kr::bench::median_of(bare_us) / 1e6,
              kr::bench::median_of(archive_us) / 1e6);
  std::printf("backup: archive/bare %.2f (turns %.2f-%.2f; target 1.5); lock held %.2f s; drill %.2f s; "
              "peak RSS +%.0f MiB\n",
              ratio, lowest(ratios), highest(ratios), lock, kr::bench::median_of(drills), rss);
  return ratio <= 1.5 ? 0 : 1;
}
