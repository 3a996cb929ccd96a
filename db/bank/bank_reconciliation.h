#pragma once
// Reconciling a statement: matching its lines to ledger journals, booking a
// bank debit the books lack as a fee, and signing it for good.
//
// Each write checks a view computed from one read of the books, then checks
// again inside its own transaction what other writers of the statement may
// have changed meanwhile (its status and matches; the statement row is held
// FOR UPDATE on PostgreSQL), so two tills matching the same line at once
// never exceed what remains. The reply is the view as the transaction left
// it: once committed, the write has succeeded.
#include <string>

#include "db/bank/bank_records.h"
#include "db/frame/db_state.h"

namespace kr::bank {

// Records a match of `amount` (rounded to cents) between a line and a
// candidate journal. Refusals in order: "Le rapprochement est définitif",
// "Ligne bancaire inconnue", "Écriture bancaire inconnue", "Le montant
// rapproché dépasse un solde ou porte le mauvais signe".
BankStatementView match_bank_line(db::DbState& db, const std::string& statement_id, const std::string& line_id,
                                  const std::string& journal_id, double amount, const std::string& actor_id,
                                  const std::string& actor_name, const std::string& created_at);

// Books what remains of a bank debit as a manual journal (610000 against
// 102000, dated on the line) and matches it to the line, both in one
// transaction: a refusal of either leaves nothing behind. Refusals:
// "Ligne bancaire inconnue", "Seul un débit bancaire restant peut devenir
// frais", and the manual journal's own.
BankStatementView post_bank_fee(db::DbState& db, const std::string& statement_id, const std::string& line_id,
                                const std::string& actor_id, const std::string& actor_name,
                                const std::string& timestamp);

// Signs a reconciled statement; a signed one comes back unchanged. Refused
// with "Le relevé contient encore des lignes non rapprochées ou un écart
// comptable" while a line remains or the books differ.
BankStatementView finalize_bank_statement(db::DbState& db, const std::string& statement_id,
                                          const std::string& actor_id, const std::string& actor_name,
                                          const std::string& timestamp);

}  // namespace kr::bank
