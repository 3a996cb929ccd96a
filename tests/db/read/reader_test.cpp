// Readers on both dialects: writes refused, committed data only, and a read
// that goes on while the writer's lock is held.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

#include "db/frame/db_state.h"
#include "db/read/reader.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

using test::DialectTest;

std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

class Readers : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_->batch("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    conn_->execute("INSERT INTO notes (id, body) VALUES (1, 'kept')");
    ResolvedDbConfig config;
    if (sqlite()) {
      config.target = SqliteTarget{dir_ / "pos.sqlite"};
    } else {
      config.target = PostgresTarget{pg_url()};
    }
    db_ = std::make_unique<DbState>(std::move(config), std::move(conn_));
  }
  std::int64_t count(Connection& c) {
    return c.one("SELECT COUNT(*) FROM notes", {}, [](const Row& r) { return r.i64(0); });
  }
  std::unique_ptr<DbState> db_;
};

TEST_P(Readers, AReaderThatWritesFailsAtOnceAndChangesNothing) {
  const auto writes = {
      +[](Connection& c) { c.execute("INSERT INTO notes (id, body) VALUES (2, 'new')"); },
      +[](Connection& c) { c.execute(c.render("DELETE FROM notes WHERE id = {p1}"), {std::int64_t{1}}); },
      +[](Connection& c) { c.batch("UPDATE notes SET body = 'changed'"); },
      +[](Connection& c) { Transaction tx(c); },
  };
  for (auto write : writes) {
    EXPECT_EQ(error_of([&] { read_only(*db_, write); }), "read-only connection");
  }
  EXPECT_FALSE(db_->poisoned());
  const auto body = db_->run([](Connection& c) {
    return c.one("SELECT body FROM notes WHERE id = 1", {}, [](const Row& r) { return r.text(0); });
  });
  EXPECT_EQ(body, "kept");
  EXPECT_EQ(db_->run([&](Connection& c) { return count(c); }), 1);
}

TEST_P(Readers, AReadGoesOnWhileTheWriterHoldsItsLockAndSeesOnlyCommittedRows) {
  std::latch writing(1);
  std::latch read_done(1);
  // The writer holds the lock with an uncommitted row until the read is over.
  std::thread writer([&] {
    db_->transact([&](Connection& c) {
      c.execute("INSERT INTO notes (id, body) VALUES (2, 'not yet')");
      writing.count_down();
      read_done.wait();
    });
  });
  writing.wait();
  auto reading = std::async(std::launch::async, [&] { return read_only(*db_, [&](Connection& c) { return count(c); }); });
  // A read queued behind the lock would never end: the writer waits for it.
  const bool finished = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  read_done.count_down();
  writer.join();
  ASSERT_TRUE(finished) << "the read waited for the writer's lock";
  EXPECT_EQ(reading.get(), 1);
  // Once committed, the next read sees the row.
  EXPECT_EQ(read_only(*db_, [&](Connection& c) { return count(c); }), 2);
}

TEST_P(Readers, APoisonedWriterRefusesReadersAndAFailedReadPoisonsNothing) {
  EXPECT_NE(error_of([&] { read_only(*db_, [](Connection& c) { c.exists("SELECT nope FROM notes"); }); }),
            "<no error>");
  EXPECT_FALSE(db_->poisoned());
  EXPECT_EQ(read_only(*db_, [&](Connection& c) { return count(c); }), 1);  // the reader is usable again
  EXPECT_THROW(db_->run([](Connection&) -> int { throw std::logic_error("holder died"); }), std::logic_error);
  EXPECT_EQ(error_of([&] { read_only(*db_, [&](Connection& c) { return count(c); }); }), "Failed to lock db");
}

// A request's reads in one transaction: a row committed between two of them
// is not seen until the scope ends, a write inside is still refused, and a
// read that fails leaves the scope's next read working, on a fresh
// transaction.
TEST_P(Readers, ReadsOfOneScopeSeeOneCommittedState) {
  const auto counted = [&] { return read_only(*db_, [&](Connection& c) { return count(c); }); };
  {
    OneReadTransaction scope(*db_);
    EXPECT_EQ(counted(), 1);
    db_->run([](Connection& c) { c.execute("INSERT INTO notes (id, body) VALUES (2, 'meanwhile')"); });
    EXPECT_EQ(counted(), 1);
    EXPECT_EQ(error_of([&] { read_only(*db_, [](Connection& c) { c.execute("DELETE FROM notes"); }); }),
              "read-only connection");
    EXPECT_NE(error_of([&] { read_only(*db_, [](Connection& c) { c.exists("SELECT nope FROM notes"); }); }),
              "<no error>");
    EXPECT_EQ(counted(), 2);  // a fresh transaction after the failed read
    db_->run([](Connection& c) { c.execute("INSERT INTO notes (id, body) VALUES (3, 'later')"); });
  }
  EXPECT_EQ(counted(), 3);
  EXPECT_EQ(db_->run([&](Connection& c) { return count(c); }), 3);
}

