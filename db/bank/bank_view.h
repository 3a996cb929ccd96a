#pragma once
// The reconciliation view of one bank statement: its lines with what is
// matched and what remains, the ledger journals of its range that move the
// bank account, and the totals that say whether it may be signed.
//
// The ledger side is derived from the records on every request, never
// stored; the lines and their matches are. A view is built from one read:
// the statement's rows and the books are of the same moment.
//
// What remains of a journal to match counts the matches of every statement
// of the same bank account, so one bank movement cannot be matched twice
// through two statements whose ranges overlap. What the statement's totals
// count as still outstanding at its end leaves out the matches of statements
// that end after it: an entry the next month's statement clears was still in
// transit on this one's last day.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/bank/bank_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/ledger/general_ledger.h"

namespace kr::bank {

// The ledger account every statement is reconciled against.
inline constexpr std::string_view kBankLedgerAccount = "102000";

// Refused when the statement does not exist with the driver's no-row text.
BankStatementView load_bank_statement(db::DbState& db, const std::string& statement_id);
BankStatementView load_bank_statement(db::Connection& c, const std::string& statement_id);

// The pieces a view is made of, for the writers that check a fresh view
// inside their own transaction without deriving the books again.

struct StoredLine {
  std::string id;
  std::int64_t lineNo = 0;
  std::string transactionDate, reference, description;
  double amount = 0;
};
struct StoredMatch {
  std::string id, lineId, journalId;
  double amount = 0;
  std::string createdAt, createdByName;
};
struct StoredStatement {
  BankStatementView header;  // the header fields only
  std::vector<StoredLine> lines;
  std::vector<StoredMatch> matches;
};

// What the books say of a range: the candidates (nothing matched yet) and
// the bank account's balance at the range's end.
struct LedgerSide {
  std::vector<BankLedgerCandidate> candidates;
  double bookClosingBalance = 0;
};

// The statement's rows; `lock` reads its header FOR UPDATE on PostgreSQL.
StoredStatement read_stored_statement(db::Connection& c, const std::string& statement_id, bool lock = false);
// One match of the bank account, with the statement that made it.
struct AccountMatch {
  std::string journalId, statementId, statementEnd, createdAt;
  double amount = 0;
};
std::vector<AccountMatch> account_matches(db::Connection& c, const std::string& bank_account_id);

// Matched totals by journal id, as one statement's view counts them.
struct JournalMatches {
  // What no longer remains to match: the matches of the whole account for
  // an open statement, and for a signed one those made up to its signing
  // (its own are all of that time).
  std::unordered_map<std::string, double> taken;
  // What was cleared by the statement's end: of those, the statement's own
  // and those of statements ending no later than it.
  std::unordered_map<std::string, double> cleared;
};
JournalMatches journal_matches(const std::vector<AccountMatch>& matches, const BankStatementView& statement);
JournalMatches matched_for(db::Connection& c, const BankStatementView& statement);
// Cut from a book that covers the origin up to `end` at least.
LedgerSide ledger_side(const ledger::LedgerBook& book, const std::string& start, const std::string& end);
LedgerSide read_ledger_side(db::Connection& c, const std::string& start, const std::string& end);
BankStatementView assemble_view(const StoredStatement& s, const LedgerSide& side, const JournalMatches& matched);

}  // namespace kr::bank
