// The database frame: lock and poison, transactions, templates, binding and
// typed reads, and the error texts of both dialects.
#include <gtest/gtest.h>

#include "db/util/bounds.h"

#include <future>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "db/frame/db_fault.h"
#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/frame/writer_turn.h"
#include "tests/support/comma_numbers.h"
#include "tests/support/dialects.h"

#include <libpq-fe.h>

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

TEST(RenderSql, ReplacesEveryPlaceholderForTheDialect) {
  EXPECT_EQ(render_sql(Dialect::Sqlite, "SELECT {p1}, {p2}, {p1} WHERE t = {ts}"), "SELECT ?1, ?2, ?1 WHERE t = ?1");
  EXPECT_EQ(render_sql(Dialect::Postgres, "SELECT {p1}, {p12}, {p1}"), "SELECT $1, $12, $1");
  EXPECT_EQ(render_sql(Dialect::Postgres, "SELECT '{x}', '{p}', {pa}"), "SELECT '{x}', '{p}', {pa}");
}

class Frame : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_->batch(
        "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, big BIGINT, r DOUBLE PRECISION, b BOOLEAN, s TEXT);"
        "CREATE TABLE u (c TEXT NOT NULL UNIQUE);");
  }
  std::string p(int i) const { return sqlite() ? "?" + std::to_string(i) : "$" + std::to_string(i); }
};

TEST_P(Frame, FailingSecondStatementLeavesNoTraceOfTheFirst) {
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  EXPECT_THROW(db.transact([&](Connection& c) {
    c.execute(c.render("INSERT INTO u (c) VALUES ({p1})"), {"a"});
    c.execute(c.render("INSERT INTO u (c) VALUES ({p1})"), {"a"});
  }),
               Error);
  auto n = db.run([](Connection& c) { return c.one("SELECT COUNT(*) FROM u", {}, [](const Row& r) { return r.i64(0); }); });
  EXPECT_EQ(n, 0);
  db.run([](Connection& c) { c.rollback(); });  // no transaction open: nothing happens
}

TEST_P(Frame, PoisonedLockRefusesEveryLaterCall) {
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  EXPECT_THROW(db.run([](Connection& c) -> int { throw std::logic_error("holder died"); }), std::logic_error);
  EXPECT_TRUE(db.poisoned());
  bool ran = false;
  EXPECT_EQ(error_of([&] { db.run([&](Connection&) { ran = true; }); }), "Failed to lock db");
  EXPECT_FALSE(ran);
}

TEST_P(Frame, ErrorTextsDoNotPoison) {
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  EXPECT_THROW(db.run([](Connection& c) { c.execute("INSERT INTO nowhere VALUES (1)"); }), Error);
  EXPECT_FALSE(db.poisoned());
}

TEST_P(Frame, TypedReadsRoundTrip) {
  conn_->execute(conn_->render("INSERT INTO t (id, n, big, r, b, s) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6})"),
                 {"x", std::int32_t{7}, std::int64_t{3000000000}, 2.5, true, std::nullopt});
  conn_->one("SELECT id, n, big, r, b, s FROM t", {}, [](const Row& r) {
    EXPECT_EQ(r.text(0), "x");
    EXPECT_EQ(r.i32(1), 7);
    EXPECT_EQ(r.i64(2), 3000000000);
    EXPECT_DOUBLE_EQ(r.real(3), 2.5);
    EXPECT_TRUE(r.boolean(4));
    EXPECT_FALSE(r.opt_text(5).has_value());
    return 0;
  });
}

TEST_P(Frame, ListFailsWholeWhenOneRowCannotBeRead) {
  conn_->batch("INSERT INTO t (id, s) VALUES ('a', 'x'); INSERT INTO t (id, s) VALUES ('b', 'y');"
               "INSERT INTO t (id, s) VALUES ('c', NULL)");
  auto err = error_of([&] { conn_->list("SELECT s FROM t ORDER BY id", {}, [](const Row& r) { return r.text(0); }); });
  if (sqlite()) EXPECT_EQ(err, "Invalid column type Null at index: 0, name: s");
  else EXPECT_EQ(err, "error retrieving column 0: a Postgres value was `NULL`");
}

