/*
 * Registers the commands that tie a window to its register, load, save and transfer carts, and
 * journal the lines taken out of them. A window is known by its label: one that parse_till_label
 * accepts goes through the till functions, any other uses the RegisterBindingState held by the
 * App. Commands on carts first resolve the window to its bound register, so an id sent by the
 * window never picks the register written to. The manager's commands check the token before they
 * touch a binding.
 */
#include "app/tills/register_commands.h"

#include <filesystem>

#include "app/auth/auth_context.h"
#include "app/auth/signed_in.h"
#include "app/command/command_table.h"
#include "app/legacy/legacy_bootstrap.h"
#include "app/sales/sale_args.h"
#include "app/startup/data_folder.h"
#include "app/tills/till_commands.h"
#include "app/tills/till_label.h"
#include "app/tills/window_bindings.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/registers/binding_state.h"
#include "db/registers/register_sessions.h"
#include "db/registers/removed_lines.h"
#include "db/auth/permissions.h"
#include "app/startup/local_data.h"
#include "db/util/coded_text.h"
#include "db/util/utf8.h"

namespace kr::app::tills {

namespace {

using registers::RegisterBinding;

constexpr const char* kLineRemovalRefused = "Retirer une ligne demande le droit d'annuler une vente";

// The user is not returned, as the callers need only the refusal. The AuthCall ends with this
// function, before the caller goes on to managed_db.
void require_manager(App& app, const std::string& token, const char* refusal) {
  AuthCall call(app);
  if (!auth::is_manager(auth::require_session_user(call.state(), token))) fail(refusal);
}

// Text for display in the status: when no data folder can be located, the system's temporary
// folder is given, so the field is filled in either case.
std::string data_directory_text() {
  if (auto folder = data_folder_location()) return folder->string();
  return std::filesystem::temp_directory_path().string();
}

std::string write_binding(const RegisterBinding& b) { return write_json(registers::register_binding_json(b)); }
std::string write_bindings(const std::vector<RegisterBinding>& l) {
  // Starts as an array and not as an empty value, so no bindings are written as [] and not as
  // null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& b : l) out.push_back(registers::register_binding_json(b));
  return write_json(out);
}
std::string write_status(const RegisterBindingStatus& s) { return write_json(register_binding_status_json(s)); }
std::string write_removed_line(const registers::RemovedLine& l) { return write_json(registers::removed_line_json(l)); }
std::string write_removed_lines(const std::vector<registers::RemovedLine>& l) {
  return write_json(registers::removed_lines_json(l));
}

inline constexpr Reply<RegisterBinding> reply_register_binding{"reply_register_binding", &write_binding};
inline constexpr Reply<std::vector<RegisterBinding>> reply_register_bindings{"reply_register_bindings", &write_bindings};
inline constexpr Reply<RegisterBindingStatus> reply_binding_status{"reply_register_binding_status", &write_status};
inline constexpr Reply<registers::RemovedLine> reply_removed_line{"reply_removed_line", &write_removed_line};
inline constexpr Reply<std::vector<registers::RemovedLine>> reply_removed_lines{"reply_removed_lines",
                                                                                &write_removed_lines};

// A plain function, since arg::Record is given the address of its reader.
registers::RemovedLine read_line(const nlohmann::json& v) { return registers::read_removed_line(v); }
// Holds only the time; the "ok" in the reply is written as a constant, because a save that failed
// has already left through fail.
struct SessionSaveResult {
  std::string updated_at;
};
// Written straight out, as the till saves after every change of its carts. A
// time that is not UTF-8 goes through the JSON writer, which refuses it as
// every reply does.
std::string write_save_result(const SessionSaveResult& r) {
  if (!is_valid_utf8(r.updated_at)) return write_json(nlohmann::ordered_json{{"ok", true}, {"updatedAt", r.updated_at}});
  // With updated_at "T1" the text becomes {"ok":true,"updatedAt":"T1"}, the same keys in the same
  // order as the branch above. write_string supplies the quotes and the escapes, so none are added
  // here.
  std::string out = R"({"ok":true,"updatedAt":)";
  kr::json::write_string(out, r.updated_at);
  out += '}';
  return out;
}
inline constexpr Reply<SessionSaveResult> reply_session_save{"reply_session_save", &write_save_result};
// register_load_session replies with sales' reply_register_session (the state
// or null); the transfer and the held list write the same record.
inline constexpr Reply<registers::RegisterSessionState> reply_moved_session{
    "reply_register_session_moved", &write_record_reply<registers::RegisterSessionState>};
inline constexpr Reply<std::vector<registers::RegisterSessionState>> reply_sessions{
    "reply_register_sessions", &write_record_reply<std::vector<registers::RegisterSessionState>>};

// The caller of the held-cart commands, who needs canRecoverHeldSales.
auth::SessionUser require_held_sales_user(App& app, const std::string& token) {
  // Token first, right second: an invalid session is refused by require_session_user before the
  // permission is looked at.
  AuthCall call(app);
  auto user = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(user.role, user.permissions, auth::perm::kRecoverHeldSales)) {
    fail("La reprise des ventes d'une autre caisse n'est pas autorisée");
  }
  // The transfer needs this user for its record; the list ignores it.
  return user;
}

void add_session_rows(CommandTable& t) {
  t.add("register_load_session", "registers", Mode::Sync, reply_register_session,
        // The bound register is the only one a window may load, so the
        // caller's id, when given, changes nothing.
        [](App& app, const std::string& window, const std::optional<std::string>&) {
          // This row takes no token: the window's binding alone decides which carts are loaded,
          // and a window without one is refused here.
          const std::string id = require_bound_register(app, window);
          return registers::register_session_reload(*managed_db(app), id);
        },
        arg::app, arg::window, arg::OptText{"registerId"});
  t.add("register_save_session", "registers", Mode::Sync, reply_session_save,
        [](App& app, const std::string& window, sales::RegisterSessionSave save,
           const std::optional<std::string>& shown) {
          // The guard's database check is part of the save's own statement.
          const RegisterBinding binding = register_binding_for_window(app, window);
          // `registerId`, when given, is the register whose carts the screen
          // shows. The window bound to another one since (revoked, then bound
          // again) would put that register's carts, still held there, on
          // this one too: the screen reloads instead.
          if (shown && *shown != binding.register_id) fail(coded_error("register.changed"));
          // Whatever register the saved state named is replaced by the bound one. It stands after
          // the comparison above, so a stale screen is refused and not quietly redirected.
          save.state.registerId = binding.register_id;
          // The machine id goes into the save itself, so a binding revoked between the lookup
          // above and the write is reported as NotBound and not written over. NotBound and
          // TakenOver have separate texts; only Saved reaches the return.
          switch (registers::save_register_session_bound(*managed_db(app), save.state, save.carts_text,
                                                         binding.machine_id)) {
            case registers::BoundSave::Saved: break;
            case registers::BoundSave::NotBound: fail(std::string(kRevokedText));
            case registers::BoundSave::TakenOver: fail(registers::kTakenOverText);
          }
          // Returns the updatedAt held in the state after the save, not the whole session, which
          // keeps the reply to this frequent command short.
          return SessionSaveResult{save.state.updatedAt};
        },
        arg::app, arg::window, arg::register_session_save, arg::OptText{"registerId"});
  t.add("register_list_held_sessions", "registers", Mode::Sync, reply_sessions,
        [](App& app, const std::string& window, const std::string& token) {
          require_held_sales_user(app, token);
          // The right is checked before the window's register is looked up; that register's id is
          // then passed to the query.
          const std::string id = require_bound_register(app, window);
          return registers::held_sessions_read(*managed_db(app), id);
        },
        arg::app, arg::window, arg::Text{"authToken"});
  t.add("register_transfer_held_session", "registers", Mode::Sync, reply_moved_session,
        [](App& app, const std::string& window, const std::string& source, const std::string& token) {
          const auto user = require_held_sales_user(app, token);
          // The caller names only the source. The target is the register of the window that asks,
          // so carts cannot be sent to a third register from here.
          const std::string target = require_bound_register(app, window);
          // The session's id and name go with the transfer, so the move is made under the person
          // who asked for it.
          return registers::held_session_transfer_tx(*managed_db(app), source, target, user.id, user.name);
        },
        arg::app, arg::window, arg::Text{"sourceRegisterId"}, arg::Text{"authToken"});
}

}  // namespace

