#include "app/command/database_fault.h"

#include <array>
#include <cstdio>
#include <utility>

namespace kr::app {

namespace {

// The database's own words, SQLite's and PostgreSQL's, by kind.
constexpr std::array<std::pair<std::string_view, DbFaultKind>, 14> kWords{{
    {"FOREIGN KEY constraint failed", DbFaultKind::MissingReference},
    {"violates foreign key constraint", DbFaultKind::MissingReference},
    {"UNIQUE constraint failed", DbFaultKind::Duplicate},
    {"PRIMARY KEY constraint failed", DbFaultKind::Duplicate},
    {"violates unique constraint", DbFaultKind::Duplicate},
    {"NOT NULL constraint failed", DbFaultKind::Rejected},
    {"CHECK constraint failed", DbFaultKind::Rejected},
    {"violates not-null constraint", DbFaultKind::Rejected},
    {"violates check constraint", DbFaultKind::Rejected},
    {"database is locked", DbFaultKind::Other},
    {"disk I/O error", DbFaultKind::Other},
    {"no such table", DbFaultKind::Other},
    {"no such column", DbFaultKind::Other},
    {"error communicating with the server", DbFaultKind::Other},
}};

}  // namespace

std::optional<DbFaultKind> database_fault_of(const Error& e) {
  if (const auto* fault = dynamic_cast<const DbFault*>(&e)) return fault->kind();
  const std::string_view text = e.what();
  for (const auto& [words, kind] : kWords)
    if (text.find(words) != std::string_view::npos) return kind;
  return std::nullopt;
}

std::string database_fault_text(DbFaultKind kind) {
  switch (kind) {
    case DbFaultKind::MissingReference: return "Élément introuvable";
    case DbFaultKind::Duplicate: return "Cet élément existe déjà";
    case DbFaultKind::Rejected: return "Valeur refusée";
    case DbFaultKind::Other: break;
  }
  return "Erreur de la base de données : l'opération n'a pas abouti";
}

std::string database_fault_logged(DbFaultKind kind, std::string_view tag, std::string_view what, const Error& e) {
  std::fprintf(stderr, "[%.*s] %.*s: database error: %s\n", static_cast<int>(tag.size()), tag.data(),
               static_cast<int>(what.size()), what.data(), e.what());
  return database_fault_text(kind);
}

}  // namespace kr::app
