// GET /ws over a real socket: handshake refusals, the catch-up and live
// "domain.changed" frames, "rows.changed" to phones, and the code-less close
// of a phone unlinked or a user deactivated while connected. Also the
// live-change notifier, through a route that writes.
#include "app/server/ws_feed.h"
#include "db/events/domain_events.h"
#include "db/users/user_rows.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;

class LanFeed : public LanServerTest {};

TEST_F(LanFeed, HandshakeRefusals) {
  start();
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{{"/ws", 401, "Invalid token"},
                                         {"/ws?token=krd1.nobody", 401, "device:unknown"},
                                         {"/ws?token=abc&cursor=abc", 400, ""}}) {
    auto r = ws_refusal(port_, c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    } else {
      EXPECT_EQ(r.body.rfind("Failed to deserialize query string", 0), 0u) << r.body;
    }
  }
  // A plain GET without the upgrade headers.
  auto plain = get("/ws?token=x");
  EXPECT_EQ(plain.status, 400u);
  EXPECT_EQ(plain.body, "Connection header did not include 'upgrade'");
}

// The query is read as a record: pairs in their order, the first repeated
// key or unreadable cursor ends it, and a cursor fault names its key.
TEST_F(LanFeed, QueryRefusalsNameTheirKey) {
  start();
  const std::string lead = "Failed to deserialize query string: ";
  const struct {
    std::string query;
    std::string message;  // empty: read, refused later for the token
  } cases[] = {
      {"cursor=", "cursor: cannot parse integer from empty string"},
      {"cursor=-", "cursor: invalid digit found in string"},
      {"cursor=+7", "cursor: invalid digit found in string"},  // '+' decodes to a space
      {"cursor=%2B-7", "cursor: invalid digit found in string"},
      {"cursor=1.0", "cursor: invalid digit found in string"},
      {"cursor=1e3", "cursor: invalid digit found in string"},
      {"cursor=9223372036854775808", "cursor: number too large to fit in target type"},
      {"cursor=-9223372036854775809", "cursor: number too small to fit in target type"},
      {"token=a&token=b", "duplicate field `token`"},
      {"cursor=1&cursor=1", "duplicate field `cursor`"},
      {"cursor=x&token=a&token=b", "cursor: invalid digit found in string"},
      {"token=a&token=b&cursor=x", "duplicate field `token`"},
      {"cursor=%2B7&token=bad", ""},
      {"cursor=9223372036854775807&token=bad", ""},
      {"Cursor=x&lang=fr&x&lang=en&token=bad", ""},
  };
  for (const auto& c : cases) {
    auto r = ws_refusal(port_, "/ws?" + c.query);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 401u) << c.query;
      EXPECT_EQ(r.body, "Invalid token") << c.query;
    } else {
      EXPECT_EQ(r.status, 400u) << c.query;
      EXPECT_EQ(r.body, lead + c.message) << c.query;
    }
  }
}

TEST_F(LanFeed, CatchUpThenLiveEventsInCursorOrder) {
  start();
  add_events(3);
  WsClient ws(port_, "/ws?cursor=-5&token=" + manager_token(), &received_);
  for (int want = 1; want <= 3; ++want) {
    auto frame = ws.next(5s);
    ASSERT_TRUE(frame) << want;
    auto j = nlohmann::json::parse(*frame);
    EXPECT_EQ(j["cursor"], want);
    EXPECT_EQ(j["type"], "domain.changed");
    if (want == 1) {
      EXPECT_EQ(frame->rfind("{\"action\":\"adjusted\",\"actorId\":null,\"cursor\":1,\"domain\":\"stock\",\"entityId\":", 0),
                0u)
          << *frame;
    }
  }
  ws.send("hello");  // ignored
  add_events(1);
  auto live = ws.next(5s);
  ASSERT_TRUE(live);
  EXPECT_EQ(nlohmann::json::parse(*live)["cursor"], 4);
}

TEST_F(LanFeed, AFeedFarBehindGetsEveryEventInOrderAndStaysOpen) {
  start();
  constexpr int kBehind = 25000;
  add_events(1);  // the journal's table, then the rest in one statement
  sql("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBehind) +
      ") INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
      "SELECT 'stock', 'adjusted', 'p-' || i, NULL, '2025-01-01T00:00:00Z' FROM n");
  // A reader with a small buffer that reads nothing until that buffer is
  // full: from then on the server can send only as fast as it reads.
  WsClient ws(port_, "/ws?token=" + manager_token(), nullptr, 4096);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ws.unread_bytes() < 3000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_GE(ws.unread_bytes(), 3000u);
  for (int want = 1; want <= kBehind; ++want) {
    auto frame = ws.next(10s);
    ASSERT_TRUE(frame) << "the feed ended before event " << want;
    ASSERT_EQ(nlohmann::json::parse(*frame)["cursor"], want);
  }
  add_events(1);
  auto live = ws.next(10s);
  ASSERT_TRUE(live) << "the feed did not stay open";
  EXPECT_EQ(nlohmann::json::parse(*live)["cursor"], kBehind + 1);
}

