// The phone sync routes over HTTP on both dialects: the query's refusals
// before the feed is called, a page's JSON, and the journal's absence.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>

#include "app/version.h"
#include "db/frame/sqlite_connection.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

class LanSync : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    // The snapshots' folder is this test's own.
    data_home_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_.path() / "data").string());
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
    if (IsSkipped()) return;
    start();
  }
  std::filesystem::path snapshots() const { return dir_.path() / "data" / "kavrelo" / "phone-snapshots"; }
  bool no_snapshot_left() const {
    return !std::filesystem::exists(snapshots()) || std::filesystem::is_empty(snapshots());
  }
  std::unique_ptr<ScopedEnv> data_home_;
};

TEST_P(LanSync, ChangesPagesAndTheirRefusals) {
  const auto token = manager_token();
  struct Bad {
    const char* query;
    const char* body;
  };
  for (const Bad& b : {Bad{"limit=-1", "Failed to deserialize query string: invalid digit found in string"},
                       Bad{"after=1.5", "Failed to deserialize query string: invalid digit found in string"},
                       Bad{"after=1&after=2", "Failed to deserialize query string: duplicate field `after`"},
                       Bad{"limit=99999999999999999999",
                           "Failed to deserialize query string: number too large to fit in target type"}}) {
    const auto r = get(std::string("/sync/changes?") + b.query, token);
    EXPECT_EQ(r.status, 400u) << b.query;
    EXPECT_EQ(r.body, b.body) << b.query;
  }
  EXPECT_EQ(get("/sync/changes").status, 401u);

  sql("INSERT INTO contacts (id, type, name) VALUES ('c-s', 'client', 'S')");
  const auto all = nlohmann::json::parse(get("/sync/changes?after=-3", token).body);
  ASSERT_FALSE(all["changes"].empty());
  const auto last = all["changes"].back();
  EXPECT_EQ(last["table"], "contacts");
  EXPECT_EQ(last["row"]["name"], "S");
  const auto rest = get("/sync/changes?after=" + all["cursor"].dump() + "&limit=0&other=x", token);
  EXPECT_EQ(rest.status, 200u);
  EXPECT_EQ(rest.body, "{\"changes\":[],\"cursor\":" + all["cursor"].dump() + ",\"journal\":" +
                           all["journal"].dump() + ",\"more\":false}");
  EXPECT_TRUE(all["journal"].is_string() && !all["journal"].get<std::string>().empty()) << all.dump();

  sql("DROP TABLE sync_changes");
  const auto none = get("/sync/changes", token);
  if (GetParam() == db::Dialect::Postgres) {
    EXPECT_EQ(none.status, 501u);
    EXPECT_EQ(none.body, "sync:no-journal");
  } else {
    EXPECT_EQ(none.status, 500u);
  }
}

