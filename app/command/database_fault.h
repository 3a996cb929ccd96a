#pragma once
// What a caller hears of a failure the database reported: never the
// database's own words (a table's constraint, a file's state), which go to
// the log with the caller's tag, but a French text of the fault's kind. An
// error is a database fault by its type, or, when a layer rewrapped it on its
// way up, by the database's words it still carries. The system's own
// refusals (French texts, coded refusals, a trigger's message,
// "Failed to lock db") pass unchanged.
#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/frame/db_fault.h"

namespace kr::app {

std::optional<DbFaultKind> database_fault_of(const Error& e);

// "Élément introuvable", "Cet élément existe déjà", "Valeur refusée", or
// "Erreur de la base de données : l'opération n'a pas abouti".
std::string database_fault_text(DbFaultKind kind);

// Logs the fault as "[<tag>] <what>: <database text>" on stderr and answers
// its French text.
std::string database_fault_logged(DbFaultKind kind, std::string_view tag, std::string_view what, const Error& e);

}  // namespace kr::app
