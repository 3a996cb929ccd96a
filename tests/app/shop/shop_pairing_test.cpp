// Pairing on the host: managers only and only on a running host, the
// envelope served at GET /shop/join for ten minutes of the steady clock and
// no longer, a second pairing replacing the first, and the code never served.
#include <gtest/gtest.h>

#include "app/shop/link_state.h"
#include "app/shop/shop_pairing.h"
#include "db/error.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

// Checks the life of a pairing, first through the commands and the pairing functions, then over
// HTTP at the LAN server's route. A recorded host link is what lets shop_pairing_open work;
// opening yields a code for the manager and a sealed envelope for whoever asks, and only the two
// together give back the link's data. Link, pairing and clock are process-wide, so both fixtures
// record a default link in TearDown and leave the clock and the pairing to FakeClock. Time moves
// only when a test adds to the clock.
app::ShopLink host_link() {
  app::ShopLink l;
  l.role = "host";
  l.port = 54329;
  l.password = "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z";
  l.auth_secret = "0a0b";
  l.certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  return l;
}

// Replaces the pairing clock for as long as the object lives. The installed lambda keeps `this`,
// so the object must stay where it is, and the destructor puts the real clock back before `at` is
// gone. It also clears the pairing, whose end was reckoned on the fake time.
struct FakeClock {
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  FakeClock() {
    shop::set_shop_pairing_clock([this] { return at; });
  }
  ~FakeClock() {
    shop::set_shop_pairing_clock([] { return std::chrono::steady_clock::now(); });
    shop::shop_pairing_clear();
  }
};

class ShopPairing : public CommandTest {
 protected:
  // Without this the next test in the process would start with this test's host or member link.
  void TearDown() override {
    shop::record_shop_link(app::ShopLink{});
    CommandTest::TearDown();
  }
  FakeClock clock_;
};

TEST_F(ShopPairing, ManagersOnlyOnARunningHost) {
  const std::string manager = login("6829"), cashier = login("9473");
  // The PC is a running host here, so the cashier's refusals can only come from the role.
  shop::record_shop_link(host_link());
  EXPECT_EQ(call("shop_pairing_open", {{"authToken", cashier}, {"storeName", "A"}}).body, "shop:not-manager");
  EXPECT_EQ(call("shop_pairing_close", {{"authToken", cashier}}).body, "shop:not-manager");
  EXPECT_FALSE(shop::shop_join_ticket_current());

  // A member, or a PC that has hosted in this run but not restarted (no link
  // in memory), serves nothing.
  auto member = host_link();
  member.role = "member";
  shop::record_shop_link(member);
  EXPECT_EQ(call("shop_pairing_open", {{"authToken", manager}, {"storeName", "A"}}).body, "shop:not-host");
  // The command works from the recorded link, so the case of no link at all is put to the function
  // directly.
  try {
    shop::shop_pairing_open_for(std::nullopt, "A");
    ADD_FAILURE() << "a PC without a running link opened a pairing";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "shop:not-host");
  }
  EXPECT_FALSE(shop::shop_join_ticket_current());
}

