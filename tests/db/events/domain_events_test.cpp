// The journal of domain events on both dialects: cursors, paging and its
// clamp, the newest cursor, the stale-write check, and the rule that a failed
// event after a committed write is logged, never returned.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/frame/test_seam.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

using test::DialectTest;
namespace kind = event_kind;

std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

class DomainEvents : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_ = std::make_unique<DbState>(ResolvedDbConfig{}, std::move(conn_));
  }
  // Appends `n` events in one statement.
  void fill(int n) {
    db_->run([&](Connection& c) {
      ensure_domain_events(c);
      c.batch(fmt::format(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
          "INSERT INTO domain_events(domain, action, entity_id, actor_id, occurred_at) "
          "SELECT 'sales', 'created', NULL, NULL, 't' FROM n",
          n));
    });
  }
  // What a data wipe does to the journal: every row goes, the numbering stays.
  void empty_journal() {
    db_->run([&](Connection& c) { c.batch(c.pick("DELETE FROM domain_events", "TRUNCATE TABLE domain_events")); });
  }
  std::unique_ptr<DbState> db_;
};

TEST_P(DomainEvents, FirstEventCreatesTheJournalAndGetsCursorOne) {
  EXPECT_EQ(max_domain_event_cursor(*db_), 0);
  const DomainEvent e = record_domain_event(*db_, {kind::kSaleCreated, std::string("sale-1"), std::string("u-1")});
  EXPECT_EQ(e.cursor, 1);
  EXPECT_EQ(e.domain, "sales");
  EXPECT_EQ(e.action, "created");
  EXPECT_EQ(max_domain_event_cursor(*db_), 1);

  const auto page = domain_events_after(*db_, 0, 10);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0], e);  // what is read back is what was returned
}

TEST_P(DomainEvents, AbsentIdsAreStoredAsNullAndWrittenAsNull) {
  record_domain_event(*db_, {kind::kPosOptionsChanged});
  const auto page = domain_events_after(*db_, 0, 10);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].entity_id, std::nullopt);
  EXPECT_EQ(page[0].actor_id, std::nullopt);
  const auto nulls =
      db_->run([](Connection& c) { return c.one("SELECT COUNT(*) FROM domain_events WHERE entity_id IS NULL AND actor_id IS NULL", {}, [](const Row& r) { return r.i64(0); }); });
  EXPECT_EQ(nulls, 1);

  DomainEvent e = page[0];
  e.occurred_at = "2024-05-01T10:00:00.5+00:00";
  EXPECT_EQ(domain_event_json(e),
            R"({"cursor":1,"domain":"settings","action":"pos_options_changed","entityId":null,"actorId":null,)"
            R"("occurredAt":"2024-05-01T10:00:00.5+00:00"})");
}

TEST_P(DomainEvents, PagesAreClampedAndOrderedByCursor) {
  fill(1005);
  struct Case {
    std::int64_t after, limit;
    std::size_t size;
    std::int64_t first;
  };
  const Case cases[] = {
      {0, 0, 1, 1},          // 0 asks for nothing; one event comes
      {0, -3, 1, 1},         // negatives too
      {0, 1, 1, 1},          //
      {0, 2, 2, 1},          //
      {0, 5000, 1000, 1},    // above the page size
      {1000, 1000, 5, 1001}, // the tail
      {1005, 10, 0, 0},      // at the head
      {9999, 10, 0, 0},      // beyond it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "after " << c.after << " limit " << c.limit);
    const auto page = domain_events_after(*db_, c.after, c.limit);
    ASSERT_EQ(page.size(), c.size);
    for (std::size_t i = 0; i < page.size(); ++i) EXPECT_EQ(page[i].cursor, c.first + std::int64_t(i));
  }
}

TEST_P(DomainEvents, CursorsKeepRisingAfterTheJournalIsEmptied) {
  record_domain_event(*db_, {kind::kSaleCreated});
  record_domain_event(*db_, {kind::kStockChanged});
  empty_journal();
  EXPECT_EQ(max_domain_event_cursor(*db_), 0);  // the head until the next event
  EXPECT_EQ(record_domain_event(*db_, {kind::kSaleRefunded}).cursor, 3);
}

