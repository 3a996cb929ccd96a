// has_permission: the manager role, the account's own booleans, the defaults.
#include <gtest/gtest.h>

#include "db/auth/permissions.h"

namespace kr::auth {
namespace {

TEST(Permissions, RoleThenOwnBooleansThenDefaults) {
  using J = nlohmann::json;
  struct Case {
    const char* role;
    J perms;
    const char* flag;
    bool expected;
  } cases[] = {
      {"manager", J{{"canViewProducts", false}}, "canViewProducts", true},
      {"Manager", nullptr, "canViewProducts", false},
      {"cashier", nullptr, "canManageRepairs", true},
      {"cashier", nullptr, "canViewProducts", false},
      {"cashier", J{{"canPerformCashIn", false}}, "canPerformCashIn", false},
      {"cashier", J{{"canViewProducts", "yes"}}, "canViewProducts", false},
      {"cashier", J{{"canViewProducts", 1}}, "canViewProducts", false},
      {"cashier", J{{"canViewProducts", true}}, "canViewProducts", true},
      {"cashier", J::array({true}), "canManageRepairs", true},
      {"cashier", "text", "canViewReports", false},
      {"cashier", nullptr, "canFlyToTheMoon", false},
      {"cashier", J{{"canFlyToTheMoon", true}}, "canFlyToTheMoon", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_permission(c.role, c.perms, c.flag), c.expected) << c.role << " " << c.perms << " " << c.flag;
}

TEST(Permissions, DefaultsHoldTheTwentySevenFlagsInOrder) {
  auto ordered = nlohmann::ordered_json::parse(default_permissions_json());
  EXPECT_EQ(ordered.size(), 27u);
  EXPECT_EQ(ordered.begin().key(), "canViewProducts");
  EXPECT_EQ((--ordered.end()).key(), "canManageDocumentSettings");
}

}  // namespace
}  // namespace kr::auth