TEST_P(Frame, QueryOneWithoutRow) {
  auto err = error_of([&] { conn_->one("SELECT id FROM t", {}, [](const Row& r) { return r.text(0); }); });
  EXPECT_EQ(err, sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows");
  EXPECT_FALSE(conn_->optional("SELECT id FROM t", {}, [](const Row& r) { return r.text(0); }).has_value());
}

TEST_P(Frame, UniqueViolationText) {
  conn_->execute("INSERT INTO u (c) VALUES ('a')");
  auto err = error_of([&] { conn_->execute("INSERT INTO u (c) VALUES ('a')"); });
  if (sqlite()) EXPECT_EQ(err, "UNIQUE constraint failed: u.c");
  else EXPECT_EQ(err, "duplicate key value violates unique constraint \"u_c_key\" (Key (c)=(a) already exists.) [constraint u_c_key]");
}

TEST_P(Frame, WrongNumberOfParameters) {
  const std::string sql = "SELECT id FROM t WHERE id = " + p(1) + " AND s = " + p(2);
  auto run = [&](std::vector<Value> params) {
    return error_of([&] { conn_->list(sql, params, [](const Row& r) { return r.text(0); }); });
  };
  if (sqlite()) {
    EXPECT_EQ(run({"a", "b", "c"}), "Wrong number of parameters passed to query. Got 3, needed 2");
    EXPECT_EQ(run({"a"}), "Wrong number of parameters passed to query. Got 1, needed 2");
    EXPECT_EQ(run({}), "Wrong number of parameters passed to query. Got 0, needed 2");
  } else {
    EXPECT_EQ(run({"a", "b", "c"}), "expected 2 parameters but got 3");
  }
}

// Statements kept for the next round trip: they run in order before what
// follows them, commit or roll back with their transaction, and a failure of
// one fails the transaction with the same text as at once, leaving the
// connection fit for the next statement.
TEST_P(Frame, LaterStatementsRunInOrderWithTheirTransaction) {
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  const auto ids = [&] {
    return db.run([](Connection& c) { return c.list("SELECT c FROM u ORDER BY c", {}, [](const Row& r) { return r.text(0); }); });
  };
  const std::string insert = sqlite() ? "INSERT INTO u (c) VALUES (?1)" : "INSERT INTO u (c) VALUES ($1)";
  db.transact([&](Connection& c) {
    c.execute_later(insert, {"a"});
    c.execute_later(insert, {"b"});
    EXPECT_EQ(c.one("SELECT COUNT(*) FROM u", {}, [](const Row& r) { return r.i64(0); }), 2);
    c.execute_later(insert, {"c"});
  });
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));

  EXPECT_THROW(db.run([&](Connection& c) {
    Transaction tx(c);
    c.execute_later(insert, {"d"});
    fail("given up");
  }),
               Error);
  EXPECT_EQ(ids().size(), 3u);

  const std::string duplicate =
      sqlite() ? "UNIQUE constraint failed: u.c"
               : "duplicate key value violates unique constraint \"u_c_key\" (Key (c)=(a) already exists.) [constraint u_c_key]";
  const struct {
    const char* name;
    bool read_after;  // the failure meets a read; else the commit
  } cases[] = {{"at the next read", true}, {"at the commit", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_of([&] {
                db.transact([&](Connection& c) {
                  c.execute_later(insert, {"e"});
                  c.execute_later(insert, {"a"});
                  c.execute_later(insert, {"f"});
                  if (k.read_after) c.exists("SELECT 1 FROM u");
                });
              }),
              duplicate);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
  }

  // A transaction's BEGIN may wait for its first statement: one with no
  // statement commits or rolls back all the same, and one whose first
  // statement the server refuses to prepare leaves the connection idle.
  db.run([&](Connection& c) {
    for (const bool commit : {true, false}) {
      Transaction tx(c);
      EXPECT_TRUE(c.in_transaction());
      if (commit) tx.commit();
    }
    EXPECT_FALSE(c.in_transaction());
  });
  EXPECT_THROW(db.transact([](Connection& c) { c.execute("SELEC 1"); }), Error);
  db.run([](Connection& c) { EXPECT_FALSE(c.in_transaction()); });
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(db.poisoned());
}