TEST_F(ShopPairing, OpenServesForTenMinutesAndCloseEnds) {
  const std::string manager = login("6829");
  shop::record_shop_link(host_link());
  const auto reply = call("shop_pairing_open", {{"authToken", manager}, {"storeName", "  Épicerie  "}});
  ASSERT_TRUE(reply.ok) << reply.body;
  const auto shown = nlohmann::json::parse(reply.body);
  const std::string code = shown["code"];
  // 16 symbols in four groups of four, plus three separators, make 19 characters. The code is
  // later used with its separators to open the envelope.
  EXPECT_EQ(code.size(), 19u);
  // The time shown is written in UTC, while the pairing's actual end follows the steady clock
  // moved below.
  EXPECT_TRUE(std::string(shown["expiresAt"]).ends_with("+00:00")) << shown.dump();
  EXPECT_EQ(shop::shop_link_summary()->joining, true);

  const auto envelope = shop::shop_join_ticket_current();
  ASSERT_TRUE(envelope);
  const auto ticket = shop::open_join_envelope(*envelope, code);
  EXPECT_EQ(ticket.store_name, "Épicerie");
  EXPECT_EQ(ticket.password, host_link().password);
  EXPECT_EQ(ticket.auth_secret, "0a0b");

  // Both sides of the limit: 599 seconds after opening the envelope is still there, and one second
  // later, at 600, both the ticket and the pairing are gone.
  clock_.at += std::chrono::seconds(599);
  EXPECT_TRUE(shop::shop_join_ticket_current());
  clock_.at += std::chrono::seconds(1);
  EXPECT_FALSE(shop::shop_join_ticket_current());
  EXPECT_FALSE(shop::shop_pairing_current());

  // A second pairing replaces the first; the first envelope still opens with
  // its own code, which the host never checks.
  const std::string first_code = nlohmann::json::parse(
      call("shop_pairing_open", {{"authToken", manager}, {"storeName", "A"}}).body)["code"];
  // Taken as a copy, so it survives the second opening and can be compared with the new envelope
  // and opened afterwards.
  const auto first = *shop::shop_join_ticket_current();
  const std::string second_code = nlohmann::json::parse(
      call("shop_pairing_open", {{"authToken", manager}, {"storeName", "A"}}).body)["code"];
  // The store name and link are the same both times, so a different salt shows that each opening
  // seals afresh.
  EXPECT_NE(shop::shop_join_ticket_current()->salt, first.salt);
  EXPECT_EQ(shop::shop_pairing_current()->code, second_code);
  EXPECT_EQ(shop::open_join_envelope(first, first_code).store_name, "A");
  // A name of blanks only goes as the empty name.
  const auto blank = shop::shop_pairing_open_for(host_link(), " \t  ");
  EXPECT_EQ(shop::open_join_envelope(*shop::shop_join_ticket_current(), blank.code).store_name, "");

  ASSERT_TRUE(call("shop_pairing_close", {{"authToken", manager}}).ok);
  EXPECT_FALSE(shop::shop_join_ticket_current());
  EXPECT_FALSE(shop::shop_link_summary()->joining);
  EXPECT_TRUE(call("shop_pairing_close", {{"authToken", manager}}).ok);  // closing nothing is fine
}

class ShopJoinRoute : public LanServerTest {
 protected:
  void TearDown() override {
    shop::record_shop_link(app::ShopLink{});
    LanServerTest::TearDown();
  }
  // Built before SetUp and destroyed after TearDown, so the fake time covers the whole run of the
  // test's server.
  FakeClock clock_;
};

TEST_F(ShopJoinRoute, ServesTheEnvelopeWithoutASessionWhileOpen) {
  start();
  // No pairing looks the same to a caller as an unknown page: a plain 404.
  EXPECT_EQ(http("GET", "/shop/join").status, 404u);
  const auto shown = shop::shop_pairing_open_for(host_link(), "A");
  auto reply = http("GET", "/shop/join");
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, shop::write_join_envelope(*shop::shop_join_ticket_current()));
  // The body goes to anyone who asks without a session, so neither the code that opens it nor the
  // database password may appear in it as text.
  EXPECT_EQ(reply.body.find(shown.code), std::string::npos);
  EXPECT_EQ(reply.body.find(host_link().password), std::string::npos);
  // Makes the joiner's whole trip: parse the body, read the envelope, open it with the code, and
  // find the link's port again.
  const auto envelope = shop::read_join_envelope(nlohmann::json::parse(reply.body));
  EXPECT_EQ(shop::open_join_envelope(envelope, shown.code).port, 54329);

  clock_.at += std::chrono::seconds(599);
  EXPECT_EQ(http("GET", "/shop/join").status, 200u);
  clock_.at += std::chrono::seconds(1);
  reply = http("GET", "/shop/join");
  EXPECT_EQ(reply.status, 404u);
  EXPECT_EQ(reply.body, "");

  // Opened at the moved time, 600 seconds on, so the new pairing has its own full ten minutes.
  // Clearing it ends the serving at once, without the clock moving.
  shop::shop_pairing_open_for(host_link(), "A");
  EXPECT_EQ(http("GET", "/shop/join").status, 200u);
  shop::shop_pairing_clear();
  EXPECT_EQ(http("GET", "/shop/join").status, 404u);
}

}  // namespace
}  // namespace kr::test
