/*
 * Plain value records that carry the ledger from the code that derives, sums and pages journals
 * out to JSON, and bring a manual draft in. Each struct is paired with a Schema specialization
 * further down that binds its members to JSON keys, so a member added to a struct takes part in
 * JSON only once its schema lists it too. No record checks its own contents: balance, date form
 * and order are up to the functions that fill and read them.
 */
#pragma once
// The general ledger's records: an account of the chart, a journal and its
// lines (derived from the business records or posted by hand), the trial
// balance and the ledger report of a range, and the draft of a manual journal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/json/record.h"

namespace kr::ledger {

struct GlAccount {
  std::string code;
  std::string name;
  std::string accountType;  // asset, liability, equity, revenue or expense
  bool system = true;
  bool active = true;
  bool operator==(const GlAccount&) const = default;
};

struct LedgerLine {
  std::uint64_t lineNo = 0;
  std::string accountCode;
  std::string accountName;
  std::string label;
  double debit = 0;
  double credit = 0;
  // Amounts compare exactly, bit differences included: a debit summed as 0.1 + 0.2 is not equal to
  // 0.3 unless both were rounded first.
  bool operator==(const LedgerLine&) const = default;
};

struct LedgerJournal {
  // Orders the journals of one day, and paging resumes strictly after it, so ids must differ
  // within a day or a page end could fall between two equal ones and skip the second.
  std::string id;
  // Ten characters of year, month and day: paging compares this as text and splits a cursor at the
  // blank after it, so "2024-03-05 s1" reads as that day and id s1.
  std::string postingDate;
  std::string sourceKind;
  std::string sourceId;
  std::string reference;
  std::string description;
  std::string actorName;
  std::vector<LedgerLine> lines;
  bool operator==(const LedgerJournal&) const = default;
};

struct TrialBalanceRow {
  std::string accountCode;
  std::string accountName;
  std::string accountType;
  double debit = 0;
  double credit = 0;
  // Negative when credits exceed debits: debit 300 and credit 1000 give -700, which the supplier
  // ageing negates to compare with 700 owed.
  double balance = 0;  // debit minus credit
  bool operator==(const TrialBalanceRow&) const = default;
};

struct GeneralLedgerReport {
  std::string startDate;
  std::string endDate;
  double totalDebit = 0;
  double totalCredit = 0;
  bool balanced = true;
  std::vector<TrialBalanceRow> trialBalance;
  // May be one page or empty while the totals and trial balance cover the whole range, so summing
  // these need not reach the totals.
  std::vector<LedgerJournal> journals;
  // Set when the range holds more journals than one reply lists: the next
  // ones are asked page by page from it.
  std::optional<std::string> journalsCursor;
};

// The journals of a range after a cursor, and the cursor of the next page.
struct JournalPage {
  std::vector<LedgerJournal> journals;
  // Names the last journal of this page, not the next one: with a limit of 2 and three journals
  // left, meeting the third stores the place of the second.
  std::optional<std::string> journalsCursor;
};

struct GlManualLineDraft {
  std::string accountCode;
  std::string label;
  double debit = 0;
  double credit = 0;
};

// Carries no id, source or actor, unlike a LedgerJournal, so those have to come from the code that
// posts it.
struct GlManualJournalDraft {
  std::string postingDate;
  std::string reference;
  std::string description;
  std::vector<GlManualLineDraft> lines;
};

std::string write_gl_accounts_json(const std::vector<GlAccount>& list);
std::string write_ledger_journal_json(const LedgerJournal& j);
std::string write_general_ledger_json(const GeneralLedgerReport& r);
std::string write_journal_page_json(const JournalPage& p);
GlManualJournalDraft read_gl_manual_journal_draft(const nlohmann::json& value);

}  // namespace kr::ledger

template <>
struct kr::json::Schema<kr::ledger::GlAccount> {
  using R = kr::ledger::GlAccount;
  static constexpr std::string_view name = "GlAccount";
  // The array's size and element type are deduced, so field() must give one type whatever the
  // member's own type is.
  static constexpr std::array fields = {
      field<&R::code>("code"), field<&R::name>("name"), field<&R::accountType>("accountType"),
      field<&R::system>("system"), field<&R::active>("active"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::LedgerLine> {
  using R = kr::ledger::LedgerLine;
  static constexpr std::string_view name = "LedgerLine";
  static constexpr std::array fields = {
      field<&R::lineNo>("lineNo"), field<&R::accountCode>("accountCode"), field<&R::accountName>("accountName"),
      field<&R::label>("label"),   field<&R::debit>("debit"),             field<&R::credit>("credit"),
  };
};

// Stands after the schema of LedgerLine, which it nests: a specialization must be declared before
// anything instantiates it.
template <>
struct kr::json::Schema<kr::ledger::LedgerJournal> {
  using R = kr::ledger::LedgerJournal;
  static constexpr std::string_view name = "LedgerJournal";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::postingDate>("postingDate"),
      field<&R::sourceKind>("sourceKind"),
      field<&R::sourceId>("sourceId"),
      field<&R::reference>("reference"),
      field<&R::description>("description"),
      field<&R::actorName>("actorName"),
      field<&R::lines>("lines"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::TrialBalanceRow> {
  using R = kr::ledger::TrialBalanceRow;
  static constexpr std::string_view name = "TrialBalanceRow";
  static constexpr std::array fields = {
      field<&R::accountCode>("accountCode"), field<&R::accountName>("accountName"),
      field<&R::accountType>("accountType"), field<&R::debit>("debit"),
      field<&R::credit>("credit"),           field<&R::balance>("balance"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::GeneralLedgerReport> {
  using R = kr::ledger::GeneralLedgerReport;
  static constexpr std::string_view name = "GeneralLedgerReport";
  static constexpr std::array fields = {
      field<&R::startDate>("startDate"),       field<&R::endDate>("endDate"),
      field<&R::totalDebit>("totalDebit"),     field<&R::totalCredit>("totalCredit"),
      field<&R::balanced>("balanced"),         field<&R::trialBalance>("trialBalance"),
      field<&R::journals>("journals"),
      field<&R::journalsCursor>("journalsCursor", {.emit = Emit::WhenSet}),
  };
};

template <>
struct kr::json::Schema<kr::ledger::JournalPage> {
  using R = kr::ledger::JournalPage;
  static constexpr std::string_view name = "JournalPage";
  // The cursor's key is left out when unset, so a reader takes its absence as the end of the list.
  static constexpr std::array fields = {
      field<&R::journals>("journals"),
      field<&R::journalsCursor>("journalsCursor", {.emit = Emit::WhenSet}),
  };
};

template <>
struct kr::json::Schema<kr::ledger::GlManualLineDraft> {
  using R = kr::ledger::GlManualLineDraft;
  static constexpr std::string_view name = "GlManualLineDraft";
  static constexpr std::array fields = {
      field<&R::accountCode>("accountCode"), field<&R::label>("label"),
      field<&R::debit>("debit"),             field<&R::credit>("credit"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::GlManualJournalDraft> {
  using R = kr::ledger::GlManualJournalDraft;
  static constexpr std::string_view name = "GlManualJournalDraft";
  // These keys are what read_gl_manual_journal_draft looks for, so renaming one changes what
  // callers must send.
  static constexpr std::array fields = {
      field<&R::postingDate>("postingDate"), field<&R::reference>("reference"),
      field<&R::description>("description"), field<&R::lines>("lines"),
  };
};
