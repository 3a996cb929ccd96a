/*
 * Lists, checks and posts the journals keyed by hand. A posting goes through checks that read
 * nothing, then one write transaction that checks the chart and the closed periods, inserts the
 * header and its lines, and builds the reply from the values it inserts. The checks and the write
 * are separate so that another writer can run both halves inside its own transaction; the checks
 * come first, since the write stores the trimmed texts they return. A request posted before is
 * answered through the same reading that serves the lists.
 */
#include "db/ledger/manual_journals.h"

#include <cmath>
#include <map>
#include <set>

#include "db/error.h"
#include "db/ledger/accounting_lock.h"
#include "db/ledger/general_ledger.h"
#include "db/requests/write_requests.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::ledger {

namespace {

// Reads the headers first, both end dates included, then the lines with one query per journal. The
// order by date then id keeps journals of the same day in a stable order.
std::vector<LedgerJournal> manual_journals_in(db::Connection& c, std::string_view start, std::string_view end) {
  auto journals = c.list(c.render("SELECT id,posting_date,reference,description,created_by_name FROM gl_manual_journals "
                                  "WHERE posting_date BETWEEN {p1} AND {p2} ORDER BY posting_date,id"),
                         {std::string(start), std::string(end)}, [](const db::Row& r) {
                           LedgerJournal j;
                           j.id = r.text(0);
                           j.postingDate = r.text(1);
                           j.sourceKind = "manual";
                           // A manual journal is its own source, so both ids are the same, as in
                           // the journal a posting answers.
                           j.sourceId = j.id;
                           j.reference = r.text(2);
                           j.description = r.text(3);
                           j.actorName = r.text(4);
                           return j;
                         });
  if (journals.empty()) return journals;
  // The chart is read once for the whole window, and a code it lacks falls back to a generic name
  // instead of dropping the line.
  std::map<std::string, std::string> names;
  c.each("SELECT code,name FROM gl_accounts", {}, [&](const db::Row& r) { names.emplace(r.text(0), r.text(1)); });
  const std::string lines_sql = c.render(
      "SELECT line_no,account_code,label,debit,credit FROM gl_manual_journal_lines WHERE journal_id={p1} ORDER BY line_no");
  for (auto& j : journals) {
    j.lines = c.list(lines_sql, {j.id}, [&](const db::Row& r) {
      LedgerLine l;
      l.lineNo = static_cast<std::uint64_t>(r.i64(0));
      l.accountCode = r.text(1);
      const auto it = names.find(l.accountCode);
      l.accountName = it == names.end() ? "Compte" : it->second;
      l.label = r.text(2);
      l.debit = r.real(3);
      l.credit = r.real(4);
      return l;
    });
  }
  return journals;
}

}  // namespace

// Both end days belong to the period: one from 2026-01-01 to 2026-01-31 holds the 31st. Periods in
// another state do not count.
bool accounting_date_is_final(db::Connection& c, std::string_view date) {
  return c.exists(c.render("SELECT 1 FROM accounting_periods WHERE state='final' AND {p1} BETWEEN start_date AND end_date"),
                  {std::string(date)});
}

CheckedManualJournal check_manual_journal(const GlManualJournalDraft& draft) {
  validate_accounting_range(draft.postingDate, draft.postingDate);
  if (draft.lines.size() > kMaxDocumentLines) fail(std::string(kTooManyDocumentLines));
  CheckedManualJournal out{std::string(trim_unicode_white_space(draft.reference)),
                           std::string(trim_unicode_white_space(draft.description))};
  // Lengths are taken after trimming and in bytes, so a description of spaces alone counts as
  // empty.
  if (out.description.size() < 3 || out.reference.empty() || draft.lines.size() < 2)
    fail("Référence, description et au moins deux lignes sont obligatoires");
  double debit = 0, credit = 0;
  for (const auto& l : draft.lines) debit += l.debit, credit += l.credit;
  // Sums of doubles drift: 0.1 + 0.2 against 0.3 differ in their last bits. Once both are rounded
  // to the cent, they are either equal or about 0.01 or more apart, and 0.005 separates the two
  // cases.
  debit = sales::round_cents(debit);
  credit = sales::round_cents(credit);
  // A NaN amount passes this test and is refused with the lines below.
  if (debit <= 0 || std::fabs(debit - credit) > 0.005) fail("L’écriture doit être équilibrée et positive");
  for (const auto& l : draft.lines) {
    // Exactly one side is above zero and the other is exactly zero. A line of 50 on both sides is
    // refused though it balances, as are a line of zeros and a negative amount. A NaN fails every
    // comparison here, so it is refused too.
    const bool one_side = (l.debit > 0 && l.credit == 0) || (l.debit == 0 && l.credit > 0);
    if (trim_unicode_white_space(l.accountCode).empty() || !amount_in_bounds(l.debit) ||
        !amount_in_bounds(l.credit) || !one_side)
      fail("Chaque ligne doit porter un débit ou un crédit valide");
  }
  return out;
}

