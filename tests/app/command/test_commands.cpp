#include "tests/app/command/test_commands.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/info/shell_commands.h"
#include "db/frame/db_state.h"
#include "db/util/coded_text.h"

namespace kr::test {

using namespace kr::app;
using nlohmann::json;

// `stats` is captured by reference in the test_count row, so it must outlive the table and the
// dispatcher that takes it over.
CommandTable make_test_table(TestCommandStats& stats) {
  CommandTable t;
  add_shell_commands(t);
  t.add("settings_get", "users", Mode::Async, reply_string, [](App&, std::string key) { return key; }, arg::app,
        arg::Text{"key"});
  t.add("products_changed_since", "catalogue", Mode::Sync, reply_profile_value,
        [](App&, std::int64_t after) { return json(after); }, arg::app, arg::I64{"after"});
  t.add(
      "scale_probe", "devices", Mode::Async, reply_bool,
      [](const std::string&, std::uint16_t, std::uint64_t) { return true; }, arg::Text{"ip"}, arg::U16{"port"},
      arg::U64{"timeoutMs"});
  t.add(
      "till_open", "registers", Mode::Async, reply_string,
      [](App&, const std::string& window, std::uint32_t, const std::string&) { return window; }, arg::app,
      arg::window, arg::U32{"number"}, arg::Text{"authToken"});
  // Echoes the delta as a double: an integer 12 in the payload comes back as 12.0.
  t.add(
      "stock_adjust", "stock", Mode::Sync, reply_profile_value,
      [](double delta, std::optional<std::string>) { return json(delta); }, arg::F64{"delta"},
      arg::OptText{"note"});
  // nlohmann::json sorts object keys, so the refusal's text has `name` before `total` although
  // they are given the other way round.
  t.add(
      "test_refuse", "test", Mode::Sync, reply_unit,
      []() { throw Error(coded_refusal("checkout.total-changed", json{{"total", 12.5}, {"name", "Zoé"}})); });
  t.add("test_nan", "test", Mode::Sync, reply_profile_value,
        []() { return json{{"total", std::numeric_limits<double>::quiet_NaN()}}; });
  t.add("test_bad_utf8", "test", Mode::Sync, reply_string, []() { return std::string("a\xff"); });
  t.add("test_unit", "test", Mode::Sync, reply_unit, []() {});
  // A std::logic_error, unlike the Error above, is answered with the command's name in front:
  // "command test_fault failed: broken invariant".
  t.add("test_fault", "test", Mode::Sync, reply_unit, []() { throw std::logic_error("broken invariant"); });
  t.add("test_count", "test", Mode::Sync, reply_unit, [&stats]() { ++stats.counted_calls; });
  t.add("test_window", "test", Mode::Sync, reply_string, [](const std::string& w) { return w; }, arg::window);
  t.add("test_db", "test", Mode::Sync, reply_bool, [](db::DbState& db) { return !db.poisoned(); }, arg::db);
  return t;
}

}  // namespace kr::test