// Four paired devices ask for copy after copy; a phone asking for its first
// one is told to wait, and is served the next time a copy ends, before any
// of them.
TEST_P(LanSync, AFirstCopyIsNotStarvedByDevicesAskingInALoop) {
  // Devices of their own in each run (the server remembers who had a copy).
  const std::string run = GetParam() == db::Dialect::Postgres ? "-pg" : "-lite";
  std::vector<std::string> loopers;
  for (int i = 0; i < 4; ++i) loopers.push_back(link_phone("looper-" + std::to_string(i) + run, "cashier-1"));
  const std::string newcomer = link_phone("newcomer" + run, "cashier-1");
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::vector<std::thread> threads;
  for (const auto& token : loopers)
    threads.emplace_back([&, token] {
      while (!stop) copies += get("/sync/snapshot", token).status == 200u;
    });
  // The loop is under way: copies are being made.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (copies < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  int tries = 0;
  HttpReply r;
  for (; tries < 3; ++tries) {
    r = get("/sync/snapshot", newcomer);
    if (r.status == 200u) break;
    EXPECT_TRUE(r.body.starts_with("sync:busy: ")) << r.body;
    const int before = copies;
    // Asked again once a copy has ended since (a phone waits the time it was
    // told; here the condition itself).
    while (copies == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(r.status, 200u) << "after " << tries + 1 << " tries: " << r.body;
  EXPECT_LT(tries, 3);
  EXPECT_TRUE(no_snapshot_left());
}

TEST_P(LanSync, SnapshotsStampedAndNeverLeftBehind) {
  const auto token = manager_token();
  sql("INSERT INTO contacts (id, type, name) VALUES ('c-s', 'client', 'S')");
  // A copy an ended process left behind is removed; a fresh one is not
  // (another request may be building it).
  std::filesystem::create_directories(snapshots());
  for (const char* name : {"shop-old.sqlite", "shop-new.sqlite"}) std::ofstream(snapshots() / name) << "x";
  std::filesystem::last_write_time(snapshots() / "shop-old.sqlite",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_EQ(get("/sync/snapshot", token).status, 200u);
  EXPECT_FALSE(std::filesystem::exists(snapshots() / "shop-old.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(snapshots() / "shop-new.sqlite"));
  std::filesystem::remove(snapshots() / "shop-new.sqlite");

  // Ten phones at once: each is answered, a copy or "busy" with the time to
  // ask again; nothing waits on the server's workers.
  std::vector<std::future<HttpReply>> asked;
  for (int i = 0; i < 10; ++i)
    asked.push_back(std::async(std::launch::async, [&] { return get("/sync/snapshot", token); }));
  std::vector<HttpReply> copies;
  int refused = 0;
  for (auto& f : asked) {
    HttpReply r = f.get();
    if (r.status == 503) {
      EXPECT_TRUE(r.body.starts_with("sync:busy: ")) << r.body;
      EXPECT_EQ(r.header("retry-after"), "10");
      ++refused;
      continue;
    }
    ASSERT_EQ(r.status, 200u) << r.body;
    copies.push_back(std::move(r));
  }
  ASSERT_FALSE(copies.empty());
  // Asked again once the others are done, a refused phone gets its copy.
  for (int i = 0; i < refused && copies.size() < 3; ++i) {
    HttpReply r = get("/sync/snapshot", token);
    ASSERT_EQ(r.status, 200u) << r.body;
    copies.push_back(std::move(r));
  }
  for (const HttpReply& r : copies) {
    EXPECT_EQ(r.header("content-type"), "application/vnd.sqlite3");
    EXPECT_EQ(r.body.substr(0, 16), std::string("SQLite format 3\0", 16));
    // Sent whole from the copy's file: it opens and holds the shop.
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    const auto received = dir_.path() / "received.sqlite";
    std::filesystem::remove(received);
    std::ofstream(received, std::ios::binary) << r.body;
    EXPECT_EQ(db::SqliteConnection::open(received, false)->one("SELECT name FROM contacts WHERE id = 'c-s'", {},
                                                               [](const db::Row& row) { return row.text(0); }),
              "S");
    const auto rev = std::stoll(r.header("x-kr-sync-rev"));
    // After the stamp only later changes come.
    const auto page = nlohmann::json::parse(get("/sync/changes?after=" + std::to_string(rev), token).body);
    EXPECT_TRUE(page["changes"].empty()) << page.dump();
    // The stamp and the pages name the same journal.
    EXPECT_FALSE(r.header("x-kr-sync-journal").empty());
    EXPECT_EQ(page["journal"], r.header("x-kr-sync-journal"));
    // And the same schema: the program's, which a phone's mirror keeps.
    EXPECT_EQ(r.header("x-kr-sync-schema"), app::kVersion);
    EXPECT_EQ(get("/sync/changes?after=" + std::to_string(rev), token).header("x-kr-sync-schema"), app::kVersion);
  }
  EXPECT_TRUE(no_snapshot_left());
  EXPECT_EQ(std::filesystem::status(snapshots()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  sql("DROP TABLE sync_changes");
  const auto failed = get("/sync/snapshot", token);
  EXPECT_EQ(failed.status, GetParam() == db::Dialect::Postgres ? 501u : 500u) << failed.body;
  if (GetParam() == db::Dialect::Postgres) EXPECT_EQ(failed.body, "sync:no-journal");
  EXPECT_TRUE(no_snapshot_left());
  EXPECT_EQ(get("/sync/snapshot").status, 401u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, LanSync, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace kr::test
