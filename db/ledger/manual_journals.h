#pragma once
// Journals a manager keys by hand, on any account of the chart. Once posted
// they are never changed nor deleted (the schema's triggers refuse it).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

// Whether a final accounting period holds the date.
bool accounting_date_is_final(db::Connection& c, std::string_view date);

// Checks and stores the journal in one transaction and answers it as
// written. Refusals, in the order checked: the date's (as a range of one
// day), kTooManyDocumentLines past 2000 lines, "Référence, description et au moins deux lignes sont obligatoires",
// "L’écriture doit être équilibrée et positive", "Chaque ligne doit porter un
// débit ou un crédit valide", "Compte comptable inconnu", "La période
// comptable est clôturée". Sent again under its `request_id` after a lost
// reply, the journal the request posted answers and nothing more is written;
// with other content, "Identifiant de requête déjà utilisé".
LedgerJournal post_manual_journal(db::DbState& db, const GlManualJournalDraft& draft, const std::string& actor_id,
                                  const std::string& actor_name, const std::string& created_at,
                                  const std::optional<std::string>& request_id = std::nullopt);

// The two halves of a posting, for writers that post a journal inside a
// transaction of their own (a bank fee and its match). The checks that read
// nothing, with the reference and description as stored:
struct CheckedManualJournal {
  std::string reference;
  std::string description;
};
CheckedManualJournal check_manual_journal(const GlManualJournalDraft& draft);
// Inside the caller's transaction: on PostgreSQL the accounting key first
// (before any row lock, as every holder of it takes them), then the chart
// and the final-period checks and the inserts. Answers the journal written.
LedgerJournal write_manual_journal(db::Connection& c, const std::string& id, const GlManualJournalDraft& draft,
                                   const CheckedManualJournal& checked, const std::string& actor_id,
                                   const std::string& actor_name, const std::string& created_at);

// The manual journals dated start..end, by date then id, with their lines
// named from the chart ("Compte" for a code it lacks).
std::vector<LedgerJournal> load_manual_journals(db::DbState& db, std::string_view start, std::string_view end);
std::vector<LedgerJournal> load_manual_journals(db::Connection& c, std::string_view start, std::string_view end);

}  // namespace kr::ledger
