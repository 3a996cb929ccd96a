// has_permission: the manager role, the account's own booleans, the defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "db/auth/permissions.h"

namespace kr::auth {
namespace {

// Checks rights from three sides: has_permission over a table of roles and stored values, the
// content and order of the built-in defaults, and the source tree itself. The last two tests read
// files below source_dir(), comparing the front end's table with the core's and searching app and
// db for rights written as quoted text. They need KR_SOURCE_DIR, or a run started in the
// repository root.
TEST(Permissions, RoleThenOwnBooleansThenDefaults) {
  using J = nlohmann::json;
  // The table leans on two defaults: canManageRepairs is on and canViewProducts is off. So an
  // array in place of an object still gives true for canManageRepairs, and "yes" or 1 must not be
  // taken as a granted canViewProducts.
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
  // The ordered parse keeps the keys as the text has them. A plain json object sorts them by name,
  // and the first and last key checks would then say nothing about order.
  auto ordered = nlohmann::ordered_json::parse(default_permissions_json());
  EXPECT_EQ(ordered.size(), 27u);
  EXPECT_EQ(ordered.begin().key(), "canViewProducts");
  EXPECT_EQ((--ordered.end()).key(), "canManageDocumentSettings");
}

// A file that cannot be opened gives an empty string, not an error, so callers must notice missing
// content themselves.
std::string source_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path source_dir() {
  const char* src = std::getenv("KR_SOURCE_DIR");
  return src ? src : ".";
}

// The screens hide what the core refuses: both hold the same rights with the
// same defaults.
TEST(Permissions, TheFrontEndsDefaultsAreTheCores) {
  const std::string ts = source_file(source_dir() / "web/src/shell/permissions.ts");
  const auto start = ts.find("export const DEFAULT_PERMISSIONS = {");
  // Must stop the test here: substr with npos as its start would throw.
  ASSERT_NE(start, std::string::npos);
  const std::string block = ts.substr(start, ts.find("} as const;", start) - start);
  std::map<std::string, bool> front;
  // An entry counts only with one space after the colon and a comma after the value, the last
  // entry included. One written otherwise drops out of the front map, and the comparison fails.
  const std::regex entry(R"((can[A-Za-z]+): (true|false),)");
  for (std::sregex_iterator it(block.begin(), block.end(), entry), end; it != end; ++it)
    front[(*it)[1]] = (*it)[2] == "true";
  std::map<std::string, bool> core;
  for (const auto& [key, value] : default_permissions().items()) core[key] = value.get<bool>();
  EXPECT_EQ(front, core);
}

// A right is named in a command or a route by its constant, never spelled
// out, so that a misspelt one cannot pass unnoticed as a right nobody holds.
TEST(Permissions, RightsAreNamedByTheirConstantsInTheCode) {
  std::vector<std::string> rights;
  // The quotes belong to the search text, so a constant's name or a longer right that begins the
  // same way does not match.
  for (const auto& [key, value] : default_permissions().items()) rights.push_back("\"" + key + "\"");
  for (const char* folder : {"app", "db"}) {
    for (const auto& f : std::filesystem::recursive_directory_iterator(source_dir() / folder)) {
      if (f.path().extension() != ".cpp" && f.path().extension() != ".h") continue;
      if (f.path().filename() == "permissions.cpp" || f.path().filename() == "permissions.h") continue;
      std::istringstream lines(source_file(f.path()));
      std::string line;
      for (int n = 1; std::getline(lines, line); ++n) {
        // Skips lines that hold nothing but a // comment after leading spaces. A comment behind
        // code is still searched.
        const auto text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.compare(text, 2, "//") == 0) continue;
        for (const auto& r : rights)
          EXPECT_EQ(line.find(r), std::string::npos) << f.path().string() << ":" << n << " spells out " << r;
      }
    }
  }
}

}  // namespace
}  // namespace kr::auth
