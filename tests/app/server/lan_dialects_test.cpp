// The server's database paths on both dialects: the stale-write guard, the
// device lookup with its last-seen write, the event pages and the head
// watcher behind /ws. The same cases run on SQLite and PostgreSQL 15.
#include "db/events/domain_events.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "db/users/accounts_start_step.h"
#include "db/users/user_rows.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;

class LanDialects : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
    if (IsSkipped()) return;
    start();
  }
};

TEST_P(LanDialects, GuardDevicesEventsAndTheFeed) {
  const auto token = manager_token();
  auto post = [&](const std::string& cursor) {
    return http("POST", "/no/such", {{"Authorization", "Bearer " + token}, {"x-kr-expected-cursor", cursor}});
  };
  EXPECT_EQ(post("0").status, 404u);
  add_events(42);
  EXPECT_EQ(post("0").body, "STALE_WRITE: expected cursor 0, current cursor 42");
  EXPECT_EQ(post("42").status, 404u);

  auto page = nlohmann::json::parse(get("/events?after=40", token).body);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1]["cursor"], 42);

  auto accounts = users::list_user_rows(*db_);
  const auto phone = link_phone("dev-d", accounts[0].id);
  EXPECT_EQ(get("/events?limit=1", phone).status, 200u);
  auto seen = db_->run([](db::Connection& c) {
    return c.one("SELECT COALESCE(last_seen_at,'') FROM phone_devices WHERE id = 'dev-d'", {},
                 [](const db::Row& r) { return r.text(0); });
  });
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(get("/events", "krd1.unknown").body, "device:unknown");

  WsClient ws(port_, "/ws?cursor=41&token=" + phone, &received_);
  auto first = ws.next(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(nlohmann::json::parse(*first)["cursor"], 42);
  sql("INSERT INTO contacts (id, type, name) VALUES ('c-d', 'client', 'D')");
  auto rows = ws.next(5s);
  ASSERT_TRUE(rows);
  EXPECT_EQ(nlohmann::json::parse(*rows)["type"], "rows.changed");
}

INSTANTIATE_TEST_SUITE_P(Dialects, LanDialects, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "sqlite" : "postgres"; });

}  // namespace
}  // namespace kr::test
