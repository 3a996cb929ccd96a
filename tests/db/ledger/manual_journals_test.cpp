// Manual journals: the checks in their order, what is stored and answered,
// the final periods they cannot enter, and that nothing posted can change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/ledger/general_ledger.h"
#include "db/ledger/manual_journals.h"
#include "db/vat/vat_filing.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using ledger::GlManualJournalDraft;
using ledger::GlManualLineDraft;

// post() goes through the real posting path, while sql() writes straight to the tables, to set up
// states that posting would not create and to try changes it does not offer. stored() counts
// journal headers only, so a test that cares about orphan lines has to count those itself.
class ManualJournals : public AuthTest {
 protected:
  // The default date, reference and description are all accepted, so a refusal case departs from
  // them only in what it tests.
  static GlManualJournalDraft draft(std::vector<GlManualLineDraft> lines, std::string date = "2025-03-10",
                                    std::string reference = "OD-1", std::string description = "Apport") {
    return {std::move(date), std::move(reference), std::move(description), std::move(lines)};
  }
  // Balanced for whatever amount is given: pair(10) debits 102000 by 10 and credits 890000 by 10.
  // The failing-line test relies on the credit being on 890000.
  static std::vector<GlManualLineDraft> pair(double amount) {
    return {{"102000", "Apport en banque", amount, 0}, {"890000", "Capital", 0, amount}};
  }
  // Gives no request id and a fixed creation time; the test of repeated requests calls
  // post_manual_journal itself to pass one.
  ledger::LedgerJournal post(const GlManualJournalDraft& d) {
    return ledger::post_manual_journal(db(), d, "u1", "Ana", "2025-03-10T08:00:00.000Z");
  }
  void sql(const std::string& text) {
    db().run([&](db::Connection& c) { c.execute(text); });
  }
  std::int64_t stored() { return count("SELECT COUNT(*) FROM gl_manual_journals"); }
};

TEST_P(ManualJournals, RefusalsInTheirOrderStoreNothing) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string required = "Référence, description et au moins deux lignes sont obligatoires";
  const std::string unbalanced = "L’écriture doit être équilibrée et positive";
  const std::string bad_line = "Chaque ligne doit porter un débit ou un crédit valide";
  const std::string too_long = "Texte trop long : 500 caractères au plus";
  // Several drafts break more than one rule, and the expected text shows which check speaks first.
  // The 2001 debit lines are also unbalanced, yet the line limit answers. The 10/10 line and the
  // -10 line sit in drafts whose totals agree (20 and 20, 10 and 10), so only the check of each
  // line can catch them. Infinity stops at the balance check, NaN at the line check. Texts are
  // trimmed before they are measured, so "  ab  " is too short, but account codes are not: "102000
  // " is unknown.
  struct Case {
    GlManualJournalDraft d;
    std::string error;
  } cases[] = {
      {draft(pair(10), "2024-02-30"), "Date comptable de début invalide"},
      {draft({{"102000", "x", 10, 0}}), required},
      {draft(std::vector<GlManualLineDraft>(2001, {"102000", "x", 10, 0})),
       "Trop de lignes : 2000 au plus par document, partagez-le en plusieurs"},
      {draft(pair(10), "2025-03-10", "OD-1", "  ab  "), required},
      {draft(pair(10), "2025-03-10", " \t "), required},
      {draft({{"102000", "x", 100, 0}, {"890000", "y", 0, 99}}), unbalanced},
      {draft({{"102000", "x", 0, 0}, {"890000", "y", 0, 0}}), unbalanced},
      {draft({{"102000", "x", inf, 0}, {"890000", "y", 0, 10}}), unbalanced},
      {draft({{"102000", "x", 10, 10}, {"890000", "y", 0, 10}, {"610000", "z", 10, 0}}), bad_line},
      {draft({{"102000", "x", 20, 0}, {"890000", "y", -10, 0}, {"610000", "z", 0, 10}}), bad_line},
      {draft({{"102000", "x", 10, 0}, {"890000", "y", nan, 10}}), bad_line},
      {draft({{" ", "x", 10, 0}, {"890000", "y", 0, 10}}), bad_line},
      {draft({{"102000 ", "x", 10, 0}, {"890000", "y", 0, 10}}), "Compte comptable inconnu"},
      {draft({{"999999", "x", 10, 0}, {"890000", "y", 0, 10}}), "Compte comptable inconnu"},
      // Kept for good in the books: bounded as every stored text.
      {draft(pair(10), "2025-03-10", std::string(501, 'r')), too_long},
      {draft(pair(10), "2025-03-10", "OD-1", std::string(501, 'd')), too_long},
      {draft({{"102000", std::string(501, 'l'), 10, 0}, {"890000", "y", 0, 10}}), too_long},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { post(c.d); }), c.error) << c.d.description;
  EXPECT_EQ(stored(), 0);
}

