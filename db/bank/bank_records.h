/*
 * Carries a statement in as a draft and out as a computed view, each struct paired with a Schema
 * specialisation that ties its members to JSON keys. The conversion functions depend on those
 * schemas, so a member added to a struct reaches the JSON only once it is listed there too.
 * Nothing here checks a value: import_bank_statement validates the draft, and assemble_view
 * produces the view from the stored statement, the books and the matches.
 */
#pragma once
// The bank register's records: the draft of a statement the front end has
// read from a bank file, and the reconciliation view every bank command
// answers with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/json/record.h"

namespace kr::bank {

struct BankStatementLineDraft {
  // Must lie within the statement's range, both ends included; one line outside it refuses the
  // whole import.
  std::string transactionDate;
  std::string reference;
  std::string description;
  double amount = 0;  // positive into the account
};

struct BankStatementDraft {
  std::string bankAccountId;
  std::string startDate;
  std::string endDate;
  // Import adds the lines to this and refuses the draft unless the result meets closingBalance to
  // the cent.
  double openingBalance = 0;
  double closingBalance = 0;
  // Trimmed at import, and refused if nothing is left.
  std::string fileName;
  std::string rawFile;  // only its digest is kept
  // Must not be empty. Import numbers the lines in this order.
  std::vector<BankStatementLineDraft> lines;
};

struct BankStatementMatch {
  std::string id;
  std::string journalId;
  // Carries the sign of both the line and the journal it joins: 30.00 of a debit is matched by
  // −30.00.
  double amount = 0;
  std::string createdAt;
  std::string createdByName;
};

struct BankStatementLineView {
  // Import builds it from the statement's id, a hyphen and lineNo.
  std::string id;
  std::int64_t lineNo = 0;
  std::string transactionDate;
  std::string reference;
  std::string description;
  double amount = 0;
  double matchedAmount = 0;
  // Bounds the next match: with −20.00 left, −20.00 is accepted, while −20.01 and +5.00 are
  // refused.
  double remainingAmount = 0;
  std::vector<BankStatementMatch> matches;
};

// A ledger journal that moves the bank account inside the statement's range.
struct BankLedgerCandidate {
  std::string journalId;
  std::string postingDate;
  std::string reference;
  std::string description;
  double amount = 0;  // debit minus credit on the bank account
  double matchedAmount = 0;
  // Can move after this statement is signed, since a match through a later statement of the
  // account lowers it too.
  double remainingAmount = 0;
};

struct BankStatementView {
  std::string id;
  std::string bankAccountId;
  std::string startDate;
  std::string endDate;
  double openingBalance = 0;
  double closingBalance = 0;
  std::string fileName;
  std::string fileSha256;
  // Once it is "final", match_bank_line and delete_bank_statement refuse the statement.
  std::string status;  // "open" or "final"
  std::string importedAt;
  std::string importedByName;
  // Written together with finalizedByName when the statement is signed; an open statement has
  // neither.
  std::optional<std::string> finalizedAt;
  std::optional<std::string> finalizedByName;
  std::vector<BankStatementLineView> lines;
  // A match can only name a journal found in this list; any other is refused as unknown.
  std::vector<BankLedgerCandidate> ledgerCandidates;
  double bookClosingBalance = 0;
  double unmatchedStatementAmount = 0;
  double unmatchedLedgerAmount = 0;
  double adjustedBankBalance = 0;
  double difference = 0;
  // Tested twice by finalize_bank_statement: on a first reading, then again inside the transaction
  // that signs.
  bool readyToFinalize = false;
};

BankStatementDraft read_bank_statement_draft(const nlohmann::json& value);
std::string write_bank_statement_view_json(const BankStatementView& v);
std::string write_bank_statement_views_json(const std::vector<BankStatementView>& list);

}  // namespace kr::bank

