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

InvokeReply call(Dispatcher& d, const TransportCase& c) {
  std::promise<InvokeReply> p;
  auto f = p.get_future();
  auto done = [&p](InvokeReply r) { p.set_value(std::move(r)); };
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
  EventBus events;
  App app{events};
  test::TestCommandStats stats;
  Dispatcher dispatcher{test::make_test_table(stats), app};
};

TEST_F(DispatcherTest, AnswersEveryCallOfTheTableExactly) {
  for (const auto& c : test::transport_cases()) {
    InvokeReply r = call(dispatcher, c);
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.payload;
    EXPECT_EQ(r.body, c.body) << c.name << " " << c.payload;
  }
}

TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndLeaveTheCallUnanswered) {
  bool answered = false;
  EXPECT_FALSE(dispatcher.invoke_handler(CommandCall{"db_stat", Payload::of_json(nlohmann::json::object()), "main"},
                                         [&](InvokeReply) { answered = true; }));
  EXPECT_FALSE(answered);
}

TEST_F(DispatcherTest, AsyncCommandIsAcceptedBeforeItsArgumentsAreRead) {
  std::promise<InvokeReply> p;
  bool handled = dispatcher.invoke_handler(CommandCall{"settings_get", Payload::of_json(nlohmann::json::object())},
                                           [&](InvokeReply r) { p.set_value(std::move(r)); });
  EXPECT_TRUE(handled);
  InvokeReply r = p.get_future().get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body,
            "invalid args `key` for command `settings_get`: command settings_get missing required key key");
}

TEST(DispatcherOrder, SyncCallsRunOneAtATimeInDeliveryOrderOnOneThread) {
  EventBus events;
  App app(events);
  std::mutex m;
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  int running = 0, overlap = 0;
  CommandTable t;
  t.add(
      "step", "test", Mode::Sync, reply_unit,
      [&](std::int64_t n) {
        {
          std::lock_guard lock(m);
          if (++running > 1) ++overlap;
        }
        // Later calls finish faster: only a serial lane keeps the order.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (20 - n % 20)));
        std::lock_guard lock(m);
        --running;
        seen.push_back(static_cast<int>(n));
        threads.push_back(std::this_thread::get_id());
      },
      arg::I64{"n"});
  {
    Dispatcher d(std::move(t), app, Dispatcher::Options{4});
    for (int i = 0; i < 40; ++i) d.invoke(InvokeRequest{"step", "{\"n\":" + std::to_string(i) + "}"}, [](InvokeReply) {});
  }  // the destructor waits for every accepted call
  ASSERT_EQ(seen.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(overlap, 0);
  for (auto id : threads) EXPECT_EQ(id, threads.front());
}

TEST(DispatcherOrder, AsyncCallsRunSideBySide) {
  // Two calls that each wait for the other can only finish on a pool.
  EventBus events;
  App app(events);
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  CommandTable t;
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
  test::TempDir dir;
  EventBus events;
  App app(events);
  test::TestCommandStats stats;
  Dispatcher d(test::make_test_table(stats), app);
  TransportCase c{"test_db", "{}"};
  EXPECT_FALSE(call(d, c).ok);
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
  InvokeReply r = call(d, TransportCase{"scale_probe", R"({"port":"x","timeoutMs":1.5})"});
  EXPECT_EQ(r.body,
            "invalid args `ip` for command `scale_probe`: command scale_probe missing required key ip");
}

}  // namespace
}  // namespace kr::app
