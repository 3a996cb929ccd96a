/*
 * Imports bank statements, lists them as reconciliation views and deletes those not yet signed.
 * Each view is assembled afresh from the stored statement, the ledger over its range and the
 * account's matches, so it follows the books as they stand. Import reads the ledger before its
 * write transaction and builds the reply inside it. Listing and the deletion check read the ledger
 * once per pass, up to the latest end date, and take each statement's side from that reading.
 */
#include "db/bank/bank_statements.h"

#include <cmath>
#include <map>

#include "db/bank/bank_view.h"
#include "db/error.h"
#include "db/read/reader.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::bank {

// Start may equal end, so a one-day statement passes. The order test compares text, so it depends
// on a form where text order is date order, as with 2024-02-28 before 2024-03-01.
void validate_statement_range(std::string_view start, std::string_view end) {
  if (!is_date_text(start)) fail("Date de début invalide");
  if (!is_date_text(end)) fail("Date de fin invalide");
  if (end < start) fail("La fin du relevé précède son début");
}

// The draft is taken by value because its texts are trimmed in place; the trimmed form is what
// gets stored. Every check on it runs before the database is touched.
BankStatementView import_bank_statement(db::DbState& db, BankStatementDraft draft, const std::string& user_id,
                                        const std::string& user_name, const std::string& imported_at) {
  validate_statement_range(draft.startDate, draft.endDate);
  draft.fileName = std::string(trim_unicode_white_space(draft.fileName));
  // Tested after the trim, so a name made only of spaces counts as empty.
  if (draft.fileName.empty() || draft.lines.empty()) fail("Le fichier et ses opérations sont obligatoires");
  if (!amount_in_bounds(draft.openingBalance) || !amount_in_bounds(draft.closingBalance))
    fail("Soldes bancaires invalides");
  double sum = 0;
  for (auto& line : draft.lines) {
    line.reference = std::string(trim_unicode_white_space(line.reference));
    line.description = std::string(trim_unicode_white_space(line.description));
    // Passing the date as both ends reuses the format check; a malformed line date is therefore
    // refused with the start date's message.
    validate_statement_range(line.transactionDate, line.transactionDate);
    // An amount under half a cent is refused because checked_match needs at least that much: such
    // a line could never be matched, and would stay open.
    if (line.transactionDate < draft.startDate || draft.endDate < line.transactionDate ||
        !amount_in_bounds(line.amount) || std::fabs(line.amount) < 0.005)
      fail("Une ligne du relevé est invalide ou hors période");
    sum += line.amount;
  }
  // Both sides are rounded first, so binary noise in the sum refuses nothing: 0.10 + 0.20 gives
  // 0.30000000000000004, which still meets 0.30. Opening 100.00 with lines of +50.00 and −20.00
  // passes against 130.00 and is refused against 130.01.
  if (std::fabs(sales::round_cents(draft.openingBalance + sum) - sales::round_cents(draft.closingBalance)) > 0.005)
    fail("Le solde d’ouverture plus les opérations ne correspond pas au solde de clôture");
  const std::string id = new_id("bank-statement");
  // Hashed before the transaction opens, so a large file does not lengthen the time the write lock
  // is held.
  const std::string digest = sha256_digest(draft.rawFile);

  // The books are read first, so the reply is made inside the transaction
  // that stores the statement: once stored, the import has succeeded.
  const LedgerSide side = db::read_only(
      db, [&](db::Connection& c) { return read_ledger_side(c, draft.startDate, draft.endDate); });
  // The statement and its lines are stored in one transaction, so a failing line leaves no partial
  // statement behind.
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    c.execute(c.render("INSERT INTO bank_statements(id,bank_account_id,start_date,end_date,opening_balance,"
                       "closing_balance,file_name,file_sha256,imported_at,imported_by,imported_by_name) "
                       "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10},{p11})"),
              {id, draft.bankAccountId, draft.startDate, draft.endDate, draft.openingBalance, draft.closingBalance,
               draft.fileName, digest, imported_at, user_id, user_name});
    const std::string line_sql = c.render(
        "INSERT INTO bank_statement_lines(id,statement_id,line_no,transaction_date,reference,description,amount) "
        "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})");
    // Numbering starts at 1, and the number also ends the line's id: the second line of statement
    // S is S-2, unique as long as S is.
    std::int64_t n = 0;
    for (const auto& line : draft.lines) {
      ++n;
      c.execute(line_sql, {id + "-" + std::to_string(n), id, n, line.transactionDate, line.reference,
                           line.description, line.amount});
    }
    // Read back rather than copied from the draft: the insert names no status, so the reply takes
    // it from the row itself.
    const StoredStatement stored = read_stored_statement(c, id);
    return assemble_view(stored, side, matched_for(c, stored.header));
  });
}