// All six keys are written in each reply. An absent binding or error becomes null and not a
// missing key, so a reader can test the value without testing for the key.
nlohmann::ordered_json register_binding_status_json(const RegisterBindingStatus& s) {
  nlohmann::ordered_json j;
  j["binding"] = s.binding ? registers::register_binding_json(*s.binding) : nlohmann::ordered_json(nullptr);
  j["error"] = s.error ? nlohmann::ordered_json(*s.error) : nlohmann::ordered_json(nullptr);
  j["machineId"] = s.machine_id;
  j["legacyDataDetected"] = s.legacy_data_detected;
  j["driver"] = s.driver;
  j["dataDirectory"] = s.data_directory;
  return j;
}

// Reports a missing binding as data where it can: for a till, the lookup's failure becomes the
// error field, so the window can show the reason. Only a missing RegisterBindingState, or a
// failure in the calls after the branches, makes the command itself fail.
RegisterBindingStatus register_binding_status_get(App& app, std::string_view window) {
  RegisterBindingStatus status;
  if (auto n = parse_till_label(window)) {
    try {
      status.binding = register_binding_for_till(app, *n);
    } catch (const Error& e) {
      status.error = e.what();
    }
    // Set after the try block, so the machine id is reported even when the binding lookup failed.
    // An unknown machine gives an empty text.
    status.machine_id = window_machine_id(app, window).value_or("");
  } else {
    auto state = app.try_state<registers::RegisterBindingState>();
    if (!state) fail(std::string(kNotBoundText));
    // A copy is taken and its parts are moved out, which leaves the shared state untouched for
    // other windows.
    auto content = state->copy();
    status.binding = std::move(content.binding);
    status.error = std::move(content.error);
    status.machine_id = std::move(content.machine_id);
    // Set only in this branch; for a till the field keeps the default of the status struct.
    status.legacy_data_detected = content.legacy_data_detected;
  }
  auto db = managed_db(app);
  // There are two names only: a dialect other than Sqlite is reported as "postgres".
  status.driver = db->dialect() == db::Dialect::Sqlite ? "sqlite" : "postgres";
  status.data_directory = data_directory_text();
  return status;
}

