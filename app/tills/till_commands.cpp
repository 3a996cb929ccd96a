/*
 * Answers the commands that list, add, remove and open tills by combining TillsState (which
 * numbers exist), the register bindings (names and rights) and the WindowShell (windows). Each
 * command checks its session or manager right first, where it needs one, then makes its change,
 * and ends in tills_list, so the caller gets a freshly built list rather than a patched one.
 * Adding goes number, binding, window; removing goes register, saved number, window.
 * add_till_commands ties the functions to the command table.
 */
#include "app/tills/till_commands.h"

#include <algorithm>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/tills/till_label.h"
#include "app/tills/till_windows.h"
#include "app/tills/tills_state.h"
#include "app/tills/window_bindings.h"
#include "app/tills/window_shell.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/registers/register_binding.h"
#include "db/requests/write_requests.h"
#include "db/util/coded_text.h"

namespace kr::app::tills {

namespace {

std::shared_ptr<TillsState> tills_or_fail(const App& app) {
  auto tills = app.try_state<TillsState>();
  if (!tills) fail(std::string(kNotBoundText));
  return tills;
}

// The token must belong to a live session and that session's user must be a manager. The AuthCall
// ends with this function, before the caller touches any till.
void require_manager(App& app, const std::string& token) {
  AuthCall call(app);
  if (!auth::is_manager(auth::require_session_user(call.state(), token))) fail(coded_error("till.manager-only"));
}

// Any label that parse_till_label refuses counts as till 1: "till-3" gives 3, "main" gives 1.
std::uint32_t callers_till(std::string_view window) { return parse_till_label(window).value_or(1); }

// Without a WindowShell, or when asking it fails, the till is reported as closed, so the list can
// still be answered.
bool window_open(const App& app, const std::string& label) {
  auto shell = app.try_state<WindowShell>();
  if (!shell) return false;
  try {
    return shell->exists(label);
  } catch (const Error&) {
    return false;
  }
}

TillInfo till_info(App& app, std::uint32_t number, std::string_view window) {
  TillInfo info;
  info.number = number;
  // Till 1 takes its name from the main window's binding, the others from their own number. A
  // failed lookup costs only the name: till 3 is then listed under fallback_till_name(3), and the
  // other tills are unaffected.
  try {
    info.name = (number >= 2 ? register_binding_for_till(app, number) : register_binding_for_window(app, "main")).name;
  } catch (const Error&) {
    info.name = fallback_till_name(number);
  }
  info.open = window_open(app, till_label(number));
  info.here = number == callers_till(window);
  return info;
}

std::string write_tills_reply(const TillsReply& r) { return write_json(tills_reply_json(r)); }
inline constexpr Reply<TillsReply> reply_tills{"reply_tills", &write_tills_reply};

}  // namespace

nlohmann::ordered_json tills_reply_json(const TillsReply& reply) {
  nlohmann::ordered_json j;
  j["tills"] = nlohmann::ordered_json::array();
  for (const auto& t : reply.tills) {
    nlohmann::ordered_json one;
    one["number"] = t.number;
    one["name"] = t.name;
    one["open"] = t.open;
    one["here"] = t.here;
    j["tills"].push_back(std::move(one));
  }
  j["most"] = reply.most;
  return j;
}

TillsReply tills_list(App& app, std::string_view window) {
  auto tills = tills_or_fail(app);
  TillsReply reply;
  reply.most = kMostTills;
  reply.tills.push_back(till_info(app, 1, window));
  for (std::uint32_t n : tills->tills_numbers()) reply.tills.push_back(till_info(app, n, window));
  return reply;
}

TillsReply till_add(App& app, std::string_view window, const std::string& auth_token,
                    const std::optional<std::string>& request_id) {
  require_manager(app, auth_token);
  // A malformed request id is refused before a number is taken, so it leaves no till behind.
  if (request_id) db::require_request_id(*request_id);
  auto tills = tills_or_fail(app);
  // Chosen and added under one hold of the tills lock.
  bool again = false;
  // An empty result means that no number is free. The flag again tells a repeated request from a
  // new one, which decides below whether a failure may undo the add.
  const auto number = tills->tills_add_next(nullptr, request_id, &again);
  if (!number) fail(coded_refusal("till.too-many", {{"most", kMostTills}}));
  try {
    register_binding_for_till(app, *number);
  } catch (const Error&) {
    // The first try's till stays: its binding is taken again at its next use.
    if (!again) ignore_failure([&] { tills->tills_drop_number(*number); });
    // The caller gets the binding's own error, whether or not the number was dropped.
    throw;
  }
  // A window that cannot open leaves the till added and bound.
  till_window_open(app, *number, true);
  return tills_list(app, window);
}

TillsReply till_remove(App& app, std::string_view window, std::uint32_t number, const std::string& auth_token) {
  require_manager(app, auth_token);
  const std::string label = till_label(number);
  // Refuses every number outside 2 to 8: 0 and 1 become "main" and 9 becomes "till-9", and none of
  // these parse.
  if (!parse_till_label(label)) fail(coded_error("till.main"));
  // A till cannot be removed from its own window, which would be destroyed before the reply is
  // used.
  if (number == callers_till(window)) fail(coded_error("till.here"));
  auto tills = tills_or_fail(app);
  const auto numbers = tills->tills_numbers();
  // A number that is not in the list counts as already removed, so sending the removal twice gives
  // the list and no error.
  if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) return tills_list(app, window);
  auto pc = this_pc_machine_id(app);
  if (!pc) fail(std::string(kNotBoundText));
  const std::string machine = till_machine_id(*pc, number);
  auto db = managed_db(app);
  // The register is revoked before anything local is forgotten. If that fails, the till is still
  // listed with its window, and the removal can be tried again. A machine without a register skips
  // this step.
  if (registers::register_of_machine(*db, machine)) {
    try {
      registers::register_binding_revoke_db(*db, machine);
    } catch (const Error&) {
      fail(coded_error("till.busy"));
    }
  }
  tills->tills_forget(number, label);
  tills->forget_binding(number);
  // The window goes last and its failure is ignored, because by now the till is already out of the
  // list.
  if (auto shell = app.try_state<WindowShell>()) {
    ignore_failure([&] {
      if (shell->exists(label)) shell->destroy(label);
    });
  }
  return tills_list(app, window);
}

