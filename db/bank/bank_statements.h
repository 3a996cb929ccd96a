#pragma once
// The bank register: statements imported once from a bank file the front
// end has read, listed latest period first, and deleted while still open.
// Matching, fees and signing are in bank_reconciliation.h.
#include <string>
#include <string_view>
#include <vector>

#include "db/bank/bank_records.h"
#include "db/frame/db_state.h"

namespace kr::bank {

// "Date de début invalide", "Date de fin invalide" or "La fin du relevé
// précède son début", in that order; dates are exactly "YYYY-MM-DD".
void validate_statement_range(std::string_view start, std::string_view end);

// Checks the draft before touching the database (the range, "Le fichier et
// ses opérations sont obligatoires", "Soldes bancaires invalides", each
// line's date and "Une ligne du relevé est invalide ou hors période", then
// "Le solde d’ouverture plus les opérations ne correspond pas au solde de
// clôture"), then stores the statement and its lines with the SHA-256 of the
// file text in one transaction and answers its view. The same text again for
// the same account is refused by the database's uniqueness rule, an unknown
// account by its foreign key; neither stores anything.
BankStatementView import_bank_statement(db::DbState& db, BankStatementDraft draft, const std::string& user_id,
                                        const std::string& user_name, const std::string& imported_at);

// Every statement's view, latest end date first, then latest import.
std::vector<BankStatementView> list_bank_statements(db::DbState& db);

// Removes an open statement with its lines and matches; a signed one is
// refused with "Un rapprochement signé ne peut pas être supprimé".
void delete_bank_statement(db::DbState& db, const std::string& statement_id);

}  // namespace kr::bank