std::vector<BankStatementView> list_bank_statements(db::DbState& db) {
  return db::read_only(db, [](db::Connection& c) {
    std::vector<BankStatementView> out;
    // The latest end date must come first, because ids.front() decides how far the ledger is read.
    const auto ids = c.list("SELECT id,end_date FROM bank_statements ORDER BY end_date DESC,imported_at DESC", {},
                            [](const db::Row& r) { return std::pair{r.text(0), r.text(1)}; });
    // Also keeps ids.front() below from running on an empty vector, which is undefined.
    if (ids.empty()) return out;
    // One reading of the books up to the latest end serves every statement.
    const auto book = ledger::read_ledger_book(c, ledger::kLedgerOrigin, ids.front().second);
    // Matches are fetched at the first statement of each account and reused: five statements over
    // two accounts cost two calls of account_matches.
    std::map<std::string, std::vector<AccountMatch>> matches;
    for (const auto& [id, end] : ids) {
      const StoredStatement s = read_stored_statement(c, id);
      const LedgerSide side = ledger_side(book, s.header.startDate, s.header.endDate);
      auto it = matches.find(s.header.bankAccountId);
      if (it == matches.end())
        it = matches.emplace(s.header.bankAccountId, account_matches(c, s.header.bankAccountId)).first;
      out.push_back(assemble_view(s, side, journal_matches(it->second, s.header)));
    }
    return out;
  });
}

namespace {

// The signed statements of an account as their figures read now. What
// remains of each candidate is left out: it counts the matches of later
// statements too, which the signed figures never take as cleared, so a
// statement only shown there may still go.
std::vector<std::string> signed_views(db::Connection& c, const std::string& bank_account_id) {
  std::vector<std::string> out;
  // The id settles ties between equal end dates. Two results are compared position by position, so
  // a changing order would pass for a changed figure.
  const auto ids = c.list(c.render("SELECT id,end_date FROM bank_statements WHERE bank_account_id={p1} AND "
                                   "status='final' ORDER BY end_date DESC,id"),
                          {bank_account_id}, [](const db::Row& r) { return std::pair{r.text(0), r.text(1)}; });
  if (ids.empty()) return out;
  const auto book = ledger::read_ledger_book(c, ledger::kLedgerOrigin, ids.front().second);
  const auto matches = account_matches(c, bank_account_id);
  for (const auto& [id, end] : ids) {
    const StoredStatement s = read_stored_statement(c, id);
    const LedgerSide side = ledger_side(book, s.header.startDate, s.header.endDate);
    BankStatementView v = assemble_view(s, side, journal_matches(matches, s.header));
    for (auto& candidate : v.ledgerCandidates) candidate.matchedAmount = candidate.remainingAmount = 0;
    // The text stands in for comparing whole views, nested lines and candidates included.
    out.push_back(write_bank_statement_view_json(v));
  }
  return out;
}

}  // namespace

// The matches are really removed before the effect on signed statements is judged; a refusal at
// that point throws, and the transaction undoes the removal.
void delete_bank_statement(db::DbState& db, const std::string& statement_id) {
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    const std::string account =
        c.one(c.render("SELECT bank_account_id FROM bank_statements WHERE id={p1}"), {statement_id},
              [](const db::Row& r) { return r.text(0); });
    // The account's row first, as a match takes it, so no match through
    // another statement lands between the check below and the delete.
    if (c.is_postgres())
      c.execute(c.render("SELECT id FROM bank_accounts WHERE id={p1} FOR UPDATE"), {account});
    // Read once the account's row is held, so a signing that came first is seen here.
    // finalize_bank_statement takes the two rows in the same order, which keeps the two calls from
    // blocking each other.
    const std::string status = c.one(
        c.render("SELECT status FROM bank_statements WHERE id={p1}") + (c.is_postgres() ? " FOR UPDATE" : ""),
        {statement_id}, [](const db::Row& r) { return r.text(0); });
    if (status == "final") fail("Un rapprochement signé ne peut pas être supprimé");
    // Without matches the deletion takes nothing another statement could count, so both readings
    // of the signed views are skipped.
    const bool has_matches =
        c.one(c.render("SELECT COUNT(*) FROM bank_statement_matches m JOIN bank_statement_lines l "
                       "ON l.id=m.statement_line_id WHERE l.statement_id={p1}"),
              {statement_id}, [](const db::Row& r) { return r.i64(0); }) > 0;
    // A signed statement may count this one's matches as cleared; taking
    // them away would reopen its gap for good, so such a statement stays.
    const auto before = has_matches ? signed_views(c, account) : std::vector<std::string>{};
    // Goes before the lines, since the subquery finds the matches through them, and before the
    // second signed_views, which must see the account without them.
    c.execute(c.render("DELETE FROM bank_statement_matches WHERE statement_line_id IN "
                       "(SELECT id FROM bank_statement_lines WHERE statement_id={p1})"),
              {statement_id});
    if (has_matches && signed_views(c, account) != before)
      fail("Ce relevé compte dans un rapprochement signé et ne peut pas être supprimé");
    // Lines go before their statement, so none is left pointing at a missing row.
    c.execute(c.render("DELETE FROM bank_statement_lines WHERE statement_id={p1}"), {statement_id});
    c.execute(c.render("DELETE FROM bank_statements WHERE id={p1} AND status='open'"), {statement_id});
  });
}

}  // namespace kr::bank
