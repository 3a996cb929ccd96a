// The writer keeps the WAL bounded while readers read beside it: with two
// readers that always overlap, SQLite's own checkpoint never finds a moment
// to start the log again, and without the bound the file grows with every
// commit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "db/frame/sqlite_connection.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

TEST(WalBound, OverlappingReadersDoNotGrowTheLogWithoutEnd) {
  test::TempDir dir;
  const auto path = dir / "pos.sqlite";
  auto writer = SqliteConnection::open(path);
  writer->bound_wal(256);  // 1 MiB of 4 KiB pages
  writer->batch("CREATE TABLE t (b BLOB NOT NULL)");

  // Each reader leaves its read only once the other has begun one after it,
  // so at every moment one of them holds a snapshot, and neither holds one
  // for long.
  std::mutex m;
  std::condition_variable changed;
  bool inside[2] = {false, false};
  long entries = 0;
  std::atomic<bool> stop{false};
  auto reader = [&](int me) {
    auto r = SqliteConnection::open("file:" + path.string() + "?mode=ro", /*wal=*/false);
    while (!stop) {
      r->batch("BEGIN");
      r->one("SELECT COUNT(*) FROM t", {}, [](const Row& row) { return row.i64(0); });
      std::unique_lock lock(m);
      inside[me] = true;
      const long entered = ++entries;
      changed.notify_all();
      changed.wait(lock, [&] { return (inside[1 - me] && entries > entered) || stop; });
      inside[me] = false;
      lock.unlock();
      r->batch("COMMIT");
    }
  };
  std::thread a(reader, 0), b(reader, 1);

  const std::string blob(64 * 1024, 'x');
  std::uintmax_t largest = 0;
  for (int i = 0; i < 400; ++i) {  // 25 MiB written in all
    writer->execute("INSERT INTO t (b) VALUES (?1)", {blob});
    largest = std::max(largest, std::filesystem::file_size(dir / "pos.sqlite-wal"));
  }
  stop = true;
  changed.notify_all();
  a.join();
  b.join();
  // The bound and what one try's interval and one commit add on top.
  EXPECT_LT(largest, std::uintmax_t{4} << 20) << "the WAL grew to " << largest << " bytes";
}

// Below the bound the log is copied into the file beside the writer: the
// frames of commits past a thousand pages reach the file with no further
// commit, and a writer that closes takes its copier with it.
TEST(WalBound, TheLogReachesTheFileBesideTheWriter) {
  test::TempDir dir;
  const auto path = dir / "pos.sqlite";
  const std::string blob(64 * 1024, 'x');
  {
    auto writer = SqliteConnection::open(path);
    writer->batch("CREATE TABLE t (b BLOB NOT NULL)");
    for (int i = 0; i < 80; ++i) writer->execute("INSERT INTO t (b) VALUES (?1)", {blob});  // 1,300 pages
    // The file alone, as SQLite reads it without its log.
    const std::string file_alone = "file:" + path.string() + "?immutable=1";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int64_t copied = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        auto r = SqliteConnection::open(file_alone, /*wal=*/false);
        copied = r->one("SELECT COUNT(*) FROM t", {}, [](const Row& row) { return row.i64(0); });
      } catch (const Error&) {
        copied = 0;  // the table's page not copied yet
      }
      if (copied >= 60) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(copied, 60) << "rows in the file without its log";
    writer->execute("INSERT INTO t (b) VALUES (?1)", {blob});
  }
  // Closed, the last handle leaves every row in the file.
  auto r = SqliteConnection::open("file:" + path.string() + "?immutable=1", /*wal=*/false);
  EXPECT_EQ(r->one("SELECT COUNT(*) FROM t", {}, [](const Row& row) { return row.i64(0); }), 81);
}

}  // namespace
}  // namespace kr::db
