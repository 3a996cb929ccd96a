/*
 * Turns the chart, journals, reports and pages into JSON text and a JSON value into a manual
 * draft; the Schema specializations drive both directions, so keys are changed there, not here.
 */
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

std::string write_gl_accounts_json(const std::vector<GlAccount>& list) { return json::to_json_text(list); }
std::string write_ledger_journal_json(const LedgerJournal& j) { return json::to_json_text(j); }
std::string write_general_ledger_json(const GeneralLedgerReport& r) { return json::to_json_text(r); }
std::string write_journal_page_json(const JournalPage& p) { return json::to_json_text(p); }
GlManualJournalDraft read_gl_manual_journal_draft(const nlohmann::json& value) {
  return json::read_value_as<GlManualJournalDraft>(value);
}

}  // namespace kr::ledger
