// The dispatcher: the table of calls, exact name matching, the two modes'
// threads and order, injected arguments, and answering every call once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/command/dispatcher.h"
#include "db/frame/db_state.h"
#include "db/frame/sqlite_connection.h"
#include "tests/app/command/test_commands.h"
#include "tests/app/command/transport_cases.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

using test::TransportCase;

// Turns the callback reply into a blocking result. The promise lives in this stack frame and
// `done` holds a reference to it, so the function must not return before the reply is in. A second
// reply would make set_value throw std::future_error.
InvokeReply call(Dispatcher& d, const TransportCase& c) {
  std::promise<InvokeReply> p;
  auto f = p.get_future();
  auto done = [&p](InvokeReply r) { p.set_value(std::move(r)); };
  // The flag picks the entry point: a payload such as "\x01\x02" goes in as raw bytes, while the
  // rest goes in as JSON text inside an InvokeRequest.
  if (c.bytes) {
    d.invoke_bytes(c.name, c.payload, c.window, done);
  } else {
    d.invoke(InvokeRequest{c.name, c.payload, c.window}, done);
  }
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
  return f.get();
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Declaration order matters here. The app takes the bus, and the dispatcher takes the app and a
  // table whose test_count row keeps a reference to stats, so the dispatcher comes last and is
  // destroyed first.
  EventBus events;
  App app{events};
  test::TestCommandStats stats;
  Dispatcher dispatcher{test::make_test_table(stats), app};
};

// One dispatcher answers the whole table in turn, so a refused or faulty call must leave it fit
// for the next. The test_db row is expected to fail because this fixture's app is given no
// database.
TEST_F(DispatcherTest, AnswersEveryCallOfTheTableExactly) {
  for (const auto& c : test::transport_cases()) {
    InvokeReply r = call(dispatcher, c);
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.payload;
    EXPECT_EQ(r.body, c.body) << c.name << " " << c.payload;
  }
}

// A false return means the name matched no row and the callback was not run, which leaves the
// reply to the caller. Through invoke the same name is answered with "Command db_stat not found".
TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndLeaveTheCallUnanswered) {
  bool answered = false;
  EXPECT_FALSE(dispatcher.invoke_handler(CommandCall{"db_stat", Payload::of_json(nlohmann::json::object()), "main"},
                                         [&](InvokeReply) { answered = true; }));
  EXPECT_FALSE(answered);
}

// The return value tells whether the command was found, not whether it succeeded. The missing
// `key` is therefore reported through the callback although the call counts as handled.
TEST_F(DispatcherTest, AsyncCommandIsAcceptedBeforeItsArgumentsAreRead) {
  std::promise<InvokeReply> p;
  bool handled = dispatcher.invoke_handler(CommandCall{"settings_get", Payload::of_json(nlohmann::json::object())},
                                           [&](InvokeReply r) { p.set_value(std::move(r)); });
  EXPECT_TRUE(handled);
  // The reply may come from another thread after invoke_handler has returned, so the test waits on
  // the future instead of reading a flag.
  InvokeReply r = p.get_future().get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body,
            "invalid args `key` for command `settings_get`: command settings_get missing required key key");
}

TEST(DispatcherOrder, SyncCallsRunOnTheDeliveringThreadOneAtATimeInOrder) {
  EventBus events;
  App app(events);
  std::mutex m;
  std::vector<std::int64_t> seen;
  std::vector<std::thread::id> threads;
  int running = 0, overlap = 0;
  CommandTable t;
  t.add(
      "step", "test", Mode::Sync, reply_unit,
      [&](std::int64_t n) {
        {
          // The lock is held just for the count and released before the pause. Held across the
          // whole body, the mutex itself would keep the handlers apart and an overlap could not
          // show up.
          std::lock_guard lock(m);
          if (++running > 1) ++overlap;
        }
        // The pause widens the span in which a second handler could enter while `running` is still
        // 1.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::lock_guard lock(m);
        --running;
        seen.push_back(n);
        threads.push_back(std::this_thread::get_id());
      },
      arg::I64{"n"});
  Dispatcher d(std::move(t), app, Dispatcher::Options{4});
  // Two transports deliver at once: calls never overlap, and each one's
  // calls run on its own thread in its own order.
  auto deliver = [&](int base) {
    for (int i = 0; i < 30; ++i)
      d.invoke(InvokeRequest{"step", "{\"n\":" + std::to_string(base + i) + "}"}, [](InvokeReply) {});
  };
  std::thread a(deliver, 0), b(deliver, 1000);
  // The ids are read before the joins, because a joined std::thread reports the default id.
  std::thread::id ida = a.get_id(), idb = b.get_id();
  a.join();
  b.join();
  // After both joins no handler is left running, since sync calls finish on the delivering
  // threads, so the vectors can be read without the mutex.
  EXPECT_EQ(overlap, 0);
  ASSERT_EQ(seen.size(), 60u);
  // Each start value is one below its thread's first number (0 and 1000), so the first comparison
  // holds too. The 1000 boundary tells which thread sent a number, and `threads` has the matching
  // id at the same index.
  std::int64_t last_a = -1, last_b = 999;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] < 1000) {
      EXPECT_GT(seen[i], last_a);
      last_a = seen[i];
      EXPECT_EQ(threads[i], ida);
    } else {
      EXPECT_GT(seen[i], last_b);
      last_b = seen[i];
      EXPECT_EQ(threads[i], idb);
    }
  }
}

