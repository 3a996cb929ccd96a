#pragma once
// Journals a manager keys by hand, on any account of the chart. Once posted
// they are never changed nor deleted (the schema's triggers refuse it).
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

// Whether a final accounting period holds the date.
bool accounting_date_is_final(db::Connection& c, std::string_view date);

// Checks and stores the journal in one transaction and answers it as read
// back. Refusals, in the order checked: the date's (as a range of one day),
// "Référence, description et au moins deux lignes sont obligatoires", "L’écriture
// doit être équilibrée et positive", "Chaque ligne doit porter un débit ou un
// crédit valide", "Compte comptable inconnu", "La période comptable est
// clôturée". Committed, it is the reply even when reading it back fails.
LedgerJournal post_manual_journal(db::DbState& db, const GlManualJournalDraft& draft, const std::string& actor_id,
                                  const std::string& actor_name, const std::string& created_at);

// The manual journals dated start..end, by date then id, with their lines
// named from the chart ("Compte" for a code it lacks).
std::vector<LedgerJournal> load_manual_journals(db::DbState& db, std::string_view start, std::string_view end);

}  // namespace kr::ledger