TEST_P(DomainEvents, StaleWriteCheckComparesWithTheHead) {
  check_expected_cursor(*db_, std::nullopt);  // nothing expected: always passes
  for (int i = 0; i < 7; ++i) record_domain_event(*db_, {kind::kStockAdjusted});
  check_expected_cursor(*db_, 7);
  EXPECT_EQ(error_of([&] { check_expected_cursor(*db_, 5); }), "STALE_WRITE: expected cursor 5, current cursor 7");
  // A client ahead of the head (it saw cursors before a wipe) fails too.
  EXPECT_EQ(error_of([&] { check_expected_cursor(*db_, 9); }), "STALE_WRITE: expected cursor 9, current cursor 7");
}

TEST_P(DomainEvents, AnUnreadableJournalIsAnErrorNotCursorZero) {
  db_->run([](Connection& c) { c.batch("CREATE TABLE domain_events (x TEXT)"); });
  EXPECT_NE(error_of([&] { max_domain_event_cursor(*db_); }), "<no error>");
  EXPECT_NE(error_of([&] { check_expected_cursor(*db_, 0); }), "<no error>");
}

TEST_P(DomainEvents, EventRecordedInsideTheWritersTransactionRollsBackWithIt) {
  const std::string at = "2024-05-01T10:00:00.000Z";
  db_->run(create_domain_events);  // as every opening does: writers run no DDL
  EXPECT_THROW(db_->transact([&](Connection& c) {
    c.is_sqlite() ? record_domain_event_sqlite(c, {kind::kStaffPastAttendanceAdded}, at)
                  : record_domain_event_pg(c, {kind::kStaffPastAttendanceAdded}, at);
    fail("the writer's own step failed");
  }),
               Error);
  EXPECT_TRUE(domain_events_after(*db_, 0, 10).empty());

  db_->transact([&](Connection& c) {
    c.is_sqlite() ? record_domain_event_sqlite(c, {kind::kStaffPastAttendanceAdded}, at)
                  : record_domain_event_pg(c, {kind::kStaffPastAttendanceAdded}, at);
  });
  const auto page = domain_events_after(*db_, 0, 10);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].occurred_at, at);
}

TEST_P(DomainEvents, FailedEventAfterCommitIsLoggedAndTheWriteStands) {
  EXPECT_TRUE(record_domain_event_after_commit(*db_, {kind::kSaleCreated}).has_value());

  db_->run([](Connection& c) { c.batch("DROP TABLE domain_events; CREATE TABLE domain_events (x TEXT)"); });
  for (std::string_view prefix : {kCommandEventFailure, kLanEventFailure}) {
    testing::internal::CaptureStderr();
    const auto e = record_domain_event_after_commit(*db_, {kind::kSaleCreated}, prefix);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(e.has_value());
    EXPECT_EQ(log.rfind(prefix, 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  EXPECT_FALSE(db_->poisoned());
}

TEST_P(DomainEvents, APassingFailureDoesNotLoseTheEventsOfACommittedSale) {
  // On a shared database a deadlock can refuse the events of a sale that has
  // committed; they are written on a later try, once each.
  if (!seam::enabled()) GTEST_SKIP() << "needs a build with the fault seams";
  db_->run(create_domain_events);
  const NewDomainEvent events[] = {{kind::kSaleCreated, std::string("sale-1"), std::string("u-1")},
                                   {kind::kStockChanged, std::string("sale-1"), std::string("u-1")}};
  // Statement 3 is the first event's INSERT on SQLite (after the flush
  // setting's read and change) and the second's on PostgreSQL (after BEGIN
  // and the first), whose transaction then rolls back.
  seam::arm("fail:sale-events:3");
  testing::internal::CaptureStderr();
  bool written = false;
  {
    seam::CommandScope scope("sale-events");
    written = record_domain_events_after_commit(*db_, events);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(seam::fired(), 1);
  seam::disarm();
  EXPECT_TRUE(written);
  EXPECT_EQ(log.find(kCommandEventFailure), std::string::npos) << log;
  const auto page = domain_events_after(*db_, 0, 10);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].action, "created");
  EXPECT_EQ(page[1].domain, "stock");
  EXPECT_EQ(page[0].occurred_at, page[1].occurred_at);
  EXPECT_EQ(page[1].entity_id, std::optional<std::string>("sale-1"));
}

// Two tills on one PostgreSQL database: the events of a sale drawn while
// another till's event is still uncommitted wait for its commit, so that no
// reader sees a higher cursor first and pages past the lower one for good.
TEST_P(DomainEvents, ACursorBecomesVisibleOnlyAfterTheOnesDrawnBeforeIt) {
  if (sqlite()) GTEST_SKIP() << "one writer at a time: cursors commit in their order";
  db_->run(create_domain_events);
  auto first = PgConnection::connect(pg_url());
  first->begin(TxMode::Deferred);
  const std::int64_t drawn = record_domain_event_pg(*first, {kind::kStaffPastAttendanceAdded, std::string("entry-1")},
                                                    "2024-05-01T10:00:00Z");
  DbState other(ResolvedDbConfig{}, PgConnection::connect(pg_url()));
  const NewDomainEvent sale[] = {{kind::kSaleCreated, std::string("sale-1")}, {kind::kStockChanged, std::string("sale-1")}};
  std::thread second([&] { record_domain_events_after_commit(other, sale); });
  EXPECT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "") << "the sale's events wait for the open one";
  EXPECT_TRUE(domain_events_after(*db_, 0, 10).empty());
  first->commit();
  second.join();

  const auto page = domain_events_after(*db_, 0, 10);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].cursor, drawn);
  EXPECT_EQ(page[0].entity_id, std::optional<std::string>("entry-1"));
  EXPECT_EQ(page[1].action, "created");
  EXPECT_EQ(page[2].domain, "stock");
  // A reader that had stopped at the first now reads the sale's events.
  EXPECT_EQ(domain_events_after(*db_, drawn, 10).size(), 2u);
}