TEST_F(LanFeed, ACursorAboveTheHeadWaitsForNewerEvents) {
  start();
  add_events(2);
  WsClient ws(port_, "/ws?cursor=5&token=" + manager_token(), &received_);
  add_events(4);  // cursors 3..6: only 6 is news
  auto frame = ws.next(5s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(nlohmann::json::parse(*frame)["cursor"], 6);
}

TEST_F(LanFeed, PhonesHearOfJournalMovesFromTheSecondHeadOn) {
  start();
  auto accounts = users::list_user_rows(*db_);
  const auto token = link_phone("dev-ws", accounts[0].id);
  WsClient ws(port_, "/ws?token=" + token, &received_);
  std::this_thread::sleep_for(700ms);  // the first head only sets the phone's rev
  sql("INSERT INTO contacts (id, type, name) VALUES ('c-1', 'client', 'A')");
  auto frame = ws.next(5s);
  ASSERT_TRUE(frame);
  auto j = nlohmann::json::parse(*frame);
  EXPECT_EQ(j["type"], "rows.changed");
  EXPECT_EQ(frame->rfind("{\"rev\":", 0), 0u);
}

TEST_F(LanFeed, UnlinkedPhonesAndDeactivatedUsersLoseTheFeed) {
  start(std::nullopt, 300ms);
  auto accounts = users::list_user_rows(*db_);
  const auto phone = link_phone("dev-gone", accounts[0].id);
  std::string cashier_id;
  for (const auto& u : accounts)
    if (u.role == "cashier") cashier_id = u.id;
  WsClient phone_ws(port_, "/ws?token=" + phone, &received_);
  WsClient user_ws(port_, "/ws?token=" + cashier_token(), &received_);
  sql("UPDATE phone_devices SET removed_at = '2025-01-01T00:00:00Z' WHERE id = 'dev-gone'");
  users::deactivate_user(*db_, cashier_id);
  for (WsClient* ws : {&phone_ws, &user_ws}) {
    // A change may still be announced before the periodic check notices
    // the removal; after it the feed closes.
    int frames = 0;
    while (frames < 5 && ws->next(5s)) ++frames;
    EXPECT_LT(frames, 5);
    EXPECT_TRUE(ws->closed());
    ASSERT_TRUE(ws->close_reason());
    EXPECT_EQ(ws->close_reason()->code, boost::beast::websocket::close_code::none);
  }
}

TEST_F(LanFeed, WritesAnnounceTheirTablesToTheWindowOnce) {
  app::server::Router routes = app::server::build_lan_routes();
  routes.post("/test-write", app::server::Group::Protected, [this](const auto&, auto&) {
    sql("INSERT INTO contacts (id, type, name) VALUES ('c-2', 'client', 'B')");
    sql("INSERT INTO products (id, name) VALUES ('p-2', 'B')");
    // Named by their area, not by their table: the screens watch areas.
    sql("INSERT INTO price_lists (id, name) VALUES ('pl-2', 'B')");
    sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('t-2', '1', '2027-01-03T10:00:00Z')");
    return app::server::empty_reply(204);
  });
  routes.post("/test-refuse", app::server::Group::Protected,
              [](const auto&, auto&) { return app::server::text_reply(400, "non"); });
  start(std::move(routes));
  const auto token = manager_token();
  auto live_events = [&] {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.rfind("kr-live ", 0) == 0) out.push_back(e);
    return out;
  };
  EXPECT_EQ(http("POST", "/test-write", {{"Authorization", "Bearer " + token}}).status, 204u);
  auto seen = live_events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(seen[0].substr(8))["domains"],
            nlohmann::json::array({"contacts", "products", "settings"}));

  EXPECT_EQ(http("POST", "/test-refuse", {{"Authorization", "Bearer " + token}}).status, 400u);
  add_events(1);
  EXPECT_EQ(http("POST", "/test-write", {{"Authorization", "Bearer " + token}, {"x-kr-expected-cursor", "0"}}).status,
            409u);
  EXPECT_EQ(live_events().size(), 1u);
}

// A text sent that is not UTF-8 (a customer's id, from a phone) is refused
// before it is stored: kept as sent, it made its event unwritable, so the
// event feed answered 500 from it on and the push feed ended the program.
TEST_F(LanFeed, ATextThatIsNoUtf8IsRefusedAndTheFeedsGoOn) {
  start();
  auto accounts = users::list_user_rows(*db_);
  const auto phone = link_phone("dev-bytes", accounts[0].id);
  const std::string body = "{\"id\":\"c-\xff\xfe\",\"type\":\"client\",\"name\":\"Octets\"}";
  auto posted = http("POST", "/contacts", {{"Authorization", "Bearer " + phone}, {"Content-Type", "application/json"}},
                     body);
  EXPECT_EQ(posted.status, 400u) << posted.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE name = 'Octets'"), 0);
  add_events(1);
  const auto token = manager_token();
  auto page = get("/events", token);
  EXPECT_EQ(page.status, 200u) << page.body;
  WsClient ws(port_, "/ws?token=" + token, &received_);
  auto frame = ws.next(5s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(nlohmann::json::parse(*frame)["type"], "domain.changed");
}

// An event stored with bytes that are no UTF-8 (taken as sent by an older
// version) is sent with them replaced: the page answered 500 from it on, and
// the push feed ended the whole program.
TEST_F(LanFeed, AStoredEventThatIsNoUtf8IsSentReplaced) {
  start();
  add_events(1);
  sql("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
      "VALUES ('contacts', 'created', CAST(X'632DFFFE' AS TEXT), NULL, '2025-01-01T00:00:00Z')");
  add_events(1);
  const auto token = manager_token();
  auto page = get("/events", token);
  ASSERT_EQ(page.status, 200u) << page.body;
  auto events = nlohmann::json::parse(page.body);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["entityId"], "c-\xEF\xBF\xBD\xEF\xBF\xBD");
  WsClient ws(port_, "/ws?token=" + token, &received_);
  for (int want = 1; want <= 3; ++want) {
    auto frame = ws.next(5s);
    ASSERT_TRUE(frame) << want;
    EXPECT_EQ(nlohmann::json::parse(*frame)["cursor"], want);
  }
  EXPECT_EQ(get("/server/health").status, 200u);
}

}  // namespace
}  // namespace kr::test
