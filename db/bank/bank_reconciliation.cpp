#include "db/bank/bank_reconciliation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/bank/bank_view.h"
#include "db/error.h"
#include "db/ledger/accounting_lock.h"
#include "db/ledger/manual_journals.h"
#include "db/read/reader.h"
#include "db/sales/money.h"
#include "db/util/ids.h"

namespace kr::bank {

namespace {

double cents(double x) { return sales::round_cents(x); }

// A view and the reading of the books it was made from.
struct Fresh {
  BankStatementView view;
  LedgerSide side;
};

Fresh read_fresh(db::DbState& db, const std::string& statement_id) {
  return db::read_only(db, [&](db::Connection& c) {
    const StoredStatement s = read_stored_statement(c, statement_id);
    LedgerSide side = read_ledger_side(c, s.header.startDate, s.header.endDate);
    BankStatementView view = assemble_view(s, side, matched_for(c, s.header));
    return Fresh{std::move(view), std::move(side)};
  });
}

// The statement as the transaction sees it now, against the books read before.
BankStatementView current(db::Connection& c, const std::string& statement_id, const LedgerSide& side, bool lock) {
  const StoredStatement s = read_stored_statement(c, statement_id, lock);
  return assemble_view(s, side, matched_for(c, s.header));
}

const BankStatementLineView& line_of(const BankStatementView& v, const std::string& line_id) {
  const auto it = std::find_if(v.lines.begin(), v.lines.end(), [&](const auto& l) { return l.id == line_id; });
  if (it == v.lines.end()) fail("Ligne bancaire inconnue");
  return *it;
}

// −1 with the sign bit set (a negative zero included), else +1.
double sign_of(double x) {
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  return std::signbit(x) ? -1 : 1;
}

// The amount to record, rounded to cents, once every rule holds on `v`.
double checked_match(const BankStatementView& v, const std::string& line_id, const std::string& journal_id,
                     double amount) {
  if (v.status == "final") fail("Le rapprochement est définitif");
  const auto& line = line_of(v, line_id);
  const auto& candidates = v.ledgerCandidates;
  const auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const auto& x) { return x.journalId == journal_id; });
  if (candidate == candidates.end()) fail("Écriture bancaire inconnue");
  const double a = cents(amount);
  const double line_left = line.remainingAmount, journal_left = candidate->remainingAmount;
  // A comparison with NaN is false, so a NaN anywhere refuses.
  const bool fits = std::fabs(a) >= 0.005 && sign_of(a) == sign_of(line_left) && sign_of(a) == sign_of(journal_left) &&
                    std::fabs(a) <= std::fabs(line_left) + 0.005 && std::fabs(a) <= std::fabs(journal_left) + 0.005;
  if (!fits) fail("Le montant rapproché dépasse un solde ou porte le mauvais signe");
  return a;
}

void insert_match(db::Connection& c, const std::string& id, const std::string& line_id, const std::string& journal_id,
                  double amount, const std::string& actor_id, const std::string& actor_name,
                  const std::string& created_at) {
  c.execute(c.render("INSERT INTO bank_statement_matches(id,statement_line_id,journal_id,amount,created_at,created_by,"
                     "created_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})"),
            {id, line_id, journal_id, amount, created_at, actor_id, actor_name});
}

// Bank charges against what remains of the line (r < 0).
ledger::GlManualJournalDraft fee_draft(const BankStatementLineView& line, double r) {
  const double size = std::fabs(r);
  return {line.transactionDate,
          line.reference,
          "Frais bancaires — " + line.description,
          {{"610000", "Frais bancaires", size, 0}, {"102000", "Prélèvement bancaire", 0, size}}};
}

// The books once the fee journal is posted: one more candidate, and the
// bank's balance lowered by the fee.
void add_fee(LedgerSide& side, const ledger::LedgerJournal& j, double r) {
  const BankLedgerCandidate fee{j.id, j.postingDate, j.reference, j.description, r, 0, 0};
  const auto at = std::find_if(side.candidates.begin(), side.candidates.end(), [&](const BankLedgerCandidate& x) {
    return x.postingDate > fee.postingDate || (x.postingDate == fee.postingDate && x.journalId > fee.journalId);
  });
  side.candidates.insert(at, fee);
  side.bookClosingBalance = cents(side.bookClosingBalance + r);
}

}  // namespace