TEST_P(Frame, StatementsSentTogetherEachGiveTheirRows) {
  conn_->batch("INSERT INTO t (id, n) VALUES ('a', 1); INSERT INTO t (id, n) VALUES ('b', 2);"
               "INSERT INTO t (id, n) VALUES ('c', 3)");
  Transaction tx(*conn_);
  conn_->execute_later(sqlite() ? "UPDATE t SET n = n + 10 WHERE id = ?1" : "UPDATE t SET n = n + 10 WHERE id = $1",
                       {"a"});
  std::vector<std::int32_t> first;
  std::vector<std::string> second;
  const auto take_one = [&](const Row& r) {
    first.push_back(r.i32(0));
    return false;  // the rest of this step's rows are skipped
  };
  const auto all = [&](const Row& r) {
    second.push_back(r.text(0));
    return true;
  };
  const Connection::Step steps[] = {{"SELECT n FROM t ORDER BY id", {}, take_one},
                                    {"SELECT id FROM t ORDER BY id DESC", {}, all}};
  conn_->query_all(steps);
  EXPECT_EQ(first, std::vector<std::int32_t>{11});
  EXPECT_EQ(second, (std::vector<std::string>{"c", "b", "a"}));
  tx.commit();
}

// Whether the thread `tid` of this process sleeps in a futex (waits for a
// lock or a condition), read from its current system call.
bool waits_on_futex(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  f >> number;
  return number == SYS_futex;
}

// The LAN's writes give way: with the writer busy, a write of the program's
// own that comes to wait after a LAN write still goes first, and the LAN
// write follows it.
TEST_P(Frame, AYieldingWriterGoesAfterOneThatCameLater) {
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  std::mutex m;
  std::vector<std::string> order;
  std::atomic<pid_t> lan_tid{0}, till_tid{0};
  const auto write = [&](const char* who, std::atomic<pid_t>& tid) {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    db.run([&](Connection&) {
      std::lock_guard l(m);
      order.push_back(who);
    });
  };
  std::thread lan, till;
  db.run([&](Connection&) {
    lan = std::thread([&] {
      YieldingWrites giving_way;
      write("lan", lan_tid);
    });
    while (lan_tid == 0 || !waits_on_futex(lan_tid)) std::this_thread::yield();
    till = std::thread([&] { write("till", till_tid); });
    while (till_tid == 0 || !waits_on_futex(till_tid)) std::this_thread::yield();
  });
  lan.join();
  till.join();
  EXPECT_EQ(order, (std::vector<std::string>{"till", "lan"}));
}

// The writer's turn hands itself over without losing a holder or a
// wake-up, whatever mix of the program's own writes and giving-way ones
// meet at it: every increment made under it is kept, and every thread ends.
TEST_P(Frame, EveryWriterGetsItsTurnAndNoneOverlaps) {
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  constexpr int kThreads = 6, kEach = 20000;
  long counter = 0;
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, yielding = t % 2 == 1] {
      std::optional<YieldingWrites> giving_way;
      if (yielding) giving_way.emplace();
      for (int i = 0; i < kEach; ++i) {
        db.run([&](Connection&) {
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          ++counter;
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kEach);
  EXPECT_EQ(overlaps.load(), 0);
}

// A command of the till's takes the writer at each of its steps. While it
// holds the LAN's writes back, one that comes to wait finds the writer free
// between the steps and still waits: the command waits for no LAN write
// begun after it, and the LAN write follows it.
TEST(WriterTurn, ALanWriteWaitsForTheWholeOfACommandThatHoldsItBack) {
  test::TempDir dir;
  auto db = std::make_shared<DbState>(ResolvedDbConfig{}, SqliteConnection::open(dir / "x.sqlite"));
  std::mutex m;
  std::vector<std::string> order;
  const auto note = [&](const char* step) {
    db->run([&](Connection&) {
      std::lock_guard l(m);
      order.push_back(step);
    });
  };
  std::atomic<pid_t> lan_tid{0};
  std::thread lan;
  {
    YieldingWritesHeldBack holding(db);
    note("check");
    lan = std::thread([&] {
      lan_tid = static_cast<pid_t>(::syscall(SYS_gettid));
      YieldingWrites giving_way;
      note("lan");
    });
    while (lan_tid == 0 || !waits_on_futex(lan_tid)) std::this_thread::yield();
    note("sale");
  }
  lan.join();
  EXPECT_EQ(order, (std::vector<std::string>{"check", "sale", "lan"}));
}

// Holds that come and go among the program's own writes and giving-way
// ones lose no wake-up: every thread ends, and no two writes overlap.
TEST(WriterTurn, HoldsThatComeAndGoLoseNoTurn) {
  test::TempDir dir;
  auto db = std::make_shared<DbState>(ResolvedDbConfig{}, SqliteConnection::open(dir / "x.sqlite"));
  constexpr int kEach = 5000;
  std::atomic<int> inside{0}, overlaps{0};
  long counter = 0;
  const auto write = [&] {
    db->run([&](Connection&) {
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      ++counter;
      inside.fetch_sub(1);
    });
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        YieldingWritesHeldBack holding(db);
        write();
        write();
      }
    });
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      YieldingWrites giving_way;
      for (int i = 0; i < kEach; ++i) write();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 2L * 2 * kEach + 3L * kEach);
  EXPECT_EQ(overlaps.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, Frame, ::testing::Values(Dialect::Sqlite, Dialect::Postgres), test::dialect_name);

