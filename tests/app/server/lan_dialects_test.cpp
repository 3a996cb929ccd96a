// The server's database paths on both dialects: the stale-write guard, the
// device lookup with its last-seen write, the event pages and the head
// watcher behind /ws. The same cases run on SQLite and PostgreSQL 15.
#include "db/events/domain_events.h"
#include "db/frame/pg_connection.h"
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
    // Two I/O threads: a one-row read on PostgreSQL may then be answered on
    // the thread that read it, and the cases go both ways.
    tune_options_ = [](app::server::LanServerOptions& o) { o.io_threads = 2; };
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

  const auto events = get("/events?after=40", token);
  auto page = nlohmann::json::parse(events.body);
  ASSERT_EQ(page.size(), 2u);
  // The database its cursors count in, as the phones' copies name it.
  const std::string journal = db_->run([](db::Connection& c) { return db::sync_journal_identity(c); });
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(events.header("x-kr-sync-journal"), journal);
  EXPECT_EQ(page[1]["cursor"], 42);
  EXPECT_EQ(events.header("x-kr-events-next"), "");  // the end of the feed

  // A full page of events no phone is shown lists none, and names where
  // the next page starts.
  for (int i = 0; i < 3; ++i) db::record_domain_event(*db_, {db::event_kind::kPayrollDraftRecalculated, "pay-1"});
  const auto hidden = get("/events?after=42&limit=2", token);
  EXPECT_EQ(hidden.body, "[]");
  EXPECT_EQ(hidden.header("x-kr-events-next"), "44");
  EXPECT_EQ(get("/events?after=44&limit=2", token).header("x-kr-events-next"), "");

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

// A caller the server admitted before is refused, or taken as now stored,
// on the very request after a change of their account or their phone, made
// by another till of the shop: the one-row reads answer a caller admitted
// before in one round trip with their account's row, never on the earlier
// check's word alone.
TEST_P(LanDialects, AChangedCallerIsTakenAsStoredOnTheVeryNextRead) {
  sql("INSERT INTO products (id, name, price, stock, cost, barcodes) VALUES ('p-g', 'Gomme', 2, 5, 1, '[]')");
  const auto another_till = [&](const std::string& statement) {
    if (GetParam() == db::Dialect::Sqlite) return sql(statement);
    auto c = db::PgConnection::connect(pg_->url());
    c->execute(statement);
  };
  auto accounts = users::list_user_rows(*db_);
  const std::string manager = accounts[0].role == "manager" ? accounts[0].id : accounts[1].id;
  const struct {
    const char* name;
    std::string change;
    bool phone;
    unsigned status;
    std::string body;  // /auth/me's, or the refusal
    std::string undo;
  } cases[] = {
      {"demoted", "UPDATE users SET role = 'cashier' WHERE id = '" + manager + "'", false, 200, "\"role\":\"cashier\"",
       "UPDATE users SET role = 'manager' WHERE id = '" + manager + "'"},
      {"sessions ended", "UPDATE users SET session_version = session_version + 1 WHERE id = '" + manager + "'", false,
       401, "Session expirée ou invalide", ""},
      {"phone removed", "UPDATE phone_devices SET removed_at = '2026-01-01T00:00:00Z' WHERE id = 'dev-g'", true, 401,
       "device:removed", ""},
      {"deactivated",
       std::string("UPDATE users SET active = ") + (GetParam() == db::Dialect::Sqlite ? "0" : "FALSE") +
           " WHERE id = '" + manager + "'",
       false, 401,
       "Utilisateur inactif ou introuvable", ""},
  };
  const auto phone = link_phone("dev-g", manager);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto token = k.phone ? phone : manager_token();
    for (const char* target : {"/products/p-g", "/auth/me", "/products/p-g", "/auth/me"})
      ASSERT_EQ(get(target, token).status, 200u) << target;
    another_till(k.change);
    for (const char* target : {"/auth/me", "/products/p-g"}) {
      auto r = get(target, token);
      EXPECT_EQ(r.status, k.status) << target;
      if (k.status != 200) EXPECT_EQ(r.body, k.body) << target;
      else if (std::string_view(target) == "/auth/me") EXPECT_NE(r.body.find(k.body), std::string::npos) << r.body;
    }
    if (!k.undo.empty()) another_till(k.undo);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, LanDialects, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "sqlite" : "postgres"; });

}  // namespace
}  // namespace kr::test