// Makes the binding be worked out afresh, then reads it back through the status function, so both
// kinds of window end in the same test. The manager check comes first, so a refused caller changes
// nothing.
RegisterBinding register_binding_retry_run(App& app, std::string_view window, const std::string& token) {
  require_manager(app, token, "Seul un responsable peut associer cette machine à une caisse");
  if (!parse_till_label(window)) {
    auto state = app.try_state<registers::RegisterBindingState>();
    if (!state) fail(std::string(kNotBoundText));
    const std::string machine = state->copy().machine_id;
    const auto folder = data_folder_location();
    // Without a located data folder this is false, and the folder is not dereferenced.
    const bool local = folder && local_data_present(*folder);
    // The state's lock is not held while the binding step uses the database.
    auto fresh = legacy::legacy_json_bootstrap(*managed_db(app), machine, local);
    // The new content is stored only once the bootstrap has returned; if it throws, the earlier
    // state stays in place.
    state->replace(std::move(fresh));
  } else {
    // For a till nothing is computed here: the remembered bindings are dropped, and the status
    // call below looks this window's binding up again.
    till_bindings_forget(app);
  }
  auto view = register_binding_status_get(app, window);
  if (view.binding) return *view.binding;
  // A retry that finds no binding is a failure of the command: the reason from the status is used
  // when there is one, otherwise the general text.
  fail(view.error ? *view.error : std::string(kNotBoundText));
}

// Works on the machine id that was sent, not on the window's own, so a manager can revoke another
// machine. It changes the database and leaves the binding state in memory as it is; saves check
// the binding again in their own statement.
void register_binding_revoke_run(App& app, const std::string& machine_id, const std::string& token) {
  require_manager(app, token, "Seul un responsable peut révoquer une machine");
  registers::register_binding_revoke_db(*managed_db(app), machine_id);
}

// Checks no right itself: the register_rename row tests for a manager before calling it, and a new
// caller has to do the same.
RegisterBinding register_rename_run(App& app, std::string_view window, const std::string& name) {
  // The trimmed text is both tested and stored: "  Caisse 2 " becomes "Caisse 2", and a name of
  // spaces alone becomes empty and is refused before any lookup.
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) fail("Le nom de la caisse ne peut pas être vide");
  const std::string register_id = require_bound_register(app, window);
  // The database comes first: if this throws, the name held in memory is still the old one and
  // agrees with what is stored.
  registers::rename_register(*managed_db(app), register_id, trimmed);
  // The name is also held in memory, in a different place for each kind of window, so the matching
  // copy is renamed and the binding returned comes from it.
  if (parse_till_label(window)) return till_binding_rename(app, window, trimmed);
  auto state = app.try_state<registers::RegisterBindingState>();
  RegisterBinding out;
  if (!state || !state->rename(trimmed, &out)) fail(std::string(kNotBoundText));
  return out;
}

