// Whole settings documents saved by two tills of one shop at once: the last
// write wins, but a caller never writes back a member it may not change.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/frame/connection.h"
#include "db/json/write.h"
#include "db/settings/app_settings.h"
#include "db/settings_access/settings_commands.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pg.h"

namespace kr::settings {
namespace {

using test::AuthTest;
using test::error_of;

class SettingsSaveRace : public AuthTest {};

// A cashier changes the till's theme while a manager's save of new document
// templates on another till is written but not yet committed. The cashier's
// screen still holds the templates it read before: checked against the
// templates stored before the manager's commit, its save would pass and
// put the old templates back over the manager's.
TEST_P(SettingsSaveRace, ACashiersSaveNeverPutsBackTemplatesAManagerJustChanged) {
  create_user("Boss", "manager", "1000");
  create_user("Ana", "cashier", "2000");
  const std::string mt = token_for("1000");
  const std::string ct = token_for("2000");
  const nlohmann::json old_templates = {{"receipt", "v1"}};
  const nlohmann::json new_templates = {{"receipt", "v2"}};
  struct Case {
    const char* what;
    bool stored_before;  // whether the shop had saved its settings before
  } cases[] = {{"settings stored", true}, {"first save of the settings", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db().run([](db::Connection& conn) { conn.execute("DELETE FROM app_settings WHERE key = 'kr-settings'"); });
    nlohmann::json screen = {{"theme", "light"}};
    if (c.stored_before) {
      screen["documentTemplates"] = old_templates;
      handle_settings_save(app(), "kr-settings", screen, mt);
    }
    // The manager's till: written, not yet committed.
    auto other_till = connect();
    other_till->batch("BEGIN");
    db::settings_put(*other_till, "kr-settings",
                     json::json_value_text(nlohmann::json{{"theme", "light"}, {"documentTemplates", new_templates}}),
                     "2026-01-01T00:00:00.000Z");
    nlohmann::json cashiers = screen;
    cashiers["theme"] = "dark";
    std::string cashier_error;
    std::thread cashier([&] { cashier_error = error_of([&] { handle_settings_save(app(), "kr-settings", cashiers, ct); }); });
    EXPECT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "");
    other_till->batch("COMMIT");
    cashier.join();
    EXPECT_EQ(cashier_error, "La modification des modèles de documents n'est pas autorisée");
    const auto stored = setting("kr-settings");
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(*stored).value("documentTemplates", nlohmann::json()), new_templates);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, SettingsSaveRace, ::testing::Values(db::Dialect::Postgres), test::dialect_name);

}  // namespace
}  // namespace kr::settings
