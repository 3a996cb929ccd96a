// The LAN server over real sockets on 127.0.0.1: CORS, routing answers,
// authentication of both token kinds, the stale-write guard and the event
// page route. Every reply is kept and scanned for secrets at the end.
#include <thread>

#include "app/server/auth_layer.h"
#include "app/server/write_layers.h"
#include "db/auth/session_check.h"
#include "db/events/domain_events.h"
#include "db/phone/phone_devices.h"
#include "db/users/user_rows.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;

// Runs one live LAN server per test and judges it by status, headers and exact body. Requests go
// out through the fixture's http and get helpers, mostly with tokens from manager_token,
// cashier_token or link_phone. Between requests the tests change account, device and event rows
// directly, so that the next request shows whether the server reads the stored state afresh. Where
// a reply would not show who the request acts as, a test calls the authentication functions on
// state_ itself. SetUp prepares the base fixture before starting the server, and TearDown scans
// received_ before handing over to the base.
class LanLayers : public LanServerTest {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    start();
  }
  void TearDown() override {
    // Nothing secret in any reply of the test.
    std::vector<std::string> secrets;
    // The secrets are read at the end of the test, so accounts are scanned for as the test left
    // them. COALESCE turns a missing lookup into an empty string, which the loop then drops.
    db_->run([&](db::Connection& c) {
      c.each("SELECT passkey_hash, COALESCE(passkey_lookup,''), COALESCE(badge_lookup,'') FROM users", {},
             [&](const db::Row& r) {
               // Empty values must be skipped: find("") matches at position 0 of every body, so a
               // single account without a badge would fail every reply.
               for (int i = 0; i < 3; ++i)
                 if (!r.text(i).empty()) secrets.push_back(r.text(i));
             });
    });
    secrets.push_back(auth::to_lower_hex(*state_.signing_secret));
    for (const auto& body : received_)
      for (const auto& s : secrets) EXPECT_EQ(body.find(s), std::string::npos) << "secret in reply: " << body;
    // Comes last because the scan above still uses db_, state_ and received_.
    LanServerTest::TearDown();
  }
};

TEST_F(LanLayers, PreflightAnswersEveryPathWithTheCorsHeaders) {
  // No token is sent, yet even the unknown path answers 200: a preflight is answered before
  // authentication and routing. The same unknown path read with GET and no token gets 401 in the
  // next test.
  for (const char* path : {"/products", "/server/health", "/no/such/path"}) {
    auto r = http("OPTIONS", path);
    EXPECT_EQ(r.status, 200u) << path;
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.header("access-control-allow-methods"), "GET,POST,PATCH,PUT,DELETE");
    EXPECT_EQ(r.header("access-control-allow-headers"), "authorization,content-type,x-kr-expected-cursor,x-kr-person");
    // Searched rather than compared whole, since Vary may list other headers beside this one.
    EXPECT_NE(r.header("vary").find("access-control-request-headers"), std::string::npos);
    EXPECT_EQ(r.body, "");
  }
  // An ordinary reply carries the expose list as well, because a browser hides non-standard
  // response headers from a page's script unless they are named there.
  auto r = get("/events", manager_token());
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
  EXPECT_EQ(r.header("access-control-expose-headers"), "x-kr-sync-rev, x-kr-sync-journal, x-kr-sync-schema, x-kr-events-next, retry-after");
}