// `checked` must come from the same draft. Every refusal made here precedes the first insert.
LedgerJournal write_manual_journal(db::Connection& c, const std::string& id, const GlManualJournalDraft& draft,
                                   const CheckedManualJournal& checked, const std::string& actor_id,
                                   const std::string& actor_name, const std::string& created_at) {
  // A journal never lands in a period finalised meanwhile.
  take_accounting_lock(c);
  std::map<std::string, std::string> chart;
  for (auto& a : load_gl_accounts(c)) chart.emplace(std::move(a.code), std::move(a.name));
  for (const auto& l : draft.lines)
    if (!chart.contains(l.accountCode)) fail("Compte comptable inconnu");
  // Read after the lock is taken; moved above it, a period could be finalised between this answer
  // and the inserts.
  if (accounting_date_is_final(c, draft.postingDate)) fail("La période comptable est clôturée");
  c.execute(c.render("INSERT INTO gl_manual_journals(id,posting_date,reference,description,created_at,created_by,"
                     "created_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})"),
            {id, draft.postingDate, checked.reference, checked.description, created_at, actor_id, actor_name});
  const std::string line_sql = c.render(
      "INSERT INTO gl_manual_journal_lines(journal_id,line_no,account_code,label,debit,credit) "
      "VALUES({p1},{p2},{p3},{p4},{p5},{p6})");
  LedgerJournal posted{id, draft.postingDate, "manual", id, checked.reference, checked.description, actor_name, {}};
  std::int64_t n = 0;
  for (const auto& l : draft.lines) {
    // Lines are numbered from 1 in the draft's order, and the reply below reuses the number just
    // stored. Its chart lookup cannot add an empty name, as every code was found above.
    c.execute(line_sql, {id, ++n, l.accountCode, l.label, l.debit, l.credit});
    posted.lines.push_back({static_cast<std::uint64_t>(n), l.accountCode, chart[l.accountCode], l.label, l.debit,
                            l.credit});
  }
  return posted;
}

LedgerJournal post_manual_journal(db::DbState& db, const GlManualJournalDraft& draft, const std::string& actor_id,
                                  const std::string& actor_name, const std::string& created_at,
                                  const std::optional<std::string>& request_id) {
  const CheckedManualJournal checked = check_manual_journal(draft);
  // What a person types is kept for good in the books, bounded as every
  // other stored text. (A bank fee's journal takes its statement line's
  // texts as imported, and is checked without this.)
  require_name(checked.reference);
  require_name(checked.description);
  for (const auto& l : draft.lines) require_name(l.label);
  // Made before the transaction; when the request turns out to be posted already, this id goes
  // unused.
  const std::string id = "gl-manual-" + now_unix_text() + "-" + unique_id_suffix();
  // The time and the actor's name stay out of the request's content, so the same journal sent
  // again a minute later still matches.
  nlohmann::json lines = nlohmann::json::array();
  for (const auto& l : draft.lines)
    lines.push_back({{"account", l.accountCode}, {"label", l.label}, {"debit", l.debit}, {"credit", l.credit}});
  const db::WriteRequest request =
      db::write_request(request_id, "manual-journal",
                        {{"date", draft.postingDate}, {"reference", checked.reference},
                         {"description", checked.description}, {"lines", std::move(lines)}, {"actor", actor_id}});
  // The journal as written, lines named from the chart the transaction read:
  // once committed it is the reply, and nothing after the commit can fail it.
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // Posted already by this request, its reply lost: it answers as it
    // stands, so that a journal kept for good is not posted twice.
    if (auto made = db::write_request_made(c, request)) {
      // One day is window enough: the date is part of the request's content, so a repeat carries
      // the date of the journal it posted.
      for (auto& j : manual_journals_in(c, draft.postingDate, draft.postingDate))
        if (j.id == *made) return j;
    }
    LedgerJournal posted = write_manual_journal(c, id, draft, checked, actor_id, actor_name, created_at);
    // Recorded in the journal's own transaction: both are committed or neither is, so a failed
    // posting leaves no request marked as made.
    db::write_request_keep_made(c, request, posted.id);
    return posted;
  });
}

std::vector<LedgerJournal> load_manual_journals(db::DbState& db, std::string_view start, std::string_view end) {
  return db.run([&](db::Connection& c) { return manual_journals_in(c, start, end); });
}

// For a caller that already holds a connection: the journals are read within its transaction, if
// it has one open.
std::vector<LedgerJournal> load_manual_journals(db::Connection& c, std::string_view start, std::string_view end) {
  return manual_journals_in(c, start, end);
}

}  // namespace kr::ledger