// A query asked for later goes out with the scope's next read (on
// PostgreSQL in the same round trip, before it) or with the scope's end,
// and gives its rows then; a scope whose read fails drops it unread, and
// the reader it ran on serves the next reads, each ended without waiting
// for its commit's answer.
TEST_P(Readers, AQueryAskedForLaterGivesItsRowsWithTheScopesNextReadOrItsEnd) {
  const auto body_of = [&](std::optional<std::string>& out) {
    read_only(*db_, [&](Connection& c) {
      const Value id[] = {std::int32_t{1}};
      c.query_later(sqlite() ? "SELECT body FROM notes WHERE id = ?1" : "SELECT body FROM notes WHERE id = $1",
                    Params(id, 1), [&](const Row& r) { out = r.text(0); });
    });
  };
  const auto counted = [&] { return read_only(*db_, [&](Connection& c) { return count(c); }); };
  std::optional<std::string> with_read, at_end, failed;
  {
    OneReadTransaction scope(*db_);
    body_of(with_read);
    if (!sqlite()) EXPECT_FALSE(with_read);
    EXPECT_EQ(counted(), 1);
    EXPECT_EQ(with_read, "kept");
  }
  {
    OneReadTransaction scope(*db_);
    body_of(at_end);
  }
  EXPECT_EQ(at_end, "kept");
  if (!sqlite()) {
    OneReadTransaction scope(*db_);
    body_of(failed);
    EXPECT_NE(error_of([&] { read_only(*db_, [](Connection& c) { c.exists("SELECT nope FROM notes"); }); }),
              "<no error>");
    EXPECT_FALSE(failed);
  }
  for (int i = 0; i < 20; ++i) ASSERT_EQ(counted(), 1);
  db_->run([](Connection& c) { c.execute("INSERT INTO notes (id, body) VALUES (2, 'after')"); });
  EXPECT_EQ(counted(), 2);
}

// A scope that must not wait (an I/O thread's) takes a reader only when one
// sits idle in the pool: none before the first read of the shop's address,
// none while the only idle one is held elsewhere, and never one that blocks
// the caller. The reader it holds serves the scope's reads, in one
// transaction, and goes back to the pool at the scope's end.
TEST_P(Readers, AScopeThatMustNotWaitHoldsOnlyAnIdleReader) {
  const auto counted = [&] { return read_only(*db_, [&](Connection& c) { return count(c); }); };
  const auto idle_held_elsewhere = [&] {
    return std::async(std::launch::async, [&] {
      OneReadTransaction other(*db_);
      return other.hold_idle_reader();
    });
  };
  if (sqlite()) {
    OneReadTransaction scope(*db_);
    EXPECT_FALSE(scope.hold_idle_reader());
    EXPECT_EQ(counted(), 1);  // and reads as without the call
    return;
  }
  {
    auto first = idle_held_elsewhere();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(first.get()) << "no reader of this address was open yet";
  }
  EXPECT_EQ(counted(), 1);  // opens one, which goes back idle
  {
    OneReadTransaction scope(*db_);
    ASSERT_TRUE(scope.hold_idle_reader());
    EXPECT_TRUE(scope.hold_idle_reader());  // the one it holds
    auto other = idle_held_elsewhere();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "it waited for a reader";
    EXPECT_FALSE(other.get());
    EXPECT_EQ(counted(), 1);
    db_->run([](Connection& c) { c.execute("INSERT INTO notes (id, body) VALUES (2, 'meanwhile')"); });
    EXPECT_EQ(counted(), 1);  // the scope's one transaction
  }
  auto after = idle_held_elsewhere();
  ASSERT_EQ(after.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(after.get()) << "the scope's reader went back to the pool";
  EXPECT_EQ(counted(), 2);
}

KR_BOTH_DIALECTS(Readers);

}  // namespace
}  // namespace kr::db