TEST_F(LanLayers, UnknownPathsAndWrongMethodsAnswerBehindAuthentication) {
  // Without a token an unknown path answers 401, not 404, so a caller who has not signed in cannot
  // learn which paths exist.
  auto anonymous = get("/no/such");
  EXPECT_EQ(anonymous.status, 401u);
  EXPECT_EQ(anonymous.body, "Missing bearer token");
  EXPECT_EQ(anonymous.header("content-type"), "text/plain; charset=utf-8");

  const auto token = manager_token();
  auto unknown = get("/no/such", token);
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "");
  // A path under a known route that no route names is unknown too.
  EXPECT_EQ(get("/stock/nothing", token).status, 404u);
  // The trailing slash makes this a different path from /events, which answers 200.
  EXPECT_EQ(get("/events/", token).status, 404u);

  // The path is known but not for this method, so the answer is 405 with the permitted methods.
  // The same POST without a token, below, gets 401: authentication comes before the method check
  // too.
  auto wrong = http("POST", "/events", {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(wrong.status, 405u);
  EXPECT_EQ(wrong.header("allow"), "GET,HEAD");
  EXPECT_EQ(http("POST", "/events").status, 401u);

  auto head = http("HEAD", "/events", {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
}

// Two refusals are told apart. "Missing bearer token" means no token could be read from the
// header: another scheme, nothing after the scheme, a tab instead of a space, or a non-ASCII byte.
// "Invalid token" means one was read but not accepted. The scheme's case and extra spaces around
// the token do not matter. KRD1.abc gets the user-token refusal, while krd1.nobody in a later test
// gets device:unknown, so the device prefix is case-sensitive.
TEST_F(LanLayers, BearerValuesTable) {
  const auto token = manager_token();
  struct Case {
    std::string authorization;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"Bearer " + token, 200, ""},
      {"bearer " + token, 200, ""},
      {"BEARER   " + token + "  ", 200, ""},
      {"Bearer\t" + token, 401, "Missing bearer token"},
      {"Bearer", 401, "Missing bearer token"},
      {"Bearer    ", 401, "Missing bearer token"},
      {"Basic " + token, 401, "Missing bearer token"},
      {"Bearer " + token + "\xC3\xA9", 401, "Missing bearer token"},
      {"Bearer KRD1.abc", 401, "Invalid token"},
      {"Bearer not-a-token", 401, "Invalid token"},
  };
  for (const auto& c : cases) {
    auto r = http("GET", "/events?limit=1", {{"Authorization", c.authorization}});
    EXPECT_EQ(r.status, c.status) << c.authorization;
    // The accepted rows have no body to compare: theirs is an event page.
    if (c.status != 200) {
      EXPECT_EQ(r.body, c.body) << c.authorization;
    }
  }
}

TEST_F(LanLayers, TheStoredAccountDecidesNotTheTokensClaims) {
  // Signed while the account is still a cashier, so its claims disagree with the row once the role
  // is changed below.
  const auto token = cashier_token();
  auto cashier = users::list_user_rows(*db_);
  std::string cashier_id;
  for (const auto& u : cashier)
    if (u.role == "cashier") cashier_id = u.id;

  // Demoted or promoted: the request acts as the stored role.
  sql("UPDATE users SET role = 'manager' WHERE id = '" + cashier_id + "'");
  // Called directly because the context shows the role and the person the request would act as.
  auto ctx = app::server::authenticate_user_token(state_, "Bearer " + token);
  ASSERT_TRUE(std::holds_alternative<app::server::AuthContext>(ctx));
  EXPECT_EQ(std::get<app::server::AuthContext>(ctx).role, "manager");
  EXPECT_EQ(std::get<app::server::AuthContext>(ctx).user_id, cashier_id);
  EXPECT_TRUE(std::get<app::server::AuthContext>(ctx).person_confirmed);

  users::deactivate_user(*db_, cashier_id);
  // A long page runs on the pool, a short one on the thread that read it:
  // both check the stored account.
  for (const char* target : {"/events", "/events?limit=1", "/auth/me"}) {
    auto r = get(target, token);
    EXPECT_EQ(r.status, 401u) << target;
    EXPECT_EQ(r.body, "Utilisateur inactif ou introuvable") << target;
  }
}

// A token the server has seen is not checked from scratch again, but what
// ends it still ends it on the next request: its expiry, and its account
// ending the sessions opened before (a new code, changed rights).
TEST_F(LanLayers, ATokenSeenBeforeStillEndsAtItsExpiryAndWithItsAccountsSessions) {
  const auto token = manager_token();
  ASSERT_EQ(get("/auth/me", token).status, 200u);
  {
    // Twelve hours and two minutes ahead puts the token past its expiry. The clock is set back
    // when the block ends, and the 200 just after it shows that the late refusal was not
    // remembered against the token.
    ScopedClock clock(SystemTime(std::chrono::system_clock::now() + std::chrono::hours(12) + std::chrono::minutes(2)));
    auto late = get("/auth/me", token);
    EXPECT_EQ(late.status, 401u);
    EXPECT_EQ(late.body, "Invalid token");
  }
  ASSERT_EQ(get("/auth/me", token).status, 200u);
  // The token stays correctly signed and unexpired, but belongs to an earlier session version.
  // Hence a refusal text different from that of an expired token.
  sql("UPDATE users SET session_version = session_version + 1 WHERE role = 'manager'");
  auto ended = get("/auth/me", token);
  EXPECT_EQ(ended.status, 401u);
  EXPECT_EQ(ended.body, "Session expirée ou invalide");
}

TEST_F(LanLayers, TokensOfANewSigningSecretAreAcceptedAtOnce) {
  const auto before = manager_token();
  EXPECT_EQ(get("/auth/me", before).status, 200u);
  // A shop link brings its secret while the server runs: sign-ins sign
  // with it from then on, and the server checks with it.
  app_.try_state<app::AuthSources>()->shop_link_secret = [] {
    return std::optional<std::string>(std::string(64, 'b'));
  };
  // Signed after the secret changed. It is accepted while the earlier token, still unexpired, is
  // refused as invalid because its signature no longer matches.
  const auto after = manager_token();
  EXPECT_EQ(get("/auth/me", after).status, 200u);
  auto old = get("/auth/me", before);
  EXPECT_EQ(old.status, 401u);
  EXPECT_EQ(old.body, "Invalid token");
  // The socket takes its token from the query string. The event is added only once the client
  // exists, and its arrival within five seconds shows that the new token opened the stream.
  WsClient ws(port_, "/ws?token=" + after, &received_);
  add_events(1);
  EXPECT_TRUE(ws.next(5s));
}

TEST_F(LanLayers, DeviceTokensAreFoundByDigestAndConfinedToThePhoneRoutes) {
  auto accounts = users::list_user_rows(*db_);
  const std::string cashier_id = accounts[1].role == "cashier" ? accounts[1].id : accounts[0].id;
  const auto token = link_phone("dev-1", cashier_id);
  auto as_phone = [&](const std::string& method, const std::string& target, const std::string& tok) {
    return http(method, target, {{"Authorization", "Bearer " + tok}});
  };
  EXPECT_EQ(as_phone("GET", "/events", token).status, 200u);
  EXPECT_EQ(as_phone("GET", "/events", "krd1.nobody").body, "device:unknown");
  EXPECT_EQ(as_phone("GET", "/events", "krd1.nobody").status, 401u);
  // Refused before routing: /no/such answers 403 to a phone, where a manager's token gets 404.
  for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/products/"}, {"PATCH", "/contacts/x"}, {"GET", "/no/such"}, {"PUT", "/store"}}) {
    auto r = as_phone(method, target, token);
    EXPECT_EQ(r.status, 403u) << method << " " << target;
    EXPECT_EQ(r.body, "device:not-for-phones");
  }
  // The short page succeeds once before the removal, so a server that kept trusting an earlier
  // acceptance would be caught by the same request below.
  EXPECT_EQ(as_phone("GET", "/events?limit=1", token).status, 200u);
  sql("UPDATE phone_devices SET removed_at = '2024-02-01T00:00:00Z' WHERE id = 'dev-1'");
  for (const char* target : {"/events", "/events?limit=1", "/products/p1"}) {
    auto removed = as_phone("GET", target, token);
    EXPECT_EQ(removed.status, 401u) << target;
    EXPECT_EQ(removed.body, "device:removed") << target;
  }
}

TEST_F(LanLayers, DeviceIdentityFollowsThePersonHeader) {
  auto accounts = users::list_user_rows(*db_);
  const std::string manager_id = accounts[0].role == "manager" ? accounts[0].id : accounts[1].id;
  const std::string cashier_id = accounts[0].role == "manager" ? accounts[1].id : accounts[0].id;
  const auto token = link_phone("dev-2", cashier_id);
  // Takes the value of the person header, or nullopt for a request without one, and returns the
  // identity the server settles on.
  auto who = [&](std::optional<std::string> person) {
    auto out = app::server::authenticate_device(state_, token, person);
    EXPECT_TRUE(std::holds_alternative<app::server::AuthContext>(out));
    return std::get<app::server::AuthContext>(out);
  };
  // With no header the phone acts as the account it was linked to, but person_confirmed stays
  // false: nobody has said who is holding it.
  auto pairing_user = who(std::nullopt);
  EXPECT_EQ(pairing_user.user_id, cashier_id);
  EXPECT_FALSE(pairing_user.person_confirmed);
  EXPECT_EQ(pairing_user.device_id, "dev-2");

  // A person who never signed in on this phone: the phone acts as itself.
  auto stranger = who(manager_id);
  // Acting as itself means the device's own id as user id, the cashier role and no permissions,
  // even though the person named is a manager.
  EXPECT_EQ(stranger.user_id, "dev-2");
  EXPECT_EQ(stranger.role, "cashier");
  EXPECT_EQ(stranger.permissions, nlohmann::json::object());

  // This row, one person signed in on one device, is all that changes between the two answers for
  // the manager. The blanks around the id in the next call are trimmed before the lookup.
  sql("INSERT INTO phone_device_people (device_id, user_id, signed_in_at) VALUES ('dev-2', '" + manager_id + "', '" +
      now_timestamp_text() + "')");
  auto person = who("  " + manager_id + " ");
  EXPECT_EQ(person.user_id, manager_id);
  EXPECT_EQ(person.role, "manager");
  EXPECT_TRUE(person.person_confirmed);

  // The sign-in mode is "required" with both seeded accounts active.
  EXPECT_EQ(who(" standard-cashier ").user_id, "dev-2");

  // Losing the linked account does not refuse the phone: it falls back to acting as itself.
  users::deactivate_user(*db_, cashier_id);
  EXPECT_EQ(who(std::nullopt).user_id, "dev-2");
}

TEST_F(LanLayers, LastSeenIsWrittenAtOneHundredAndTwentySeconds) {
  auto accounts = users::list_user_rows(*db_);
  const auto token = link_phone("dev-3", accounts[0].id);
  // 10:00:00 UTC on 1 March 2025, the same instant as the text stored in last_seen_at below.
  const auto t0 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours(10);
  auto last_seen = [&] {
    return db_->run([](db::Connection& c) {
      return c.one("SELECT COALESCE(last_seen_at,'') FROM phone_devices WHERE id = 'dev-3'", {},
                   [](const db::Row& r) { return r.text(0); });
    });
  };
  sql("UPDATE phone_devices SET last_seen_at = '2025-03-01T10:00:00.000Z' WHERE id = 'dev-3'");
  {
    // At 119 seconds the stored time is left alone, which spares a write on each request. At 120
    // seconds, the bound included, it becomes 10:02:00.
    ScopedClock clock(SystemTime(t0 + std::chrono::seconds(119)));
    app::server::authenticate_device(state_, token, std::nullopt);
    EXPECT_EQ(last_seen(), "2025-03-01T10:00:00.000Z");
  }
  {
    ScopedClock clock(SystemTime(t0 + std::chrono::seconds(120)));
    app::server::authenticate_device(state_, token, std::nullopt);
    EXPECT_EQ(last_seen(), "2025-03-01T10:02:00.000Z");
  }
  // A stored time that cannot be read counts as due, so it is replaced instead of blocking updates
  // for good.
  sql("UPDATE phone_devices SET last_seen_at = 'yesterday' WHERE id = 'dev-3'");
  app::server::authenticate_device(state_, token, std::nullopt);
  EXPECT_NE(last_seen(), "yesterday");
}

TEST_F(LanLayers, StaleWriteGuardComparesTheHeaderWithTheNewestCursor) {
  const auto token = manager_token();
  // Aimed at an unknown path so that nothing is written: 404 means the guard let the request
  // through, 409 means it stopped it.
  auto write = [&](const std::string& method, const std::string& cursor) {
    return http(method, "/no/such", {{"Authorization", "Bearer " + token}, {"x-kr-expected-cursor", cursor}});
  };
  EXPECT_EQ(write("POST", "0").status, 404u);  // empty journal: 0 is current
  add_events(42);
  auto stale = write("POST", "0");
  EXPECT_EQ(stale.status, 409u);
  EXPECT_EQ(stale.body, "STALE_WRITE: expected cursor 0, current cursor 42");
  // A cursor ahead of the journal is refused as well: the guard asks for equality, so with 42
  // events both 0 and 43 fail and 42 passes.
  EXPECT_EQ(write("DELETE", "43").body, "STALE_WRITE: expected cursor 43, current cursor 42");
  EXPECT_EQ(write("PUT", "+42").status, 404u);
  // A value that is not a whole number, or is too large for 64 bits, is treated as if no header
  // had been sent, so the write goes on to its 404.
  for (const char* ignored : {"1.5", "abc", "", "99999999999999999999", "+-1"})
    EXPECT_EQ(write("PATCH", ignored).status, 404u) << ignored;
  // HTTP drops the blanks around a header value before the guard sees it;
  // the guard itself refuses to read them.
  EXPECT_FALSE(app::server::parse_expected_cursor(" 5"));
  EXPECT_EQ(app::server::parse_expected_cursor("-7"), -7);
  EXPECT_EQ(write("GET", "0").status, 404u);  // reads are never checked
}

TEST_F(LanLayers, EventPagesFollowTheCursor) {
  add_events(3);
  // Recorded without an entity or an actor: both must appear in the page as JSON null, not be left
  // out.
  db::record_domain_event(*db_, {db::event_kind::kSaleCreated, std::nullopt, std::nullopt});
  const auto token = manager_token();
  auto all = nlohmann::json::parse(get("/events", token).body);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(get("/events", token).header("content-type"), "application/json");
  EXPECT_EQ(all[3]["entityId"], nullptr);
  EXPECT_EQ(all[3]["actorId"], nullptr);
  // The cursor is exclusive, so after=3 starts at event 4. The raw text is compared, as parsing
  // would hide the order of the keys; rfind with position 0 tests for a prefix.
  auto raw = get("/events?after=3", token).body;
  EXPECT_EQ(raw.rfind("[{\"cursor\":4,\"domain\":\"sales\",\"action\":\"created\",\"entityId\":null,\"actorId\":null,", 0),
            0u)
      << raw;
  // Four events follow cursor -1, yet one comes back: a limit of 0 is raised to 1.
  EXPECT_EQ(nlohmann::json::parse(get("/events?after=-1&limit=0", token).body).size(), 1u);
  EXPECT_EQ(get("/events?after=4", token).body, "[]");

  struct Bad {
    const char* query;
    const char* text;
  };
  // A bad number or a repeated field refuses the whole request with 400, rather than falling back
  // to a default or picking one of the two values.
  for (auto [query, text] : std::vector<Bad>{
           {"limit=abc", "Failed to deserialize query string: invalid digit found in string"},
           {"after=1&after=2", "Failed to deserialize query string: duplicate field `after`"},
           {"after=1.5", "Failed to deserialize query string: invalid digit found in string"}}) {
    auto r = get(std::string("/events?") + query, token);
    EXPECT_EQ(r.status, 400u) << query;
    EXPECT_EQ(r.body, text);
  }
}

}  // namespace
}  // namespace kr::test