// Dialect-specific typing rules, as a table.
TEST(SqliteReads, TypingRules) {
  test::TempDir dir;
  auto c = SqliteConnection::open(dir / "x.sqlite");
  c->batch("CREATE TABLE v (i INTEGER, r REAL); INSERT INTO v VALUES (7, 1.5); INSERT INTO v VALUES (3000000000, 0)");
  struct Case {
    const char* sql;
    std::function<void(const Row&)> read;
    const char* error;
  };
  const Case cases[] = {
      {"SELECT i FROM v WHERE i = 7", [](const Row& r) { EXPECT_DOUBLE_EQ(r.real(0), 7.0); }, nullptr},
      {"SELECT r FROM v WHERE i = 7", [](const Row& r) { r.i64(0); }, "Invalid column type Real at index: 0, name: r"},
      {"SELECT i FROM v WHERE r = 0", [](const Row& r) { r.i32(0); }, "Integer 3000000000 out of range at index 0"},
      {"SELECT i FROM v WHERE i = 7", [](const Row& r) { r.text(3); }, "Invalid column index: 3"},
  };
  for (const auto& k : cases) {
    auto err = error_of([&] { c->one(k.sql, {}, [&](const Row& r) { k.read(r); return 0; }); });
    EXPECT_EQ(err, k.error ? k.error : "<no error>") << k.sql;
  }
}

// Statements are found again by where their text lies; a text that comes
// to lie where another lay (a buffer filled anew) is its own statement, and
// so is one after the cache was dropped.
TEST(SqliteStatements, AnotherTextAtTheSameAddressRunsAsWritten) {
  test::TempDir dir;
  auto c = SqliteConnection::open(dir / "x.sqlite");
  c->batch("CREATE TABLE a (v TEXT); INSERT INTO a VALUES ('from a'); CREATE TABLE b (v TEXT); INSERT INTO b VALUES ('from b')");
  std::string sql = "SELECT v FROM a";
  const char* at = sql.data();
  auto read = [&] { return c->one(sql, {}, [](const Row& r) { return r.text(0); }); };
  EXPECT_EQ(read(), "from a");
  sql[sql.size() - 1] = 'b';
  ASSERT_EQ(sql.data(), at);
  EXPECT_EQ(read(), "from b");
  c->batch("DROP TABLE a; CREATE TABLE a (v TEXT); INSERT INTO a VALUES ('a again')");
  sql[sql.size() - 1] = 'a';
  EXPECT_EQ(read(), "a again");
  sql[sql.size() - 1] = 'b';
  EXPECT_EQ(read(), "from b");
}

TEST(SqliteErrors, ExecuteThatYieldsRows) {
  test::TempDir dir;
  auto c = SqliteConnection::open(dir / "x.sqlite");
  EXPECT_EQ(error_of([&] { c->execute("SELECT 1"); }), "Execute returned results - did you mean to call query?");
}

TEST(SqliteErrors, PrepareFailureNamesTheStatement) {
  test::TempDir dir;
  auto c = SqliteConnection::open(dir / "x.sqlite");
  auto err = error_of([&] { c->execute("SELEC 1"); });
  EXPECT_EQ(err, "near \"SELEC\": syntax error in SELEC 1 at offset 0");
}

