// The start's look at the local database file: what it finds, and that the
// quick check stops when its time is up instead of holding the start.
#include "db/open/sqlite_file_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/frame/sqlite_connection.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void make_database(const fs::path& path, int rows) {
  // Without WAL the committed pages are in the database file itself, the one zero_page overwrites.
  auto c = SqliteConnection::open(path, /*wal=*/false);
  c->batch("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT); CREATE INDEX t_s ON t (s)");
  // One transaction for all rows, or each insert would commit by itself and 30000 of them would be
  // slow.
  Transaction tx(*c);
  for (int i = 0; i < rows; ++i) c->execute("INSERT INTO t (s) VALUES (?1)", {std::string(100, 'a' + i % 26) + std::to_string(i)});
  tx.commit();
}

// Pages count from 0 here: page 4 starts at byte 16384. Opening for both reading and writing keeps
// the rest of the file, where writing alone would truncate it. The header in page 0 stays intact,
// so the file still opens as a database and is found Damaged, not Unreadable.
void zero_page(const fs::path& path, int page) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4096 * page);
  const std::string zeros(4096, '\0');
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(SqliteFileCheck, TellsWhatTheFileIs) {
  test::TempDir dir;
  std::ofstream(dir / "empty.sqlite");
  std::ofstream(dir / "text.sqlite") << std::string(5000, 'x');
  // The right first letters, but the file ends before the header is complete.
  std::ofstream(dir / "short.sqlite") << "SQLite format";
  fs::create_directories(dir / "folder.sqlite");
  make_database(dir / "sound.sqlite", 2000);
  make_database(dir / "damaged.sqlite", 2000);
  zero_page(dir / "damaged.sqlite", 4);

  const struct {
    const char* name;
    SqliteFileState state;
  } cases[] = {
      {"missing.sqlite", SqliteFileState::Missing},  {"empty.sqlite", SqliteFileState::Empty},
      {"text.sqlite", SqliteFileState::Unreadable},   {"short.sqlite", SqliteFileState::Unreadable},
      {"folder.sqlite", SqliteFileState::Unreadable}, {"sound.sqlite", SqliteFileState::Sound},
      {"damaged.sqlite", SqliteFileState::Damaged},
  };
  for (const auto& c : cases) {
    // Ten seconds is ample for 2000 rows, so cut_short must stay false for every case.
    const auto check = check_sqlite_file(dir / c.name, 10s);
    EXPECT_EQ(check.state, c.state) << c.name << ": " << check.detail;
    EXPECT_FALSE(check.cut_short) << c.name;
    if (c.state == SqliteFileState::Unreadable || c.state == SqliteFileState::Damaged) {
      EXPECT_FALSE(check.detail.empty()) << c.name;
    }
  }
}

TEST(SqliteFileCheck, StopsWhenItsTimeIsUp) {
  test::TempDir dir;
  make_database(dir / "large.sqlite", 30000);
  const auto started = std::chrono::steady_clock::now();
  const auto check = check_sqlite_file(dir / "large.sqlite", 0ms);
  // A check that ran out of time without finding damage still says Sound. Only cut_short tells it
  // from a full check, so a caller needs to read both.
  EXPECT_EQ(check.state, SqliteFileState::Sound);
  EXPECT_TRUE(check.cut_short);
  // A wide bound, so that a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace kr::db
