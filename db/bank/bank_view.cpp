/*
 * Turns a stored bank statement and the books into one reconciliation view. The load path reads
 * the statement, derives the ledger side up to its end date, sums the matches of the whole bank
 * account, then hands all three to assemble_view, which does the arithmetic without touching the
 * database. Sums are rounded to cents before they are compared, and a rest below half a cent
 * counts as zero.
 */
#include "db/bank/bank_view.h"

#include <cmath>

#include "db/read/reader.h"
#include "db/sales/money.h"

namespace kr::bank {

namespace {

double cents(double x) { return sales::round_cents(x); }

// Reads columns by position, so its indexes must follow the SELECT in read_stored_statement. The
// lines, candidates and totals are left for assemble_view to fill.
BankStatementView header_of(const db::Row& r, const std::string& id) {
  BankStatementView v;
  v.id = id;
  v.bankAccountId = r.text(0);
  v.startDate = r.text(1);
  v.endDate = r.text(2);
  v.openingBalance = r.real(3);
  v.closingBalance = r.real(4);
  v.fileName = r.text(5);
  v.fileSha256 = r.text(6);
  v.status = r.text(7);
  v.importedAt = r.text(8);
  v.importedByName = r.text(9);
  v.finalizedAt = r.opt_text(10);
  v.finalizedByName = r.opt_text(11);
  return v;
}

}  // namespace

StoredStatement read_stored_statement(db::Connection& c, const std::string& statement_id, bool lock) {
  StoredStatement s;
  const std::string header_sql =
      c.render("SELECT bank_account_id,start_date,end_date,opening_balance,closing_balance,file_name,file_sha256,"
               "status,imported_at,imported_by_name,finalized_at,finalized_by_name FROM bank_statements WHERE id={p1}") +
      (lock && c.is_postgres() ? " FOR UPDATE" : "");
  // Comes before the other two reads: an unknown id stops here, and with `lock` on PostgreSQL the
  // header is held before its lines and matches are read, so writers that lock the same header
  // take turns.
  s.header = c.one(header_sql, {statement_id}, [&](const db::Row& r) { return header_of(r, statement_id); });
  s.lines = c.list(c.render("SELECT id,line_no,transaction_date,reference,description,amount FROM bank_statement_lines "
                            "WHERE statement_id={p1} ORDER BY line_no"),
                   {statement_id}, [](const db::Row& r) {
                     return StoredLine{r.text(0), r.i64(1), r.text(2), r.text(3), r.text(4), r.real(5)};
                   });
  s.matches = c.list(
      c.render("SELECT m.id,m.statement_line_id,m.journal_id,m.amount,m.created_at,m.created_by_name FROM "
               "bank_statement_matches m JOIN bank_statement_lines l ON l.id=m.statement_line_id "
               "WHERE l.statement_id={p1} ORDER BY m.created_at,m.id"),
      {statement_id},
      [](const db::Row& r) { return StoredMatch{r.text(0), r.text(1), r.text(2), r.real(3), r.text(4), r.text(5)}; });
  return s;
}

std::vector<AccountMatch> account_matches(db::Connection& c, const std::string& bank_account_id) {
  return c.list(c.render("SELECT m.journal_id,s.id,s.end_date,m.created_at,m.amount FROM bank_statement_matches m "
                         "JOIN bank_statement_lines l ON l.id=m.statement_line_id "
                         "JOIN bank_statements s ON s.id=l.statement_id WHERE s.bank_account_id={p1} "
                         "ORDER BY m.created_at,m.id"),
                {bank_account_id},
                [](const db::Row& r) { return AccountMatch{r.text(0), r.text(1), r.text(2), r.text(3), r.real(4)}; });
}

JournalMatches journal_matches(const std::vector<AccountMatch>& matches, const BankStatementView& statement) {
  // Needs both the status and the time: without a finalizedAt the statement counts as open, and
  // the dereference below is not reached.
  const bool signed_ = statement.status == "final" && statement.finalizedAt;
  JournalMatches out;
  for (const auto& m : matches) {
    const bool own = m.statementId == statement.id;
    // A signed statement reads as it was signed: the matches another
    // statement made later leave its figures alone.
    if (signed_ && !own && !(m.createdAt <= *statement.finalizedAt)) continue;
    // Say a journal of 100 is matched for 60 by this open statement ending 2024-01-31 and for 40
    // by one ending 2024-02-29. Taken becomes 100, so nothing remains to match, while cleared is
    // 60 and 40 still counts as outstanding here.
    out.taken[m.journalId] += m.amount;
    if (own || m.statementEnd <= statement.endDate) out.cleared[m.journalId] += m.amount;
  }
  return out;
}

JournalMatches matched_for(db::Connection& c, const BankStatementView& statement) {
  return journal_matches(account_matches(c, statement.bankAccountId), statement);
}

LedgerSide ledger_side(const ledger::LedgerBook& book, const std::string& start, const std::string& end) {
  LedgerSide side;
  for (const auto& j : book.journals) {
    // Dates are compared as text, which follows the calendar for YYYY-MM-DD. Both ends of the
    // range are included.
    if (j.postingDate < start || end < j.postingDate) continue;
    double movement = 0;
    for (const auto& l : j.lines)
      if (l.accountCode == kBankLedgerAccount) movement += l.debit - l.credit;
    const double amount = cents(movement);
    // A journal that debits and credits the account alike, such as 500 in and 500 out, moves
    // nothing and is no candidate.
    if (std::fabs(amount) < 0.005) continue;
    side.candidates.push_back({j.id, j.postingDate, j.reference, j.description, amount, 0, 0});
  }
  // Runs from the origin, not from `start`, because a closing balance includes what was posted
  // before the range. If the account has no row in the trial balance, the balance stays 0.
  const auto report = ledger::ledger_report_of(book, std::string(ledger::kLedgerOrigin), end, false);
  for (const auto& row : report.trialBalance)
    if (row.accountCode == kBankLedgerAccount) side.bookClosingBalance = cents(row.debit - row.credit);
  return side;
}

LedgerSide read_ledger_side(db::Connection& c, const std::string& start, const std::string& end) {
  return ledger_side(ledger::read_ledger_book(c, ledger::kLedgerOrigin, end), start, end);
}

BankStatementView assemble_view(const StoredStatement& s, const LedgerSide& side, const JournalMatches& matched) {
  BankStatementView v = s.header;
  std::unordered_map<std::string, std::vector<BankStatementMatch>> by_line;
  for (const auto& m : s.matches)
    by_line[m.lineId].push_back({m.id, m.journalId, cents(m.amount), m.createdAt, m.createdByName});
  double unmatched_statement = 0;
  for (const auto& l : s.lines) {
    BankStatementLineView line{l.id, l.lineNo, l.transactionDate, l.reference, l.description, cents(l.amount), 0, 0, {}};
    if (auto it = by_line.find(l.id); it != by_line.end()) line.matches = std::move(it->second);
    double sum = 0;
    for (const auto& m : line.matches) sum += m.amount;
    line.matchedAmount = cents(sum);
    line.remainingAmount = cents(l.amount - line.matchedAmount);
    unmatched_statement += line.remainingAmount;
    v.lines.push_back(std::move(line));
  }
  const auto total = [](const std::unordered_map<std::string, double>& m, const std::string& journal) {
    const auto it = m.find(journal);
    return it == m.end() ? 0.0 : it->second;
  };
  double unmatched_ledger = 0;
  for (auto candidate : side.candidates) {
    candidate.matchedAmount = cents(total(matched.taken, candidate.journalId));
    candidate.remainingAmount = cents(candidate.amount - candidate.matchedAmount);
    // Uses cleared rather than taken, so this sum can differ from the sum of the remaining amounts
    // shown on the candidates.
    unmatched_ledger += cents(candidate.amount - cents(total(matched.cleared, candidate.journalId)));
    v.ledgerCandidates.push_back(std::move(candidate));
  }
  v.bookClosingBalance = cents(side.bookClosingBalance);
  v.unmatchedStatementAmount = cents(unmatched_statement);
  v.unmatchedLedgerAmount = cents(unmatched_ledger);
  // With a closing balance of 1000 and an outstanding payment of -200, the adjusted balance is
  // 800; books that also show 800 give a difference of 0.
  v.adjustedBankBalance = cents(v.closingBalance + v.unmatchedLedgerAmount);
  v.difference = cents(v.bookClosingBalance - v.adjustedBankBalance);
  bool all_matched = true;
  // Checks line by line because open rests of 20 and -20 would cancel out in
  // unmatchedStatementAmount. Outstanding journals do not block signing by themselves, since the
  // adjusted balance already includes them.
  for (const auto& l : v.lines) all_matched = all_matched && std::fabs(l.remainingAmount) < 0.005;
  v.readyToFinalize = all_matched && std::fabs(v.difference) < 0.005;
  return v;
}

BankStatementView load_bank_statement(db::Connection& c, const std::string& statement_id) {
  const StoredStatement s = read_stored_statement(c, statement_id);
  const LedgerSide side = read_ledger_side(c, s.header.startDate, s.header.endDate);
  return assemble_view(s, side, matched_for(c, s.header));
}

BankStatementView load_bank_statement(db::DbState& db, const std::string& statement_id) {
  return db::read_only(db, [&](db::Connection& c) { return load_bank_statement(c, statement_id); });
}

}  // namespace kr::bank