// Adds the rows of this file and then the till rows, so a caller needs this one function for both.
void add_registers_commands(CommandTable& t) {
  // Fails when the window has no binding, whereas the status row below returns the reason as data
  // for a screen that must explain it.
  t.add("register_binding_get", "registers", Mode::Sync, reply_register_binding,
        [](App& app, const std::string& window) { return register_binding_for_window(app, window); }, arg::app,
        arg::window);
  t.add("register_binding_status", "registers", Mode::Sync, reply_binding_status,
        [](App& app, const std::string& window) { return register_binding_status_get(app, window); }, arg::app,
        arg::window);
  t.add("register_binding_retry", "registers", Mode::Sync, reply_register_binding,
        [](App& app, const std::string& window, const std::string& token) {
          return register_binding_retry_run(app, window, token);
        },
        arg::app, arg::window, arg::Text{"authToken"});
  t.add("register_bindings_list", "registers", Mode::Sync, reply_register_bindings,
        [](App& app, const std::string& token) {
          // The list covers the bound registers of the whole database, not only this window's,
          // hence the manager check.
          require_manager(app, token, "Seul un responsable peut consulter les machines autorisées");
          return registers::list_bound_registers(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("register_binding_revoke", "registers", Mode::Sync, reply_unit,
        [](App& app, const std::string& machine_id, const std::string& token) {
          register_binding_revoke_run(app, machine_id, token);
        },
        arg::app, arg::Text{"machineId"}, arg::Text{"authToken"});
  t.add("register_rename", "registers", Mode::Sync, reply_register_binding,
        [](App& app, const std::string& window, const std::string& name, const std::string& token) {
          require_manager(app, token, "Seul un responsable peut renommer la caisse");
          return register_rename_run(app, window, name);
        },
        arg::app, arg::window, arg::Text{"name"}, arg::Text{"authToken"});

  // Taking a whole line out of a cart (or voiding the cart) is as much a
  // void as cancelling the sale: the till asks the core first and keeps the
  // line when this refuses. A unit taken off a line of several, or an undo,
  // is a correction and needs no right, but still a signed-in cashier: the
  // journal is an audit, and the core knows no window's cashier but by its
  // token.
  t.add("removed_lines_create", "registers", Mode::Sync, reply_removed_line,
        [](App& app, const std::string& window, registers::RemovedLine line,
           const std::optional<std::string>& token) {
          // The journal entry is filed under the window's bound register, and an unbound window is
          // refused before the line is looked at.
          const std::string register_id = require_bound_register(app, window);
          // Must come before the choice of right below: an unknown reason is neither "remove" nor
          // "void" and would otherwise pass with the lighter signed-in check.
          if (!registers::known_removal_reason(line.reason)) fail(registers::kUnknownRemovalReason);
          // Whoever holds the session is the one who took the line out.
          const auth::SessionUser who =
              line.reason == "remove" || line.reason == "void"
                  ? require_any_right(app, token.value_or(""), {auth::perm::kVoidTransaction}, kLineRemovalRefused)
                  : require_signed_in(app, token);
          // The id and name sent with the line are overwritten, so the journal names the holder of
          // the token.
          line.user_id = who.id;
          line.user_name = who.name;
          // The line is completed with the register first, then checked, then inserted. The check
          // therefore sees exactly the record that is stored and returned, and a line that fails
          // it is not written.
          auto stored = registers::complete_removed_line(line, register_id);
          registers::removed_line_validate(stored);
          registers::removed_line_insert(*managed_db(app), stored);
          return stored;
        },
        arg::app, arg::window, arg::Record{"line", &read_line}, arg::OptText{"authToken"});
  // A signed-in user of any role may read the journal; only the manager and void checks of the
  // other rows are stricter. The database comes in as an argument here, not from managed_db.
  t.add("removed_lines_list", "registers", Mode::Async, reply_removed_lines,
        [](App& app, db::DbState& db, const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return registers::removed_lines_select(db);
        },
        arg::app, arg::db, arg::OptText{"authToken"});

  add_session_rows(t);
  add_till_commands(t);
}

}  // namespace kr::app::tills