template <>
struct kr::json::Schema<kr::bank::BankStatementLineDraft> {
  using R = kr::bank::BankStatementLineDraft;
  static constexpr std::string_view name = "BankStatementLineDraft";
  // The array deduces its length and element type from the list, so every field<> must yield one
  // same type, whatever the member's own type is.
  static constexpr std::array fields = {
      field<&R::transactionDate>("transactionDate"), field<&R::reference>("reference"),
      field<&R::description>("description"),         field<&R::amount>("amount"),
  };
};

// Placed after the schema of the lines it nests, because a specialisation has to be declared
// before any use that would instantiate it.
template <>
struct kr::json::Schema<kr::bank::BankStatementDraft> {
  using R = kr::bank::BankStatementDraft;
  static constexpr std::string_view name = "BankStatementDraft";
  static constexpr std::array fields = {
      field<&R::bankAccountId>("bankAccountId"),   field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),               field<&R::openingBalance>("openingBalance"),
      field<&R::closingBalance>("closingBalance"), field<&R::fileName>("fileName"),
      field<&R::rawFile>("rawFile"),               field<&R::lines>("lines"),
  };
};

template <>
struct kr::json::Schema<kr::bank::BankStatementMatch> {
  using R = kr::bank::BankStatementMatch;
  static constexpr std::string_view name = "BankStatementMatch";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::journalId>("journalId"),
      field<&R::amount>("amount"),
      field<&R::createdAt>("createdAt"),
      field<&R::createdByName>("createdByName"),
  };
};

template <>
struct kr::json::Schema<kr::bank::BankStatementLineView> {
  using R = kr::bank::BankStatementLineView;
  static constexpr std::string_view name = "BankStatementLineView";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::lineNo>("lineNo"),
      field<&R::transactionDate>("transactionDate"),
      field<&R::reference>("reference"),
      field<&R::description>("description"),
      field<&R::amount>("amount"),
      field<&R::matchedAmount>("matchedAmount"),
      field<&R::remainingAmount>("remainingAmount"),
      field<&R::matches>("matches"),
  };
};

template <>
struct kr::json::Schema<kr::bank::BankLedgerCandidate> {
  using R = kr::bank::BankLedgerCandidate;
  static constexpr std::string_view name = "BankLedgerCandidate";
  // signed_views sets matchedAmount and remainingAmount to zero before it compares texts; the
  // other entries count in that comparison.
  static constexpr std::array fields = {
      field<&R::journalId>("journalId"),
      field<&R::postingDate>("postingDate"),
      field<&R::reference>("reference"),
      field<&R::description>("description"),
      field<&R::amount>("amount"),
      field<&R::matchedAmount>("matchedAmount"),
      field<&R::remainingAmount>("remainingAmount"),
  };
};

template <>
struct kr::json::Schema<kr::bank::BankStatementView> {
  using R = kr::bank::BankStatementView;
  static constexpr std::string_view name = "BankStatementView";
  // delete_bank_statement compares signed statements by the text these entries produce. A field
  // added here joins that comparison, and one that moves when an unrelated match goes would block
  // deletions.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::bankAccountId>("bankAccountId"),
      field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),
      field<&R::openingBalance>("openingBalance"),
      field<&R::closingBalance>("closingBalance"),
      field<&R::fileName>("fileName"),
      field<&R::fileSha256>("fileSha256"),
      field<&R::status>("status"),
      field<&R::importedAt>("importedAt"),
      field<&R::importedByName>("importedByName"),
      field<&R::finalizedAt>("finalizedAt"),
      field<&R::finalizedByName>("finalizedByName"),
      field<&R::lines>("lines"),
      field<&R::ledgerCandidates>("ledgerCandidates"),
      field<&R::bookClosingBalance>("bookClosingBalance"),
      field<&R::unmatchedStatementAmount>("unmatchedStatementAmount"),
      field<&R::unmatchedLedgerAmount>("unmatchedLedgerAmount"),
      field<&R::adjustedBankBalance>("adjustedBankBalance"),
      field<&R::difference>("difference"),
      field<&R::readyToFinalize>("readyToFinalize"),
  };
};