TEST(DispatcherOrder, AsyncCallsRunSideBySide) {
  // Two calls that each wait for the other can only finish on a pool.
  EventBus events;
  App app(events);
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  CommandTable t;
  // The first call sets `arrived` to 1 and waits, which frees the mutex; the second sets it to 2
  // and wakes it. Run one after the other, the first would time out after five seconds and answer
  // "false".
  t.add("meet", "test", Mode::Async, reply_bool, [&]() {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 2; });
  });
  Dispatcher d(std::move(t), app, Dispatcher::Options{2});
  std::promise<InvokeReply> a, b;
  d.invoke(InvokeRequest{"meet", "{}"}, [&](InvokeReply r) { a.set_value(r); });
  d.invoke(InvokeRequest{"meet", "{}"}, [&](InvokeReply r) { b.set_value(r); });
  EXPECT_EQ(a.get_future().get().body, "true");
  EXPECT_EQ(b.get_future().get().body, "true");
}

TEST(DispatcherState, InjectsTheManagedDatabaseOnceItIsRegistered) {
  // Declared first so that the directory outlives the app, which holds the database opened inside
  // it.
  test::TempDir dir;
  EventBus events;
  App app(events);
  test::TestCommandStats stats;
  Dispatcher d(test::make_test_table(stats), app);
  TransportCase c{"test_db", "{}"};
  EXPECT_FALSE(call(d, c).ok);
  // The table and dispatcher were built before this line, so the second call succeeds only if the
  // handle is looked up at the time of the call.
  app.manage(std::make_shared<db::DbState>(db::ResolvedDbConfig{},
                                           db::SqliteConnection::open(dir / "pos.sqlite")));
  InvokeReply r = call(d, c);
  EXPECT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "true");
}

TEST(DispatcherState, FirstBadArgumentInReadingOrderIsTheOneReported) {
  EventBus events;
  App app(events);
  test::TestCommandStats stats;
  Dispatcher d(test::make_test_table(stats), app);
  // All three arguments are bad: `ip` is missing, `port` is text and `timeoutMs` has a fraction.
  // The row lists `ip` first, so reading stops there and the other two go unmentioned.
  InvokeReply r = call(d, TransportCase{"scale_probe", R"({"port":"x","timeoutMs":1.5})"});
  EXPECT_EQ(r.body,
            "invalid args `ip` for command `scale_probe`: command scale_probe missing required key ip");
}

// A command the list calls a reader runs on reader connections: its writes
// fail with "read-only connection" and change nothing, and its reads go on
// while a writer holds the lock. A command listed as a writer writes.
TransportCase no_arguments(const char* name) {
  TransportCase c;
  c.name = name;
  c.payload = "{}";
  return c;
}

TEST(DispatcherState, AReaderCommandThatWritesFailsAndReadersPassTheWritersLock) {
  test::TempDir dir;
  EventBus events;
  App app(events);
  const db::SqliteTarget target{dir / "pos.sqlite"};
  auto db = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::SqliteConnection::open(target.path));
  db->run([](db::Connection& c) { c.batch("CREATE TABLE notes (body TEXT NOT NULL)"); });
  app.manage(db);
  // Counts the rows through the DbState directly, not through the dispatcher, so the effect of a
  // command is checked apart from its reply.
  const auto notes = [&] {
    return db->run([](db::Connection& c) { return c.one("SELECT COUNT(*) FROM notes", {}, [](const db::Row& r) { return r.i64(0); }); });
  };
  CommandTable t;
  // Names from the list of commands: the first two are readers, the last a writer.
  t.add("get_products", "catalogue", Mode::Async, reply_unit, [](db::DbState& d) {
    d.transact([](db::Connection& c) { c.execute("INSERT INTO notes (body) VALUES ('x')"); });
  }, arg::db);
  t.add("products_by_ids", "catalogue", Mode::Async, reply_bool, [](db::DbState& d) {
    return d.run([](db::Connection& c) {
      // Answers true for exactly one row. With 'y' committed and 'z' pending, a reader that saw
      // the uncommitted row would count 2 and answer "false".
      return c.one("SELECT COUNT(*) FROM notes", {}, [](const db::Row& r) { return r.i64(0); }) == 1;
    });
  }, arg::db);
  t.add("upsert_product", "catalogue", Mode::Sync, reply_unit, [](db::DbState& d) {
    d.run([](db::Connection& c) { c.execute("INSERT INTO notes (body) VALUES ('y')"); });
  }, arg::db);
  // The add calls pass no access; it comes from the command's name. These checks must come before
  // the table is moved into the dispatcher.
  ASSERT_EQ(t.find("get_products")->access, Access::Read);
  ASSERT_EQ(t.find("upsert_product")->access, Access::Write);
  Dispatcher d(std::move(t), app);

  InvokeReply r = call(d, no_arguments("get_products"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "read-only connection");
  EXPECT_EQ(notes(), 0);
  // The refused write must not mark the database as poisoned, as the calls below go on using it.
  EXPECT_FALSE(db->poisoned());

  r = call(d, no_arguments("upsert_product"));
  EXPECT_TRUE(r.ok) << r.body;
  EXPECT_EQ(notes(), 1);

  // A writer holds the lock with a row not yet committed: the reader answers
  // the committed count meanwhile.
  std::promise<void> holding, release;
  // `holding` is set after the insert, inside the transaction, and the wait on `release` keeps
  // that transaction open. The read below thus falls between the insert and its commit.
  std::thread writer([&] {
    db->transact([&](db::Connection& c) {
      c.execute("INSERT INTO notes (body) VALUES ('z')");
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  r = call(d, no_arguments("products_by_ids"));
  // The writer is released and joined before the reply is checked; a std::thread destroyed while
  // still joinable ends the process.
  release.set_value();
  writer.join();
  EXPECT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "true");
}

}  // namespace
}  // namespace kr::app