TEST_P(ManualJournals, PostedAsGivenAndReadBack) {
  // Totals that agree to the cent pass; the amounts are kept as keyed.
  const auto j = post(draft({{"102000", "Apport", 100.004, 0}, {"890000", "Capital", 0, 100}}, "2025-03-10",
                            "  OD-1 ", " Apport initial "));
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(j.id.rfind("gl-manual-", 0), 0u);
  EXPECT_EQ(j.sourceKind, "manual");
  // A manual journal has no document behind it and is its own source.
  EXPECT_EQ(j.sourceId, j.id);
  EXPECT_EQ(j.reference, "OD-1");
  EXPECT_EQ(j.description, "Apport initial");
  EXPECT_EQ(j.actorName, "Ana");
  ASSERT_EQ(j.lines.size(), 2u);
  EXPECT_EQ(j.lines[0].debit, 100.004);
  // The name comes from the chart of accounts, not from the line's label, "Apport".
  EXPECT_EQ(j.lines[0].accountName, "Banque / carte");
  EXPECT_EQ(j.lines[1].lineNo, 2u);

  // Same account twice stays two lines; an inactive account is accepted.
  sql("UPDATE gl_accounts SET active = " + std::string(sqlite() ? "0" : "FALSE") + " WHERE code = '610000'");
  const auto k = post(draft({{"610000", "a", 5, 0}, {"610000", "b", 0, 5}}, "2025-03-10", "OD-2", "Reclassement"));
  EXPECT_EQ(k.lines.size(), 2u);

  const auto r = ledger::build_general_ledger(db(), "2025-03-10", "2025-03-10");
  ASSERT_EQ(r.journals.size(), 2u);
  // Both journals share their posting date and creation time, so the id alone settles their order.
  EXPECT_LT(r.journals[0].id, r.journals[1].id);
  ASSERT_EQ(r.trialBalance.size(), 3u);
  EXPECT_EQ(r.trialBalance[2].accountCode, "890000");
  // A balance is debit less credit: 0 - 100 = -100.
  EXPECT_EQ(r.trialBalance[2].balance, -100);
  EXPECT_EQ(r.trialBalance[1].accountCode, "610000");
  // The account stays listed although its debit of 5 and credit of 5 cancel out.
  EXPECT_EQ(r.trialBalance[1].balance, 0);
  // Debits come to 100.004 + 5 = 105.004 and credits to 105, so the report has to allow a gap
  // below a cent, as posting does.
  EXPECT_TRUE(r.balanced);

  // Posted means fixed.
  for (const char* change : {"UPDATE gl_manual_journals SET reference = 'x'", "DELETE FROM gl_manual_journals",
                             "UPDATE gl_manual_journal_lines SET label = 'x'", "DELETE FROM gl_manual_journal_lines"}) {
    // These statements bypass the ledger code, so the refusal has to come from the database
    // itself.
    const std::string e = error_of([&] { sql(change); });
    EXPECT_NE(e.find("are immutable"), std::string::npos) << change << ": " << e;
  }
}

