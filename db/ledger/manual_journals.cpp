#include "db/ledger/manual_journals.h"

#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/sales/money.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::ledger {

namespace {

// Serialises manual postings with the closing of accounting periods, so a
// journal never lands in a period finalised meanwhile.
constexpr std::int64_t kAccountingLockKey = 92110402;

std::vector<LedgerJournal> manual_journals_in(db::Connection& c, std::string_view start, std::string_view end) {
  auto journals = c.list(c.render("SELECT id,posting_date,reference,description,created_by_name FROM gl_manual_journals "
                                  "WHERE posting_date BETWEEN {p1} AND {p2} ORDER BY posting_date,id"),
                         {std::string(start), std::string(end)}, [](const db::Row& r) {
                           LedgerJournal j;
                           j.id = r.text(0);
                           j.postingDate = r.text(1);
                           j.sourceKind = "manual";
                           j.sourceId = j.id;
                           j.reference = r.text(2);
                           j.description = r.text(3);
                           j.actorName = r.text(4);
                           return j;
                         });
  if (journals.empty()) return journals;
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

bool accounting_date_is_final(db::Connection& c, std::string_view date) {
  return c.exists(c.render("SELECT 1 FROM accounting_periods WHERE state='final' AND {p1} BETWEEN start_date AND end_date"),
                  {std::string(date)});
}

LedgerJournal post_manual_journal(db::DbState& db, const GlManualJournalDraft& draft, const std::string& actor_id,
                                  const std::string& actor_name, const std::string& created_at) {
  validate_accounting_range(draft.postingDate, draft.postingDate);
  const std::string reference(trim_unicode_white_space(draft.reference));
  const std::string description(trim_unicode_white_space(draft.description));
  if (description.size() < 3 || reference.empty() || draft.lines.size() < 2)
    fail("Référence, description et au moins deux lignes sont obligatoires");
  double debit = 0, credit = 0;
  for (const auto& l : draft.lines) debit += l.debit, credit += l.credit;
  debit = sales::round_cents(debit);
  credit = sales::round_cents(credit);
  // A NaN amount passes this test and is refused with the lines below.
  if (debit <= 0 || std::fabs(debit - credit) > 0.005) fail("L’écriture doit être équilibrée et positive");
  for (const auto& l : draft.lines) {
    const bool one_side = (l.debit > 0 && l.credit == 0) || (l.debit == 0 && l.credit > 0);
    if (trim_unicode_white_space(l.accountCode).empty() || !std::isfinite(l.debit) || !std::isfinite(l.credit) ||
        !one_side)
      fail("Chaque ligne doit porter un débit ou un crédit valide");
  }
  const std::string id = "gl-manual-" + now_unix_text() + "-" + unique_id_suffix();
  std::map<std::string, std::string> chart;
  for (auto& a : load_gl_accounts(db)) chart.emplace(std::move(a.code), std::move(a.name));
  for (const auto& l : draft.lines)
    if (!chart.contains(l.accountCode)) fail("Compte comptable inconnu");

  db.transact(db::TxMode::Deferred, [&](db::Connection& c) {
    if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock($1)", {kAccountingLockKey});
    if (accounting_date_is_final(c, draft.postingDate)) fail("La période comptable est clôturée");
    c.execute(c.render("INSERT INTO gl_manual_journals(id,posting_date,reference,description,created_at,created_by,"
                       "created_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})"),
              {id, draft.postingDate, reference, description, created_at, actor_id, actor_name});
    const std::string line_sql = c.render(
        "INSERT INTO gl_manual_journal_lines(journal_id,line_no,account_code,label,debit,credit) "
        "VALUES({p1},{p2},{p3},{p4},{p5},{p6})");
    std::int64_t n = 0;
    for (const auto& l : draft.lines) c.execute(line_sql, {id, ++n, l.accountCode, l.label, l.debit, l.credit});
  });

  // Committed: the journal is posted whatever the read-back says.
  LedgerJournal posted{id, draft.postingDate, "manual", id, reference, description, actor_name, {}};
  std::uint64_t n = 0;
  for (const auto& l : draft.lines)
    posted.lines.push_back({++n, l.accountCode, chart[l.accountCode], l.label, l.debit, l.credit});
  try {
    for (auto& j : load_manual_journals(db, draft.postingDate, draft.postingDate))
      if (j.id == id) return std::move(j);
    std::cerr << "[ledger] manual journal " << id << " not found after commit\n";
  } catch (const Error& e) {
    std::cerr << "[ledger] reading back manual journal " << id << " failed: " << e.what() << "\n";
  }
  return posted;
}

std::vector<LedgerJournal> load_manual_journals(db::DbState& db, std::string_view start, std::string_view end) {
  return db.run([&](db::Connection& c) { return manual_journals_in(c, start, end); });
}

}  // namespace kr::ledger