KR_BOTH_DIALECTS(DomainEvents);

TEST(DomainEventTime, WritesAsManyFractionDigitsAsTheTimeNeeds) {
  using namespace std::chrono;
  const SystemTime base = sys_days{2024y / 5 / 1} + 10h + 2min + 3s;
  const std::pair<nanoseconds, const char*> cases[] = {
      {0ns, "2024-05-01T10:02:03+00:00"},
      {120ms, "2024-05-01T10:02:03.120+00:00"},
      {123456us, "2024-05-01T10:02:03.123456+00:00"},
      {123456789ns, "2024-05-01T10:02:03.123456789+00:00"},
      {5ns, "2024-05-01T10:02:03.000000005+00:00"},
  };
  for (const auto& [frac, text] : cases) EXPECT_EQ(domain_event_time_text(base + frac), text);
}

TEST(DomainEventTime, RecordingUsesTheClock) {
  test::TempDir dir;
  DbState db(ResolvedDbConfig{}, SqliteConnection::open(dir / "pos.sqlite"));
  using namespace std::chrono;
  ScopedClock clock(sys_days{2024y / 1 / 2} + 3h + 4ms);
  EXPECT_EQ(record_domain_event(db, {kind::kSaleCreated}).occurred_at, "2024-01-02T03:00:00.004+00:00");
}

// Several events go in one statement whose commit need not wait for the disk;
// the connection's own flush setting must be back afterwards, or every later
// sale on it would be less durable.
TEST(DomainEventsSqlite, SeveralEventsLeaveTheConnectionsFlushSettingAsItWas) {
  test::TempDir dir;
  auto conn = SqliteConnection::open(dir / "pos.sqlite");
  const auto setting = [&] { return conn->one("PRAGMA synchronous", {}, [](const Row& r) { return r.i64(0); }); };
  const std::int64_t before = setting();
  ASSERT_GT(before, 1);  // the file is opened with full flushes
  const NewDomainEvent events[] = {{kind::kSaleCreated, std::string("sale-1")}, {kind::kStockChanged}};
  record_domain_events_sqlite(*conn, events, "t");
  EXPECT_EQ(setting(), before);
  EXPECT_EQ(conn->one("SELECT COUNT(*) FROM domain_events", {}, [](const Row& r) { return r.i64(0); }), 2);
}

}  // namespace
}  // namespace kr::db
