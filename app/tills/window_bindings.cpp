/*
 * Resolves a window's label to the register binding it works with. A till label goes to the cache
 * in TillsState, then to the database, where a register is created if the till's machine has none;
 * other labels use the binding state of this PC. The write guard resolves the label the same way
 * and then checks the row in the database. Failures leave as kr::Error, with a text or a coded
 * error.
 */
#include "app/tills/window_bindings.h"

#include <algorithm>

#include "app/command/arg_kinds.h"
#include "app/legacy/legacy_bootstrap.h"
#include "app/tills/till_label.h"
#include "app/tills/tills_state.h"
#include "app/tills/window_shell.h"
#include "db/error.h"
#include "db/registers/binding_state.h"
#include "db/util/coded_text.h"
#include "db/util/utf8.h"

namespace kr::app::tills {

std::optional<std::string> this_pc_machine_id(const App& app) {
  auto state = app.try_state<registers::RegisterBindingState>();
  if (!state) return std::nullopt;
  return state->copy().machine_id;
}

std::string till_machine_id(std::string_view pc_machine_id, std::uint32_t number) {
  return std::string(pc_machine_id) + ":caisse-" + std::to_string(number);
}

std::optional<std::string> window_machine_id(const App& app, std::string_view label) {
  auto pc = this_pc_machine_id(app);
  if (!pc) return std::nullopt;
  if (auto n = parse_till_label(label)) return till_machine_id(*pc, *n);
  return pc;
}

// "  Bar " and 2 give "Bar · 2"; a name of blanks only gives "Caisse · 2".
std::string till_register_name(const std::optional<std::string>& main_name, std::uint32_t number) {
  std::string base = main_name ? std::string(trim_unicode_white_space(*main_name)) : std::string();
  if (base.empty()) base = "Caisse";
  return base + " · " + std::to_string(number);
}

registers::RegisterBinding register_binding_for_till(App& app, std::uint32_t number) {
  auto tills = app.try_state<TillsState>();
  if (!tills) fail(std::string(kNotBoundText));
  // The cache is asked before the till list, so a cached number is answered without a look at the
  // list. Code that removes a till must therefore also drop its binding with forget_binding.
  if (auto cached = tills->cached_binding(number)) return *cached;
  const auto numbers = tills->tills_numbers();
  // Checked before the database is touched, so a request for a till no longer listed creates no
  // register.
  if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) fail(coded_error("till.removed"));
  auto pc = this_pc_machine_id(app);
  if (!pc) fail(std::string(kNotBoundText));
  const std::string machine = till_machine_id(*pc, number);
  auto db = managed_db(app);
  registers::RegisterBinding binding;
  // The cache lives only in memory, so after a restart the till's register is found again here by
  // its machine identifier.
  if (auto found = registers::register_of_machine(*db, machine)) {
    binding = *found;
  } else {
    std::optional<std::string> main_name;
    try {
      // The main name only serves to build the till's name. If the main window has no binding, the
      // error is dropped and till 2 becomes "Caisse · 2".
      main_name = register_binding_for_window(app, "main").name;
    } catch (const Error&) {
    }
    // Named as it is created: a failure cannot leave it with another name.
    binding = registers::register_bind_machine(*db, machine, false, till_register_name(main_name, number));
  }
  // Reached only on success: after a failure nothing is cached, and the next call tries again.
  tills->cache_binding(number, binding);
  return binding;
}

registers::RegisterBinding register_binding_for_window(App& app, std::string_view label) {
  if (auto n = parse_till_label(label)) return register_binding_for_till(app, *n);
  auto state = app.try_state<registers::RegisterBindingState>();
  if (!state) fail(std::string(kNotBoundText));
  auto content = state->copy();
  if (content.binding) return *content.binding;
  // An error kept in the state explains the missing binding better than the general text, so it
  // goes first.
  fail(content.error ? *content.error : std::string(kNotBoundText));
}

std::string require_bound_register(App& app, std::string_view label) {
  return require_bound_binding(app, label).register_id;
}

registers::RegisterBinding require_bound_binding(App& app, std::string_view label) {
  auto binding = register_binding_for_window(app, label);
  managed_db(app)->run([&](db::Connection& c) { require_binding_row(c, binding); });
  return binding;
}

// Both columns must match: a register that was deleted and one that now belongs to another machine
// fail alike.
void require_binding_row(db::Connection& c, const registers::RegisterBinding& binding) {
  // machine_id is unique among registers, so this is the machine's register.
  static constexpr std::string_view kSqlite = "SELECT 1 FROM registers WHERE id = ?1 AND machine_id = ?2";
  static constexpr std::string_view kPostgres = "SELECT 1 FROM registers WHERE id = $1 AND machine_id = $2";
  if (!c.exists(c.is_sqlite() ? kSqlite : kPostgres, {binding.register_id, binding.machine_id}))
    fail(std::string(kRevokedText));
}

void till_bindings_forget(const App& app) {
  if (auto tills = app.try_state<TillsState>()) tills->forget_bindings();
}

// Touches the cached binding and the window title only; nothing is written to the database here. A
// till that is not cached is refused.
registers::RegisterBinding till_binding_rename(App& app, std::string_view label, const std::string& name) {
  auto n = parse_till_label(label);
  auto tills = app.try_state<TillsState>();
  if (!n || !tills) fail(std::string(kNotBoundText));
  auto renamed = tills->rename_cached(*n, name);
  if (!renamed) fail(std::string(kNotBoundText));
  if (auto shell = app.try_state<WindowShell>()) {
    const std::string window(label);
    // The cached name is already changed at this point, so a title that cannot be set must not
    // make the rename fail.
    ignore_failure([&] {
      if (shell->exists(window)) shell->set_title(window, "Kavrelo · " + name);
    });
  }
  return *renamed;
}

void register_binding_reload(App& app) {
  auto state = app.try_state<registers::RegisterBindingState>();
  if (!state) return;
  // The machine identifier is carried over from the old state, so the PC looks for its binding in
  // the new database under the same identity.
  const std::string machine = state->copy().machine_id;
  auto db = app.try_state<db::DbState>();
  if (db) state->replace(legacy::legacy_json_bootstrap(*db, machine, false));
  till_bindings_forget(app);
}

}  // namespace kr::app::tills
