#pragma once
// The link between a machine (a PC, or one till window of a PC) and one of
// the shop's registers: registers.machine_id carries the machine identifier,
// and the unique partial index uq_registers_machine keeps it to one register
// per identifier. Each operation takes the database lock for its whole run;
// failures throw kr::Error with the dialect's text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::registers {

inline constexpr std::string_view kMainRegisterId = "register-main";
inline constexpr std::string_view kMainRegisterName = "Caisse principale";
inline constexpr std::string_view kRevokedText =
    "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.";

struct RegisterBinding {
  std::string register_id;
  std::string name;
  std::string machine_id;
  // True only when this binding was made just now by claiming the seeded
  // main register.
  bool adopted_legacy = false;
  friend bool operator==(const RegisterBinding&, const RegisterBinding&) = default;
};

// {"registerId","name","machineId","adoptedLegacy"} in that order.
nlohmann::ordered_json register_binding_json(const RegisterBinding& b);

// "register-" + Unix milliseconds + "-" + the nanoseconds of the second
// immediately followed by a process-wide counter (all decimal).
std::string new_register_id();
// "Caisse " + the last four characters of the machine identifier (all of it
// when it is that short).
std::string new_register_name(std::string_view machine_id);

// The register bound to the machine, read outside any transaction.
std::optional<RegisterBinding> register_of_machine(db::DbState& db, const std::string& machine_id);

// Finds the machine's register, or claims the main register (when
// `adopt_legacy`, or when the main register has no activity yet), or
// creates a register for the machine, named `new_name` (by default "Caisse "
// and the machine id's last four characters). One transaction.
RegisterBinding register_bind_machine(db::DbState& db, const std::string& machine_id, bool adopt_legacy,
                                      const std::optional<std::string>& new_name = std::nullopt);

// Releases the register bound to the machine, unless its register has an
// open shift or an active work session. One transaction, so that a session
// started meanwhile cannot end up on an unbound register. Refusals:
// "Machine identifier is required" (blank; the database is not touched),
// "Close the machine's active shift and session before revoking it",
// "Machine binding was not found".
void register_binding_revoke_db(db::DbState& db, const std::string& machine_id);

// Inside a writer's transaction, once it holds the register's key: the
// register still belongs to the machine, else kRevokedText. A write that
// opens a register's day or a session on it checks again here, so that a
// revocation committed after the window's guard read the binding cannot
// leave an open shift or session on a register no machine holds.
void require_register_of_machine(db::Connection& c, const std::string& register_id, const std::string& machine_id);

// Renames the register and its cash location, in one transaction.
void rename_register(db::DbState& db, const std::string& register_id, const std::string& name);

// Every bound register, by name then id (adoptedLegacy false).
std::vector<RegisterBinding> list_bound_registers(db::DbState& db);

}  // namespace kr::registers
