#pragma once
// Which register each window of this PC works on, and the write guard.
//
// The main window ("main") uses this PC's binding (RegisterBindingState).
// An extra till N ("till-N") acts as a machine of its own, with the machine
// identifier of this PC followed by ":caisse-N"; it is bound the first time
// anything asks for it and the binding is cached in TillsState.
//
// `require_bound_register(app, window)` is the guard every command that
// records something calls first, with the label of the calling window
// ("main" for requests from the LAN): it answers the register id, checked
// against the database on every call so that a revocation made from
// another PC takes effect at once, or throws the text the command returns
// unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command/app_handle.h"
#include "db/frame/connection.h"
#include "db/registers/register_binding.h"

namespace kr::app::tills {

inline constexpr std::string_view kNotBoundText =
    "Cette machine n'est associée à aucune caisse. Aucune opération ne peut être enregistrée.";
inline constexpr std::string_view kRevokedText = registers::kRevokedText;

// This PC's machine identifier; none before the binding state exists.
std::optional<std::string> this_pc_machine_id(const App& app);
// The PC's identifier + ":caisse-" + N.
std::string till_machine_id(std::string_view pc_machine_id, std::uint32_t number);
// The machine identifier a window works as: the till's for a till label,
// the PC's otherwise; none without a PC identifier.
std::optional<std::string> window_machine_id(const App& app, std::string_view label);
// The main register's name trimmed + " · " + N; "Caisse" for a missing or
// blank name.
std::string till_register_name(const std::optional<std::string>& main_name, std::uint32_t number);

registers::RegisterBinding register_binding_for_till(App& app, std::uint32_t number);
registers::RegisterBinding register_binding_for_window(App& app, std::string_view label);

// The write guard (see above).
std::string require_bound_register(App& app, std::string_view label);
// The same guard, answering the whole binding (for writes that check it
// again inside their transaction).
registers::RegisterBinding require_bound_binding(App& app, std::string_view label);
// The guard's database half, after register_binding_for_window: the bound
// register still belongs to the binding's machine (a primary-key read);
// else kRevokedText.
void require_binding_row(db::Connection& c, const registers::RegisterBinding& binding);

// Empties the cache of the tills' bindings, so that they bind again
// against the current database.
void till_bindings_forget(const App& app);
// The till's cached binding renamed (and its window retitled).
registers::RegisterBinding till_binding_rename(App& app, std::string_view label, const std::string& name);
// Rebuilds this PC's binding after the database was replaced.
void register_binding_reload(App& app);

}  // namespace kr::app::tills
