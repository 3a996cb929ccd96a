// Notices through the dispatcher: only a manager posts one, anyone signed
// in lists and marks them, each for himself.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class NotificationCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-03-01");
    mt_ = manager();
    ct_ = cashier();
  }
  std::string mt_, ct_;
};

TEST_F(NotificationCommands, PostedByAManagerReadByEach) {
  const json two = json::array({"Inventaire", "Samedi"});
  EXPECT_EQ(call("notification_create", {{"draft", two}, {"authToken", ct_}}).body,
            "Création de notification réservée au responsable");
  EXPECT_EQ(call("notification_create", {{"draft", {{"title", "x"}, {"message", "y"}, {"level", nullptr}}},
                                         {"authToken", mt_}})
                .body,
            "invalid args `draft` for command `notification_create`: invalid type: null, expected a string");
  const auto made = call("notification_create", {{"draft", two}, {"authToken", mt_}});
  ASSERT_TRUE(made.ok) << made.body;
  const json n = made.json();
  EXPECT_EQ(n["level"], "info");
  EXPECT_EQ(n["sourceKind"], "manual");
  EXPECT_EQ(n["read"], false);
  EXPECT_EQ(n["id"].get<std::string>().rfind("notification-", 0), 0u);
  EXPECT_EQ(made.body.rfind(R"({"id":")", 0), 0u);

  EXPECT_EQ(call("notification_mark_read", {{"notificationId", n["id"]}, {"authToken", ct_}}).body, "null");
  const auto mine = call("notifications_list", {{"authToken", ct_}}).json();
  const auto theirs = call("notifications_list", {{"authToken", mt_}}).json();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["read"], true);
  EXPECT_EQ(theirs[0]["read"], false);
}

// A notice published again after a lost reply under its draft's request is
// the one notice the team sees, not two; other content under that request
// is refused, and a notice without one is a notice each time.
TEST_F(NotificationCommands, PublishedAgainUnderItsRequestIsOneNotice) {
  const json draft = {{"title", "Inventaire"}, {"message", "Samedi"}, {"visibleUntil", "2025-03-08T00:00:00Z"}};
  const auto send = [&](const json& d, const std::string& request) {
    return call("notification_create", {{"draft", d}, {"authToken", mt_}, {"requestId", request}});
  };
  const auto first = send(draft, "bell-draft-1");
  ASSERT_TRUE(first.ok) << first.body;
  const auto again = send(draft, "bell-draft-1");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json(), first.json());
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM app_notifications"), rows("SELECT '1'"));
  json other = draft;
  other["message"] = "Dimanche";
  EXPECT_EQ(send(other, "bell-draft-1").body, "Cet identifiant de notification est déjà utilisé");
  ASSERT_TRUE(send(other, "bell-draft-2").ok);
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM app_notifications"), rows("SELECT '2'"));
  EXPECT_EQ(call("notifications_list", {{"authToken", ct_}}).json().size(), 2u);
}

}  // namespace
}  // namespace kr::test