TillsReply till_open(App& app, std::string_view window, std::uint32_t number, const std::string& auth_token) {
  {
    // Any signed-in user may open a till; no manager is needed, unlike adding and removing.
    AuthCall call(app);
    auth::require_session_user(call.state(), auth_token);
  }
  auto tills = tills_or_fail(app);
  const auto numbers = tills->tills_numbers();
  // Till 1 is never in the saved numbers, so it is let through by itself. Number 0 is refused
  // here, although till_label would turn it into "main".
  if (number != 1 && std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
    fail(coded_error("till.removed"));
  }
  till_window_open(app, number, true);
  return tills_list(app, window);
}

void add_till_commands(CommandTable& t) {
  // Listing takes no token. In each row the arg entries stand in the order of the lambda's
  // parameters, so change both together.
  t.add("tills_on_this_pc", "registers", Mode::Sync, reply_tills,
        [](App& app, const std::string& window) { return tills_list(app, window); }, arg::app, arg::window);
  t.add("till_add", "registers", Mode::Async, reply_tills,
        [](App& app, const std::string& window, const std::string& token,
           const std::optional<std::string>& request_id) { return till_add(app, window, token, request_id); },
        arg::app, arg::window, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("till_remove", "registers", Mode::Async, reply_tills,
        [](App& app, const std::string& window, std::uint32_t number, const std::string& token) {
          return till_remove(app, window, number, token);
        },
        arg::app, arg::window, arg::U32{"number"}, arg::Text{"authToken"});
  t.add("till_open", "registers", Mode::Async, reply_tills,
        [](App& app, const std::string& window, std::uint32_t number, const std::string& token) {
          return till_open(app, window, number, token);
        },
        arg::app, arg::window, arg::U32{"number"}, arg::Text{"authToken"});
}

}  // namespace kr::app::tills