// A journal kept for good, sent again after a lost reply under its request
// id, is posted once: the first answers; other content under that id is
// refused. The same for a VAT adjustment.
TEST_P(ManualJournals, SentAgainUnderItsRequestPostsOnce) {
  const auto d = draft(pair(100));
  const auto first = ledger::post_manual_journal(db(), d, "u1", "Ana", "2025-03-10T08:00:00.000Z", "req-1");
  // The creation time is a second later and does not count as different content.
  const auto again = ledger::post_manual_journal(db(), d, "u1", "Ana", "2025-03-10T08:00:01.000Z", "req-1");
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.lines.size(), 2u);
  EXPECT_EQ(stored(), 1);
  EXPECT_EQ(error_of([&] { ledger::post_manual_journal(db(), draft(pair(90)), "u1", "Ana", "x", "req-1"); }),
            "Identifiant de requête déjà utilisé");
  EXPECT_EQ(stored(), 1);

  const vat::VatAdjustmentDraft adj{"2025-03-10", "output", 19, 100, 19, "Correction"};
  const auto line = vat::create_vat_adjustment(db(), adj, "u1", "Ana", "x", "req-2");
  // "y" in place of "x" is likewise no difference, and the first adjustment is answered.
  EXPECT_EQ(vat::create_vat_adjustment(db(), adj, "u1", "Ana", "y", "req-2").sourceId, line.sourceId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_adjustments"), 1);
  auto other = adj;
  // One changed field, 20 for 19, is enough to make it other content.
  other.taxAmount = 20;
  EXPECT_EQ(error_of([&] { vat::create_vat_adjustment(db(), other, "u1", "Ana", "x", "req-2"); }),
            "Identifiant de requête déjà utilisé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_adjustments"), 1);
}

TEST_P(ManualJournals, FinalPeriodsAreClosedToPostings) {
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('period-1', 'Février', '2025-02-01', '2025-02-28', 'final', 'x', 'u1', 'Ana')");
  // Both bounds belong to the period: its first day, a middle one and its last are refused, and
  // the day after is open.
  for (const char* day : {"2025-02-01", "2025-02-14", "2025-02-28"})
    EXPECT_EQ(error_of([&] { post(draft(pair(10), day)); }), "La période comptable est clôturée") << day;
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(post(draft(pair(10), "2025-03-01")).postingDate, "2025-03-01");
}

TEST_P(ManualJournals, AFailingLineLeavesNothingAndSaysWhy) {
  // A guard of the shop's own refusing a line: the journal written before
  // it is rolled back, and the caller reads the database's whole message.
  if (sqlite()) {
    // ABORT undoes only the failing statement in SQLite, so the journal row goes away only if the
    // posting's own transaction is rolled back.
    sql("CREATE TRIGGER t_no_capital BEFORE INSERT ON gl_manual_journal_lines WHEN NEW.account_code = '890000' "
        "BEGIN SELECT RAISE(ABORT, 'capital locked'); END");
  } else {
    // The DETAIL is a separate field of a PostgreSQL error, here to show that it reaches the
    // caller too, in parentheses after the message.
    sql("CREATE FUNCTION t_no_capital() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION 'capital locked' USING DETAIL = 'ask the owner'; END $$");
    sql("CREATE TRIGGER t_no_capital BEFORE INSERT ON gl_manual_journal_lines FOR EACH ROW "
        "WHEN (NEW.account_code = '890000') EXECUTE FUNCTION t_no_capital()");
  }
  EXPECT_EQ(error_of([&] { post(draft(pair(10))); }), sqlite() ? "capital locked" : "capital locked (ask the owner)");
  EXPECT_EQ(stored(), 0);
  // The 102000 line passes the trigger, so it could be left behind without its journal; stored()
  // would not show it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_manual_journal_lines"), 0);
}

KR_BOTH_DIALECTS(ManualJournals);

}  // namespace
}  // namespace kr::test