TEST(SqliteFiles, TheDatabaseAndItsWalAreThisUsersAlone) {
  test::TempDir dir;
  const mode_t old_mask = ::umask(022);
  auto mode = [](const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  {
    auto c = SqliteConnection::open(dir / "new.sqlite");
    c->batch("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)");
    EXPECT_EQ(mode(dir / "new.sqlite"), 0600u);
    EXPECT_EQ(mode(dir / "new.sqlite-wal"), 0600u);
    EXPECT_EQ(mode(dir / "new.sqlite-shm"), 0600u);
  }
  {
    // A file an older version left readable by everyone is narrowed.
    { auto c = SqliteConnection::open(dir / "old.sqlite", /*wal=*/false); }
    ::chmod((dir / "old.sqlite").c_str(), 0644);
    auto c = SqliteConnection::open(dir / "old.sqlite");
    EXPECT_EQ(mode(dir / "old.sqlite"), 0600u);
  }
  ::umask(old_mask);
}

TEST(SqliteFiles, AShopFileKeepsItsStatisticsWhenItCloses) {
  // Without statistics the planner guesses, and on a long history a guess
  // can turn an index probe into a scan of every sale.
  test::TempDir dir;
  auto stat_rows = [](Connection& c) {
    if (!c.exists("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) return std::int64_t{0};
    return c.one("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 't'", {}, [](const Row& r) { return r.i64(0); });
  };
  {
    auto c = SqliteConnection::open(dir / "shop.sqlite");
    c->batch(
        "CREATE TABLE t (a INTEGER, b TEXT); CREATE INDEX t_b ON t(b);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO t SELECT i, 'b' || (i % 50) FROM n");
    c->exists("SELECT a FROM t WHERE b = ?1", {std::string("b7")});
    EXPECT_EQ(stat_rows(*c), 0);
  }
  auto c = SqliteConnection::open(dir / "shop.sqlite");
  EXPECT_GT(stat_rows(*c), 0);
}

TEST(PgReads, StrictByDeclaredType) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto c = PgConnection::connect(pg.url());
  c->batch("CREATE TABLE v (i INTEGER, b BIGINT); INSERT INTO v VALUES (1, 2)");
  EXPECT_EQ(error_of([&] { c->one("SELECT i FROM v", {}, [](const Row& r) { return r.i64(0); }); }),
            "error retrieving column 0: cannot convert between the C++ type `int64_t` and the Postgres type `int4`");
  EXPECT_EQ(error_of([&] { c->execute("UPDATE v SET i = $1", {std::int64_t{5}}); }),
            "error serializing parameter 0: cannot convert between the C++ type `int64_t` and the Postgres type `int4`");
  EXPECT_EQ(c->execute("UPDATE v SET i = $1", {std::int32_t{5}}), 1);
  // A text that would reach the server cut at its NUL is refused whole.
  c->batch("CREATE TABLE k (key TEXT)");
  EXPECT_EQ(error_of([&] { c->execute("INSERT INTO k VALUES ($1)", {std::string("pos-options\0x", 13)}); }),
            std::string(kTextWithNul));
  EXPECT_EQ(c->one("SELECT COUNT(*) FROM k", {}, [](const Row& r) { return r.i64(0); }), 0);
}

// PostgreSQL sends a DOUBLE PRECISION as text with a decimal point, whatever
// language the desktop runs in: a stored 12.75 is not read back as 12.
TEST(PgReads, AmountsKeepTheirDecimalsUnderAFrenchDesktop) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto c = PgConnection::connect(pg.url());
  c->batch("CREATE TABLE m (amount DOUBLE PRECISION, maybe DOUBLE PRECISION)");
  c->execute("INSERT INTO m VALUES ($1, $2)", {12.75, 0.001});
  test::CommaNumbers french;
  KR_REQUIRE_COMMA_NUMBERS(french);
  c->execute("INSERT INTO m VALUES ($1, $2)", {-3.5, 1e-7});
  const auto rows = c->list("SELECT amount, maybe FROM m ORDER BY amount DESC", {}, [](const Row& r) {
    return std::pair{r.real(0), r.opt_real(1)};
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].first, 12.75);
  EXPECT_DOUBLE_EQ(*rows[0].second, 0.001);
  EXPECT_DOUBLE_EQ(rows[1].first, -3.5);
  EXPECT_DOUBLE_EQ(*rows[1].second, 1e-7);
}

// What is done on the libpq connection itself (a COPY) comes after the
// statements waiting to go out: inside the transaction begun before it, even
// when its BEGIN waited for a first statement.
TEST(PgTogether, WorkOnTheConnectionItselfRunsInTheTransactionBegunBeforeIt) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto c = PgConnection::connect(pg.url());
  c->batch("CREATE TABLE w (a TEXT)");
  {
    Transaction tx(*c);
    c->execute_later("INSERT INTO w VALUES ($1)", {std::string("kept for later")});
    PGresult* r = PQexec(c->handle(), "INSERT INTO w VALUES ('on the connection')");
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK);
    PQclear(r);
    EXPECT_EQ(c->one("SELECT COUNT(*) FROM w", {}, [](const Row& r) { return r.i64(0); }), 2);
  }
  EXPECT_EQ(c->one("SELECT COUNT(*) FROM w", {}, [](const Row& r) { return r.i64(0); }), 0);
}