BankStatementView match_bank_line(db::DbState& db, const std::string& statement_id, const std::string& line_id,
                                  const std::string& journal_id, double amount, const std::string& actor_id,
                                  const std::string& actor_name, const std::string& created_at) {
  const Fresh fresh = read_fresh(db, statement_id);
  checked_match(fresh.view, line_id, journal_id, amount);
  const std::string id = new_id("bank-match");
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // What remains of a journal counts its matches on every statement of the
    // account: two tills matching it through two statements whose ranges
    // overlap take the account's row in turn, before their statement's.
    if (c.is_postgres())
      c.execute(c.render("SELECT id FROM bank_accounts WHERE id={p1} FOR UPDATE"), {fresh.view.bankAccountId});
    const double a = checked_match(current(c, statement_id, fresh.side, true), line_id, journal_id, amount);
    insert_match(c, id, line_id, journal_id, a, actor_id, actor_name, created_at);
    return current(c, statement_id, fresh.side, false);
  });
}

BankStatementView post_bank_fee(db::DbState& db, const std::string& statement_id, const std::string& line_id,
                                const std::string& actor_id, const std::string& actor_name,
                                const std::string& timestamp) {
  const Fresh fresh = read_fresh(db, statement_id);
  const auto remaining_debit = [&](const BankStatementView& v) {
    const double r = line_of(v, line_id).remainingAmount;
    if (!(r < -0.005)) fail("Seul un débit bancaire restant peut devenir frais");
    return r;
  };
  ledger::check_manual_journal(fee_draft(line_of(fresh.view, line_id), remaining_debit(fresh.view)));
  const std::string journal_id = "gl-manual-" + now_unix_text() + "-" + unique_id_suffix();
  const std::string match_id = new_id("bank-match");
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // The accounting key before the statement's row, as every holder takes them.
    ledger::take_accounting_lock(c);
    const BankStatementView v = current(c, statement_id, fresh.side, true);
    const double r = remaining_debit(v);
    const auto draft = fee_draft(line_of(v, line_id), r);
    const auto journal = ledger::write_manual_journal(c, journal_id, draft, ledger::check_manual_journal(draft),
                                                      actor_id, actor_name, timestamp);
    LedgerSide side = fresh.side;
    add_fee(side, journal, r);
    checked_match(current(c, statement_id, side, false), line_id, journal_id, r);
    insert_match(c, match_id, line_id, journal_id, r, actor_id, actor_name, timestamp);
    return current(c, statement_id, side, false);
  });
}

BankStatementView finalize_bank_statement(db::DbState& db, const std::string& statement_id,
                                          const std::string& actor_id, const std::string& actor_name,
                                          const std::string& timestamp) {
  constexpr const char* kNotReconciled = "Le relevé contient encore des lignes non rapprochées ou un écart comptable";
  const Fresh fresh = read_fresh(db, statement_id);
  if (fresh.view.status == "final") return fresh.view;
  if (!fresh.view.readyToFinalize) fail(kNotReconciled);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // The account's row first, as a match and a removal take it: what this
    // statement counts as cleared through another statement cannot go
    // between the check below and the signing.
    if (c.is_postgres())
      c.execute(c.render("SELECT id FROM bank_accounts WHERE id={p1} FOR UPDATE"), {fresh.view.bankAccountId});
    BankStatementView v = current(c, statement_id, fresh.side, true);
    if (v.status == "final") return v;
    if (!v.readyToFinalize) fail(kNotReconciled);
    c.execute(c.render("UPDATE bank_statements SET status='final',finalized_at={p2},finalized_by={p3},"
                       "finalized_by_name={p4} WHERE id={p1} AND status='open'"),
              {statement_id, timestamp, actor_id, actor_name});
    v.status = "final";
    v.finalizedAt = timestamp;
    v.finalizedByName = actor_name;
    return v;
  });
}

}  // namespace kr::bank
