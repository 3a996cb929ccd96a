// Stored settings values read back through settings_get: numbers in the
// record form whatever form they were stored in, and nesting bounded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/json/write.h"
#include "db/open/open_database.h"
#include "db/settings/app_settings.h"
#include "db/settings_access/settings_commands.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

class SettingsValues : public test::OpenDbTest {};

// Builds balanced empty arrays: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_P(SettingsValues, ReadBackInTheRecordFormAndBoundedInDepth) {
  // Opens a connection of its own to the fixture's database and hands it to the state.
  DbState state(ResolvedDbConfig{{}, target(), {}}, open_database(target()));
  // Exponents lose their plus sign and leading zeros, while -0.0 keeps its sign and 12.0 stays
  // distinct from 12. Depth 127 is the last accepted; 100000 levels fail at the same column 128,
  // so parsing stops at the limit.
  struct Case {
    std::string stored;
    std::string answer;
  } cases[] = {
      {"[1e+16,1.5e-07,2.5E-6,-0.0,12.0,12,0.1]", "[1e16,1.5e-7,2.5e-6,-0.0,12.0,12,0.1]"},
      {nested(127), nested(127)},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
      {nested(100000), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    // Kept outside the try: storing must accept even the deepest text, and only reading it back
    // may be refused.
    settings_put(state, "k", c.stored, "2025-01-01T00:00:00.000Z");
    std::string answer;
    try {
      answer = json::json_value_text(settings::handle_settings_get(state, "k"));
    } catch (const Error& e) {
      answer = e.what();
    }
    // Shortened because the deepest text is 200,000 characters long.
    EXPECT_EQ(answer, c.answer) << c.stored.substr(0, 40);
  }
}

KR_BOTH_DIALECTS(SettingsValues);

}  // namespace
}  // namespace kr::db