// The server's own code rides on its faults: a deadlock it broke, a
// serialization failure or a lock not granted may pass, and work that is safe
// to repeat (a till's opening) tries again; a failing disk does not pass.
TEST(PgErrors, FaultsCarryTheServersCodeAndSayWhetherTheyPass) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto c = PgConnection::connect(pg.url());
  const struct {
    const char* code;
    bool passing;
  } cases[] = {{"40P01", true}, {"40001", true}, {"55P03", true}, {"58030", false}, {"53100", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    try {
      c->batch(std::string("DO $$BEGIN RAISE EXCEPTION 'x' USING ERRCODE = '") + k.code + "'; END$$");
      ADD_FAILURE() << "no fault";
    } catch (const DbFault& e) {
      EXPECT_EQ(e.sqlstate(), k.code);
      EXPECT_EQ(e.passing(), k.passing);
    }
  }
}

// On PostgreSQL the LAN's writes run on a session of their own: the till's
// write goes through while a LAN transaction is still open, and both are
// kept. (With one session, the till would wait for the LAN's whole
// transaction.)
TEST(PgSideWriter, TheTillsWriteDoesNotWaitForALanTransaction) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto conn = PgConnection::connect(pg.url());
  conn->batch("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)");
  DbState db(ResolvedDbConfig{{}, PostgresTarget{pg.url()}, {}}, std::move(conn));
  std::promise<void> till_done;
  auto till_future = till_done.get_future();
  std::atomic<bool> lan_inside{false};
  bool till_went_first = false;
  std::thread lan([&] {
    YieldingWrites giving_way;
    db.transact([&](Connection& c) {
      c.execute("INSERT INTO t VALUES ('lan', 1)");
      lan_inside = true;
      till_went_first = till_future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    });
  });
  while (!lan_inside) std::this_thread::yield();
  db.transact([&](Connection& c) { c.execute("INSERT INTO t VALUES ('till', 1)"); });
  till_done.set_value();
  lan.join();
  EXPECT_TRUE(till_went_first);
  EXPECT_EQ(db.run([](Connection& c) { return c.one("SELECT COUNT(*) FROM t", {}, [](const Row& r) { return r.i64(0); }); }),
            2);
  // A LAN write that fails leaves the handle usable for both.
  {
    YieldingWrites giving_way;
    EXPECT_THROW(db.transact([](Connection& c) { c.execute("INSERT INTO t VALUES ('lan', 2)"); }), Error);
    db.transact([](Connection& c) { c.execute("INSERT INTO t VALUES ('lan2', 1)"); });
  }
  EXPECT_FALSE(db.poisoned());
}

// A read sent in one round trip after a lock is a statement of its own: when
// the lock was waited for, the read sees what its holder committed meanwhile
// (a single statement would read from before the wait).
TEST(PgTogether, AReadAfterAWaitedLockSeesTheHoldersCommit) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto holder = PgConnection::connect(pg.url());
  holder->batch("CREATE TABLE p (id TEXT PRIMARY KEY, stock INTEGER); CREATE TABLE layer (p TEXT, left_qty INTEGER);"
                "INSERT INTO p VALUES ('a', 5); INSERT INTO layer VALUES ('a', 5)");
  holder->batch("BEGIN; SELECT id FROM p WHERE id = 'a' FOR UPDATE; UPDATE layer SET left_qty = 4");
  std::vector<std::int32_t> seen;
  std::thread waiter([&] {
    auto c = PgConnection::connect(pg.url());
    Transaction tx(*c);
    const auto none = [](const Row&) { return true; };
    const auto left = [&](const Row& r) {
      seen.push_back(r.i32(0));
      return true;
    };
    const Connection::Step steps[] = {{"SELECT id FROM p WHERE id = 'a' FOR UPDATE", {}, none},
                                      {"SELECT left_qty FROM layer", {}, left}};
    c->query_all(steps);
    tx.commit();
  });
  auto watcher = PgConnection::connect(pg.url());
  while (!watcher->exists("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()"))
    std::this_thread::yield();
  holder->batch("COMMIT");
  waiter.join();
  EXPECT_EQ(seen, std::vector<std::int32_t>{4});
}

TEST(PgErrors, ConnectionFailureCarriesItsCause) {
  auto err = error_of([] { PgConnection::connect("postgresql://nobody@127.0.0.1:1/x?connect_timeout=2"); });
  EXPECT_EQ(err.rfind("error connecting to server: ", 0), 0u) << err;
}

}  // namespace
}  // namespace kr::db
