/*
 * Registers the update check and the update install with the command table, both in Async mode.
 * The check pairs the running version with the offer found and replies in JSON; the install passes
 * the caller's "authToken" on and replies with no data.
 */
#include "app/update/update_commands.h"

#include "app/update/update_check.h"
#include "app/update/update_install.h"
#include "app/version.h"

namespace kr::app {
namespace {
inline constexpr Reply<update::UpdateCheckResult> reply_update_check{"reply_update_check",
                                                                     &update::write_update_check_result};
}  // namespace

void add_update_commands(CommandTable& table) {
  table.add(
      "app_update_check", "shell", Mode::Async, reply_update_check,
      [] { return update::UpdateCheckResult{kVersion, update::check_for_update(kVersion)}; });
  table.add(
      "app_update_install", "shell", Mode::Async, reply_unit,
      [](App& app, const std::string& token) { update::install_update(app, token); }, arg::app,
      arg::Text{"authToken"});
}

}  // namespace kr::app
