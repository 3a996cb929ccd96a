// Bank reconciliation over a small set of books: importing a statement (its
// refusals in order, what is stored), the view against the ledger, matching
// under the sign and remaining rules, fees booked and matched in one go,
// signing, and what a signed statement refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "db/bank/bank_reconciliation.h"
#include "db/bank/bank_statements.h"
#include "db/bank/bank_view.h"
#include "db/frame/pg_connection.h"
#include "db/ledger/manual_journals.h"
#include "db/util/sha256.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using bank::BankStatementDraft;
using bank::BankStatementView;

class BankReconciliation : public AuthTest {
 protected:
  void sql(const std::string& text, const std::vector<db::Value>& params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(text), params); });
  }
  // A sale settled to the bank, one line without VAT or cost.
  void bank_sale(const std::string& id, const std::string& day, double total) {
    sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name) "
        "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'card', 'Ana')",
        {id, day + "T10:00:00.000Z", day,
         R"([{"id":"p1","name":"Pain","quantity":1,"price":)" + std::to_string(total) + R"(,"cost":0,"vatRate":0}])",
         total});
  }
  ledger::LedgerJournal journal(const std::string& day, const std::string& ref,
                                std::vector<ledger::GlManualLineDraft> lines) {
    return ledger::post_manual_journal(db(), {day, ref, "Écriture", std::move(lines)}, "u1", "Ana", "x");
  }
  static BankStatementDraft draft(std::vector<bank::BankStatementLineDraft> lines, double opening, double closing,
                                  std::string start = "2025-03-01", std::string end = "2025-03-31",
                                  std::string raw = "") {
    if (raw.empty()) raw = "relevé " + start + " " + std::to_string(lines.size()) + " " + std::to_string(closing);
    return {"bank-main", std::move(start), std::move(end), opening, closing, "releve.csv", std::move(raw),
            std::move(lines)};
  }
  BankStatementView import(const BankStatementDraft& d) {
    return bank::import_bank_statement(db(), d, "m1", "Mia", "2025-04-01T08:00:00.000Z");
  }
  BankStatementView match(const BankStatementView& v, int line, const std::string& journal, double amount) {
    return bank::match_bank_line(db(), v.id, v.lines.at(line).id, journal, amount, "m1", "Mia",
                                 "2025-04-01T09:00:00.000Z");
  }
  BankStatementView fee(const BankStatementView& v, int line) {
    return bank::post_bank_fee(db(), v.id, v.lines.at(line).id, "m1", "Mia", "2025-04-01T09:30:00.000Z");
  }
  BankStatementView sign(const std::string& id, const std::string& when = "2025-04-01T10:00:00.000Z") {
    return bank::finalize_bank_statement(db(), id, "m1", "Mia", when);
  }
  std::int64_t rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
  // Two tills match `journal` for 100 on the first line of `first` and of
  // `second`, both started while another connection holds the row `held`
  // locks; the error each met ("<no error>" for a match), in till order.
  std::pair<std::string, std::string> two_tills_match(const std::string& held, const BankStatementView& first,
                                                      const BankStatementView& second, const std::string& journal,
                                                      const char* queue) {
    db::DbState other(db().config(), db::PgConnection::connect(pg_url()));
    auto holder = db::PgConnection::connect(pg_url());
    holder->begin(db::TxMode::Deferred);
    holder->execute(held);
    std::string ea = "-", eb = "-";
    auto run = [&](db::DbState& s, const BankStatementView& v, std::string& err) {
      err = error_of([&] { bank::match_bank_line(s, v.id, v.lines[0].id, journal, -100, "m1", "Mia", "x"); });
    };
    std::thread ta([&] { run(db(), first, ea); });
    std::thread tb([&] { run(other, second, eb); });
    EXPECT_EQ(wait_for_lock_waiters(pg_url(), 2), "") << queue;
    holder->rollback();
    ta.join();
    tb.join();
    return {ea, eb};
  }
  // March (1 to 31) matched on a transfer in, and the next statement (25
  // March to 28 April) matched, before March is signed, on a payment of 28
  // March still in transit on the 31st (`out`).
  struct MatchedEarly {
    BankStatementView march, next;
    ledger::LedgerJournal out;
  };
  MatchedEarly next_month_matched_early() {
    const auto in = journal("2025-03-10", "IN", {{"102000", "a", 1000, 0}, {"610000", "b", 0, 1000}});
    const auto out = journal("2025-03-28", "OUT", {{"610000", "a", 500, 0}, {"102000", "b", 0, 500}});
    auto march = import(draft({{"2025-03-11", "VIR", "Virement", 1000}}, 0, 1000, "2025-03-01", "2025-03-31", "m"));
    march = match(march, 0, in.id, 1000);
    auto next = import(draft({{"2025-04-03", "CHQ", "Chèque", -500}}, 1000, 500, "2025-03-25", "2025-04-28", "n"));
    next = match(next, 0, out.id, -500);
    return {march, next, out};
  }
  static const bank::BankLedgerCandidate& candidate(const BankStatementView& v, const std::string& journal) {
    for (const auto& c : v.ledgerCandidates)
      if (c.journalId == journal) return c;
    static const bank::BankLedgerCandidate none;
    ADD_FAILURE() << "no candidate " << journal;
    return none;
  }
};

constexpr const char* kOutside = "Une ligne du relevé est invalide ou hors période";
constexpr const char* kTooMuch = "Le montant rapproché dépasse un solde ou porte le mauvais signe";
constexpr const char* kNoFee = "Seul un débit bancaire restant peut devenir frais";

TEST_P(BankReconciliation, ImportRefusalsInTheirOrderStoreNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    BankStatementDraft d;
    std::string error;
  } cases[] = {
      {draft({{"2025-03-05", "r", "d", 10}}, 0, 10, "2025-03-02", "2025-03-01"), "La fin du relevé précède son début"},
      {draft({{"2025-03-05", "r", "d", 10}}, 0, 10, "2025-02-30", "2025-03-01"), "Date de début invalide"},
      {draft({}, 0, 10, "2025-02-30", "2025-13-01"), "Date de début invalide"},
      {draft({}, 0, 10, "2025-03-01", "2025-3-31"), "Date de fin invalide"},
      {draft({}, 0, 10), "Le fichier et ses opérations sont obligatoires"},
      {draft({{"2025-03-05", "r", "d", 10}}, inf, 10), "Soldes bancaires invalides"},
      {draft({{"2025-03-05", "r", "d", 10}}, 0, std::nan("")), "Soldes bancaires invalides"},
      {draft({{"2025-13-05", "r", "d", 10}}, 0, 10), "Date de début invalide"},
      {draft({{"2025-04-01", "r", "d", 10}}, 0, 10), kOutside},
      {draft({{"2025-02-28", "r", "d", 10}}, 0, 10), kOutside},
      {draft({{"2025-03-05", "r", "d", 0}}, 0, 0), kOutside},
      {draft({{"2025-03-05", "r", "d", 0.004}}, 0, 0), kOutside},
      {draft({{"2025-03-05", "r", "d", -0.004}}, 0, 0), kOutside},
      {draft({{"2025-03-05", "r", "d", 2e9}}, 0, 2e9), "Soldes bancaires invalides"},
      {draft({{"2025-03-05", "r", "d", 2e9}}, 0, 10), kOutside},
      {draft({{"2025-03-05", "r", "d", 50.004}, {"2025-03-06", "r", "d", -20}}, 100, 130.01),
       "Le solde d’ouverture plus les opérations ne correspond pas au solde de clôture"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { import(c.d); }), c.error) << c.d.startDate;
  auto blank_name = draft({{"2025-03-05", "r", "d", 10}}, 0, 10);
  blank_name.fileName = " \t ";
  EXPECT_EQ(error_of([&] { import(blank_name); }), "Le fichier et ses opérations sont obligatoires");
  EXPECT_EQ(rows("bank_statements"), 0);

  // An account the shop does not hold is refused by the database, whole.
  auto foreign = draft({{"2025-03-05", "r", "d", 10}}, 0, 10);
  foreign.bankAccountId = "bank-other";
  EXPECT_NE(error_of([&] { import(foreign); }), "<no error>");
  EXPECT_EQ(rows("bank_statements"), 0);
  EXPECT_EQ(rows("bank_statement_lines"), 0);
}

TEST_P(BankReconciliation, ImportStoresTheStatementAsSent) {
  auto d = draft({{"2025-03-01", "  VIR-1 ", " Virement client ", 50.004},
                  {"2025-03-31", "", "", -20},
                  {"2025-03-15", "F", "Frais", 0.005},
                  {"2025-03-16", "F", "Frais", -0.005}},
                 100, 130, "2025-03-01", "2025-03-31", "Date;Montant\r\n01/03/2025;50,004\r\n");
  d.fileName = "  mars.csv ";
  const auto v = import(d);
  EXPECT_EQ(v.id.rfind("bank-statement-", 0), 0u);
  EXPECT_EQ(v.status, "open");
  EXPECT_EQ(v.fileName, "mars.csv");
  EXPECT_EQ(v.fileSha256, sha256_digest(d.rawFile));
  EXPECT_EQ(v.importedByName, "Mia");
  EXPECT_FALSE(v.finalizedAt);
  ASSERT_EQ(v.lines.size(), 4u);
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    EXPECT_EQ(v.lines[i].id, v.id + "-" + std::to_string(i + 1));
    EXPECT_EQ(v.lines[i].lineNo, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(v.lines[i].matchedAmount, 0);
    EXPECT_EQ(v.lines[i].remainingAmount, v.lines[i].amount);
  }
  EXPECT_EQ(v.lines[0].reference, "VIR-1");
  EXPECT_EQ(v.lines[0].description, "Virement client");
  EXPECT_EQ(v.lines[0].amount, 50);
  EXPECT_EQ(v.lines[1].reference, "");
  EXPECT_EQ(v.unmatchedStatementAmount, 30);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_statement_lines WHERE statement_id = '" + v.id + "'"), 4);

  // The same text again is the same file, whatever its name; one character
  // more is another file. Deleted while open, a file can come in again.
  auto again = d;
  again.fileName = "autre.csv";
  EXPECT_NE(error_of([&] { import(again); }).find(sqlite() ? "UNIQUE" : "duplicate key"), std::string::npos);
  EXPECT_EQ(rows("bank_statements"), 1);
  auto other = d;
  other.rawFile += " ";
  const auto second = import(other);
  bank::delete_bank_statement(db(), v.id);
  EXPECT_EQ(rows("bank_statements"), 1);
  EXPECT_EQ(import(d).fileSha256, v.fileSha256);
  bank::delete_bank_statement(db(), second.id);
}

TEST_P(BankReconciliation, TheWorkedExampleThroughMatchFeeAndSigning) {
  journal("2025-02-15", "OUV", {{"102000", "Banque", 1000, 0}, {"890000", "Ouverture", 0, 1000}});
  bank_sale("s-1", "2025-03-10", 250);
  auto v = import(draft({{"2025-03-10", "VIR", "Vente", 250}, {"2025-03-31", "FR", "Tenue de compte", -12.5}}, 1000,
                        1237.5));
  ASSERT_EQ(v.ledgerCandidates.size(), 1u);
  EXPECT_EQ(v.ledgerCandidates[0].journalId, "gl-sale-s-1");
  EXPECT_EQ(v.unmatchedStatementAmount, 237.5);
  EXPECT_EQ(v.unmatchedLedgerAmount, 250);
  EXPECT_EQ(v.adjustedBankBalance, 1487.5);
  EXPECT_EQ(v.bookClosingBalance, 1250);
  EXPECT_EQ(v.difference, -237.5);
  EXPECT_FALSE(v.readyToFinalize);
  EXPECT_EQ(error_of([&] { sign(v.id); }),
            "Le relevé contient encore des lignes non rapprochées ou un écart comptable");

  v = match(v, 0, "gl-sale-s-1", 250);
  EXPECT_EQ(v.unmatchedStatementAmount, -12.5);
  EXPECT_EQ(v.unmatchedLedgerAmount, 0);
  EXPECT_EQ(v.adjustedBankBalance, 1237.5);
  EXPECT_EQ(v.difference, 12.5);
  ASSERT_EQ(v.lines[0].matches.size(), 1u);
  EXPECT_EQ(v.lines[0].matches[0].createdByName, "Mia");
  EXPECT_EQ(v.lines[0].matches[0].id.rfind("bank-match-", 0), 0u);

  // The remaining debit becomes a fee journal, matched at once.
  v = fee(v, 1);
  EXPECT_EQ(v.difference, 0);
  EXPECT_EQ(v.bookClosingBalance, 1237.5);
  EXPECT_TRUE(v.readyToFinalize);
  ASSERT_EQ(v.lines[1].matches.size(), 1u);
  EXPECT_EQ(v.lines[1].matches[0].amount, -12.5);
  const std::string fee_id = v.lines[1].matches[0].journalId;
  const auto& fee_candidate = candidate(v, fee_id);
  EXPECT_EQ(fee_candidate.amount, -12.5);
  EXPECT_EQ(fee_candidate.remainingAmount, 0);
  EXPECT_EQ(fee_candidate.description, "Frais bancaires — Tenue de compte");
  const auto books = ledger::build_general_ledger(db(), "2025-03-31", "2025-03-31");
  ASSERT_EQ(books.journals.size(), 1u);
  const auto& j = books.journals[0];
  EXPECT_EQ(j.id, fee_id);
  EXPECT_EQ(j.reference, "FR");
  EXPECT_EQ(j.actorName, "Mia");
  ASSERT_EQ(j.lines.size(), 2u);
  EXPECT_EQ(j.lines[0].accountCode, "610000");
  EXPECT_EQ(j.lines[0].label, "Frais bancaires");
  EXPECT_EQ(j.lines[0].debit, 12.5);
  EXPECT_EQ(j.lines[1].accountCode, "102000");
  EXPECT_EQ(j.lines[1].label, "Prélèvement bancaire");
  EXPECT_EQ(j.lines[1].credit, 12.5);
  // The view the fee answered is the view read afresh.
  EXPECT_EQ(bank::write_bank_statement_view_json(v),
            bank::write_bank_statement_view_json(bank::load_bank_statement(db(), v.id)));

  const auto signed_view = sign(v.id);
  EXPECT_EQ(signed_view.status, "final");
  EXPECT_EQ(signed_view.finalizedByName, "Mia");
  EXPECT_EQ(signed_view.finalizedAt, "2025-04-01T10:00:00.000Z");
  EXPECT_EQ(bank::write_bank_statement_view_json(signed_view),
            bank::write_bank_statement_view_json(bank::load_bank_statement(db(), v.id)));
  // Signing again changes nothing, not even who signed when.
  EXPECT_EQ(sign(v.id, "2025-05-01T00:00:00.000Z").finalizedAt, "2025-04-01T10:00:00.000Z");

  const auto matches = rows("bank_statement_matches");
  EXPECT_EQ(error_of([&] { match(v, 0, "gl-sale-s-1", 250); }), "Le rapprochement est définitif");
  EXPECT_EQ(error_of([&] { match(v, 0, "nope", 1); }), "Le rapprochement est définitif");
  EXPECT_EQ(error_of([&] { fee(v, 1); }), kNoFee);
  EXPECT_EQ(error_of([&] { bank::delete_bank_statement(db(), v.id); }),
            "Un rapprochement signé ne peut pas être supprimé");
  EXPECT_EQ(rows("bank_statement_matches"), matches);
  EXPECT_EQ(rows("bank_statement_lines"), 2);
  // The database itself keeps a signed statement as it is.
  for (const char* change : {"UPDATE bank_statements SET file_name = 'x'", "DELETE FROM bank_statement_lines",
                             "DELETE FROM bank_statement_matches", "UPDATE bank_statement_matches SET amount = 1",
                             // Moved out of the signed statement: it is the old row that is signed.
                             "UPDATE bank_statement_lines SET statement_id = 'elsewhere'",
                             "UPDATE bank_statement_matches SET statement_line_id = 'elsewhere'"}) {
    EXPECT_NE(error_of([&] { sql(change); }).find("final bank reconciliation is immutable"), std::string::npos)
        << change;
  }
}

TEST_P(BankReconciliation, MatchingFollowsTheSignAndWhatRemains) {
  // Before the range, inside it (a journal that nets to nothing on the bank
  // among them), and after it.
  journal("2025-02-01", "AVANT", {{"102000", "a", 40, 0}, {"890000", "b", 0, 40}});
  journal("2025-03-02", "OUT-60", {{"610000", "a", 60, 0}, {"102000", "b", 0, 60}});
  journal("2025-03-02", "OUT-40", {{"610000", "a", 40, 0}, {"102000", "b", 0, 40}});
  journal("2025-03-03", "NUL", {{"102000", "a", 5, 0}, {"102000", "b", 0, 5}});
  bank_sale("s-300", "2025-03-01", 300);
  bank_sale("s-later", "2025-04-02", 99);
  auto v = import(draft({{"2025-03-20", "L1", "Débit", -100},
                         {"2025-03-05", "L2", "Crédit", 100},
                         {"2025-03-06", "L3", "Crédit", 200},
                         {"2025-03-07", "L4", "Crédit", 12.346}},
                        0, 212.35));
  // Lines by their number whatever their dates; candidates by date, then id.
  EXPECT_EQ(v.lines[0].transactionDate, "2025-03-20");
  std::vector<std::string> dates;
  for (const auto& c : v.ledgerCandidates) dates.push_back(c.postingDate + " " + c.reference);
  ASSERT_EQ(dates.size(), 3u);
  EXPECT_EQ(dates[0], "2025-03-01 s-300");
  EXPECT_EQ(dates[1].substr(0, 10), "2025-03-02");
  EXPECT_LT(v.ledgerCandidates[1].journalId, v.ledgerCandidates[2].journalId);
  // Every journal up to the end counts in the books, those before the start too.
  EXPECT_EQ(v.bookClosingBalance, 40 + 300 - 100);
  const std::string out60 = v.ledgerCandidates[1].reference == "OUT-60" ? v.ledgerCandidates[1].journalId
                                                                         : v.ledgerCandidates[2].journalId;
  const std::string out40 = v.ledgerCandidates[1].reference == "OUT-40" ? v.ledgerCandidates[1].journalId
                                                                         : v.ledgerCandidates[2].journalId;
  const auto nothing_moved = ledger::build_general_ledger(db(), "2025-03-03", "2025-03-03").journals.at(0).id;

  struct Refusal {
    int line;
    std::string journal;
    double amount;
    std::string error;
  } refusals[] = {
      {9, out60, -60, "Ligne bancaire inconnue"},
      {0, nothing_moved, -5, "Écriture bancaire inconnue"},
      {1, "gl-sale-s-later", 99, "Écriture bancaire inconnue"},
      {0, out60, 60, kTooMuch},
      {0, out60, -0.004, kTooMuch},
      {0, out60, -60.01, kTooMuch},
      {1, out60, 60, kTooMuch},
      {0, "gl-sale-s-300", -60, kTooMuch},
      {0, out60, std::nan(""), kTooMuch},
  };
  for (const auto& r : refusals) {
    const std::string line = r.line < 4 ? v.lines[r.line].id : v.id + "-9";
    EXPECT_EQ(error_of([&] {
                bank::match_bank_line(db(), v.id, line, r.journal, r.amount, "m1", "Mia", "x");
              }),
              r.error)
        << r.journal << " " << r.amount;
  }
  EXPECT_EQ(rows("bank_statement_matches"), 0);

  // One debit line covered by two journals, one journal by two lines.
  v = match(v, 0, out60, -60);
  v = match(v, 0, out40, -40.004);
  EXPECT_EQ(v.lines[0].matchedAmount, -100);
  EXPECT_EQ(v.lines[0].remainingAmount, 0);
  EXPECT_EQ(v.lines[0].matches.size(), 2u);
  EXPECT_EQ(error_of([&] { match(v, 0, out40, -0.01); }), kTooMuch);
  v = match(v, 1, "gl-sale-s-300", 100);
  EXPECT_EQ(error_of([&] { match(v, 2, "gl-sale-s-300", 200.01); }), kTooMuch);
  v = match(v, 2, "gl-sale-s-300", 200);
  EXPECT_EQ(candidate(v, "gl-sale-s-300").matchedAmount, 300);
  EXPECT_EQ(candidate(v, "gl-sale-s-300").remainingAmount, 0);
  // The view rounds what it shows: a stored 12.346 is 12.35.
  EXPECT_EQ(v.lines[3].amount, 12.35);

  // A journal matched on this statement is matched for the account's other
  // statements too; a match whose journal later leaves the books still
  // counts on its line.
  auto other = import(draft({{"2025-03-20", "L1", "Débit", -100}}, 0, -100, "2025-03-01", "2025-03-31", "autre"));
  EXPECT_EQ(candidate(other, out60).remainingAmount, 0);
  EXPECT_EQ(error_of([&] { match(other, 0, out60, -60); }), kTooMuch);
  sql("DELETE FROM sales WHERE id = 's-300'");
  v = bank::load_bank_statement(db(), v.id);
  EXPECT_EQ(v.lines[1].matchedAmount, 100);
  EXPECT_EQ(v.unmatchedLedgerAmount, 0);

  // Deleting an open statement takes its lines and matches along.
  bank::delete_bank_statement(db(), v.id);
  EXPECT_EQ(rows("bank_statement_matches"), 0);
  EXPECT_EQ(rows("bank_statement_lines"), 1);
  EXPECT_EQ(error_of([&] { bank::delete_bank_statement(db(), v.id); }),
            sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows");
  EXPECT_EQ(error_of([&] { bank::load_bank_statement(db(), v.id); }),
            sqlite() ? "Query returned no rows" : "query returned an unexpected number of rows");
}

TEST_P(BankReconciliation, FeesAndSigningRefusals) {
  journal("2025-03-02", "OUT-90", {{"610000", "a", 90, 0}, {"102000", "b", 0, 90}});
  auto v = import(draft({{"2025-03-05", "CB", "Carte", -100},
                         {"2025-03-06", "", "Sans référence", -3},
                         {"2025-03-07", "VIR", "Entrée", 30},
                         {"2025-02-28", "AG", "Agios", -1}},
                        0, -74, "2025-02-01", "2025-03-31"));
  const std::string out90 = v.ledgerCandidates.at(0).journalId;
  v = match(v, 0, out90, -90);
  v = fee(v, 0);
  EXPECT_EQ(v.lines[0].remainingAmount, 0);
  EXPECT_EQ(v.lines[0].matches.back().amount, -10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_manual_journal_lines WHERE debit = 10 AND account_code = '610000'"), 1);

  const auto journals = rows("gl_manual_journals");
  EXPECT_EQ(error_of([&] { fee(v, 0); }), kNoFee);
  EXPECT_EQ(error_of([&] { fee(v, 2); }), kNoFee);
  EXPECT_EQ(error_of([&] { fee(v, 1); }), "Référence, description et au moins deux lignes sont obligatoires");
  EXPECT_EQ(error_of([&] { bank::post_bank_fee(db(), v.id, "nope", "m1", "Mia", "x"); }), "Ligne bancaire inconnue");
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('period-1', 'Février', '2025-02-01', '2025-02-28', 'final', 'x', 'u1', 'Ana')");
  EXPECT_EQ(error_of([&] { fee(v, 3); }), "La période comptable est clôturée");
  EXPECT_EQ(rows("gl_manual_journals"), journals);
  EXPECT_EQ(rows("bank_statement_matches"), 2);

}

TEST_P(BankReconciliation, SigningNeedsEveryLineMatchedAndNoGap) {
  constexpr const char* kOpen = "Le relevé contient encore des lignes non rapprochées ou un écart comptable";
  const auto first = journal("2025-03-10", "C1", {{"610000", "a", 5, 0}, {"102000", "b", 0, 5}});
  const auto second = journal("2025-03-11", "C2", {{"610000", "a", 5, 0}, {"102000", "b", 0, 5}});
  // One cent left on a line.
  auto a = import(draft({{"2025-03-10", "CB", "Carte", -5}, {"2025-03-10", "CB", "Carte", -0.01}}, 0, -5.01,
                        "2025-03-10", "2025-03-10", "a"));
  a = match(a, 0, first.id, -5);
  EXPECT_EQ(a.lines[1].remainingAmount, -0.01);
  EXPECT_EQ(error_of([&] { sign(a.id); }), kOpen);
  // Every line matched, one cent between the books (-10) and the bank (-9.99).
  auto b = import(draft({{"2025-03-11", "CB", "Carte", -5}}, -4.99, -9.99, "2025-03-11", "2025-03-11", "b"));
  b = match(b, 0, second.id, -5);
  EXPECT_EQ(b.lines[0].remainingAmount, 0);
  EXPECT_EQ(b.difference, -0.01);
  EXPECT_EQ(error_of([&] { sign(b.id); }), kOpen);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_statements WHERE status = 'final'"), 0);
}

// A signed statement reads as it was signed: a payment outstanding at its
// end, matched later through the next statement, leaves its figures alone,
// in its own view and in the register; the next statement sees the match.
TEST_P(BankReconciliation, ASignedStatementKeepsItsFiguresWhenTheNextOneClearsWhatWasOutstanding) {
  const auto in = journal("2025-03-10", "IN", {{"102000", "a", 1000, 0}, {"610000", "b", 0, 1000}});
  const auto out = journal("2025-03-28", "OUT", {{"610000", "a", 500, 0}, {"102000", "b", 0, 500}});
  auto march = import(draft({{"2025-03-11", "VIR", "Virement", 1000}}, 0, 1000, "2025-03-01", "2025-03-31", "m"));
  march = match(march, 0, in.id, 1000);
  EXPECT_EQ(march.difference, 0);
  EXPECT_EQ(candidate(march, out.id).remainingAmount, -500);
  march = sign(march.id);
  const std::string signed_view = bank::write_bank_statement_view_json(march);

  auto next = import(draft({{"2025-04-03", "CHQ", "Chèque", -500}}, 1000, 500, "2025-03-25", "2025-04-28", "n"));
  next = bank::match_bank_line(db(), next.id, next.lines.at(0).id, out.id, -500, "m1", "Mia",
                               "2025-04-05T09:00:00.000Z");
  EXPECT_EQ(candidate(next, out.id).remainingAmount, 0);
  EXPECT_EQ(next.difference, 0);

  EXPECT_EQ(bank::write_bank_statement_view_json(bank::load_bank_statement(db(), march.id)), signed_view);
  for (const auto& v : bank::list_bank_statements(db()))
    if (v.id == march.id) EXPECT_EQ(bank::write_bank_statement_view_json(v), signed_view);
  // Nor can the entry be matched again through the signed month's range.
  EXPECT_EQ(candidate(bank::load_bank_statement(db(), next.id), out.id).remainingAmount, 0);
}

// The same two months, the next one matched before March is signed: the
// payment was still in transit on 31 March, so March's totals keep it
// outstanding and it can be signed, where the next statement's match made
// March show a gap of 500 that nothing could clear. It still cannot be
// matched again through March; and the next statement counts March's own
// match as cleared before its range.
TEST_P(BankReconciliation, AStatementLeavesOutTheMatchesOfStatementsEndingAfterIt) {
  auto [march, next, out] = next_month_matched_early();
  EXPECT_EQ(next.difference, 0);
  EXPECT_TRUE(next.readyToFinalize);

  march = bank::load_bank_statement(db(), march.id);
  EXPECT_EQ(march.unmatchedLedgerAmount, -500);
  EXPECT_EQ(march.difference, 0);
  EXPECT_TRUE(march.readyToFinalize);
  EXPECT_EQ(candidate(march, out.id).remainingAmount, 0);
  for (const auto& v : bank::list_bank_statements(db()))
    EXPECT_EQ(bank::write_bank_statement_view_json(v),
              bank::write_bank_statement_view_json(bank::load_bank_statement(db(), v.id)));
  march = sign(march.id);
  EXPECT_EQ(march.difference, 0);
  EXPECT_EQ(bank::write_bank_statement_view_json(bank::load_bank_statement(db(), march.id)),
            bank::write_bank_statement_view_json(march));
  EXPECT_EQ(bank::load_bank_statement(db(), next.id).difference, 0);
}

TEST_P(BankReconciliation, TheRegisterListsLatestPeriodFirst) {
  EXPECT_TRUE(bank::list_bank_statements(db()).empty());
  const auto a = import(draft({{"2025-03-05", "r", "d", 10}}, 0, 10, "2025-03-01", "2025-03-31", "a"));
  const auto b = import(draft({{"2025-02-05", "r", "d", 10}}, 0, 10, "2025-02-01", "2025-02-28", "b"));
  const auto c = bank::import_bank_statement(db(), draft({{"2025-03-06", "r", "d", 5}}, 0, 5, "2025-03-02",
                                                         "2025-03-31", "c"),
                                             "m1", "Mia", "2025-04-02T08:00:00.000Z");
  const auto list = bank::list_bank_statements(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, c.id);
  EXPECT_EQ(list[1].id, a.id);
  EXPECT_EQ(list[2].id, b.id);
  for (const auto& v : list)
    EXPECT_EQ(bank::write_bank_statement_view_json(v),
              bank::write_bank_statement_view_json(bank::load_bank_statement(db(), v.id)));
}

// Two tills matching the same line at the same moment: the second sees the
// first's match once it may go on, and is refused.
TEST_P(BankReconciliation, TwoTillsMatchingOneLineMatchItOnce) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  journal("2025-03-02", "OUT", {{"610000", "a", 100, 0}, {"102000", "b", 0, 100}});
  const auto v = import(draft({{"2025-03-05", "CB", "Carte", -100}}, 0, -100));
  const std::string journal_id = v.ledgerCandidates.at(0).journalId;
  const auto [ea, eb] = two_tills_match("SELECT 1 FROM bank_statements WHERE id = '" + v.id + "' FOR UPDATE", v, v,
                                        journal_id, "both tills queue behind the statement");
  EXPECT_EQ(ea == "<no error>" ? eb : ea, kTooMuch) << ea << " / " << eb;
  EXPECT_EQ(rows("bank_statement_matches"), 1);
}

// The same journal through two statements of one account whose ranges
// overlap: what remains of it counts both, so the second till is refused.
TEST_P(BankReconciliation, TwoTillsMatchingOneJournalThroughTwoStatementsMatchItOnce) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  journal("2025-03-20", "OUT", {{"610000", "a", 100, 0}, {"102000", "b", 0, 100}});
  const auto a = import(draft({{"2025-03-20", "CB", "Carte", -100}}, 0, -100, "2025-03-01", "2025-03-31", "a"));
  const auto b = import(draft({{"2025-03-20", "CB", "Carte", -100}}, 0, -100, "2025-03-15", "2025-04-15", "b"));
  const std::string journal_id = a.ledgerCandidates.at(0).journalId;
  // Held while both tills start, so that each has read the books before
  // either writes.
  const auto [ea, eb] = two_tills_match("SELECT 1 FROM bank_accounts WHERE id = 'bank-main' FOR UPDATE", a, b,
                                        journal_id, "both tills queue behind the account");
  EXPECT_EQ(ea == "<no error>" ? eb : ea, kTooMuch) << ea << " / " << eb;
  EXPECT_EQ(rows("bank_statement_matches"), 1);
  EXPECT_EQ(candidate(bank::load_bank_statement(db(), b.id), journal_id).remainingAmount, 0);
}

// An open statement whose match a signed one counts as cleared cannot be
// deleted: the signed statement's gap would open again with nothing left to
// clear it, and the entry could then be matched a second time.
TEST_P(BankReconciliation, AStatementASignedOneCountsOnCannotBeDeleted) {
  const auto in = journal("2025-03-10", "IN", {{"102000", "a", 1000, 0}, {"610000", "b", 0, 1000}});
  auto early = import(draft({{"2025-03-11", "VIR", "Virement", 1000}}, 0, 1000, "2025-03-01", "2025-03-20", "e"));
  early = match(early, 0, in.id, 1000);
  auto month = import(draft({{"2025-03-25", "DEP", "Dépôt", 50}}, 1000, 1050, "2025-03-01", "2025-03-31", "m"));
  const auto deposit = journal("2025-03-25", "DEP", {{"102000", "a", 50, 0}, {"610000", "b", 0, 50}});
  month = match(bank::load_bank_statement(db(), month.id), 0, deposit.id, 50);
  ASSERT_TRUE(month.readyToFinalize);
  month = sign(month.id);
  const std::string signed_view = bank::write_bank_statement_view_json(month);

  EXPECT_EQ(error_of([&] { bank::delete_bank_statement(db(), early.id); }),
            "Ce relevé compte dans un rapprochement signé et ne peut pas être supprimé");
  EXPECT_EQ(rows("bank_statement_matches"), 2);
  EXPECT_EQ(bank::write_bank_statement_view_json(bank::load_bank_statement(db(), month.id)), signed_view);
  // A statement nothing signed counts on still goes.
  auto loose = import(draft({{"2025-04-02", "CB", "Carte", -5}}, 1050, 1045, "2025-04-01", "2025-04-30", "l"));
  EXPECT_EQ(error_of([&] { bank::delete_bank_statement(db(), loose.id); }), "<no error>");
}

// The next month's statement, matched before March is signed on a payment
// March still counts as in transit, counts in none of March's figures: it
// can be taken away and imported again, and the payment matched through it
// again.
TEST_P(BankReconciliation, AStatementOnlyShownOnASignedOnesCandidatesCanBeDeleted) {
  auto [march, next, out] = next_month_matched_early();
  march = sign(march.id);
  ASSERT_EQ(march.status, "final");

  EXPECT_EQ(error_of([&] { bank::delete_bank_statement(db(), next.id); }), "<no error>");
  const auto after = bank::load_bank_statement(db(), march.id);
  EXPECT_EQ(after.difference, march.difference);
  EXPECT_EQ(after.unmatchedLedgerAmount, march.unmatchedLedgerAmount);
  EXPECT_TRUE(after.readyToFinalize);
  auto again = import(draft({{"2025-04-03", "CHQ", "Chèque", -500}}, 1000, 500, "2025-03-25", "2025-04-28", "n2"));
  again = match(again, 0, out.id, -500);
  EXPECT_EQ(again.difference, 0);
}

// A statement removed on one till while another signs the statement that
// counts its match as cleared: either the removal is refused or the signing,
// never a signed statement whose gap nothing can clear any more. The removal
// is held after its check, at its lines, while the signing runs.
TEST_P(BankReconciliation, SigningBesideTheRemovalOfWhatItCountsOn) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  const auto in = journal("2025-03-10", "IN", {{"102000", "a", 1000, 0}, {"610000", "b", 0, 1000}});
  auto early = import(draft({{"2025-03-11", "VIR", "Virement", 1000}}, 0, 1000, "2025-03-01", "2025-03-20", "e"));
  early = match(early, 0, in.id, 1000);
  auto month = import(draft({{"2025-03-25", "DEP", "Dépôt", 50}}, 1000, 1050, "2025-03-01", "2025-03-31", "m"));
  const auto deposit = journal("2025-03-25", "DEP", {{"102000", "a", 50, 0}, {"610000", "b", 0, 50}});
  month = match(bank::load_bank_statement(db(), month.id), 0, deposit.id, 50);
  ASSERT_TRUE(month.readyToFinalize);

  db::DbState other(db().config(), db::PgConnection::connect(pg_url()));
  auto holder = db::PgConnection::connect(pg_url());
  holder->begin(db::TxMode::Deferred);
  holder->execute("SELECT id FROM bank_statement_lines WHERE statement_id = '" + early.id + "' FOR UPDATE");
  std::string removal = "-", signing = "-";
  std::atomic<bool> signed_{false};
  std::thread remover([&] { removal = error_of([&] { bank::delete_bank_statement(other, early.id); }); });
  ASSERT_EQ(wait_for_lock_waiters(pg_url(), 1), "");
  std::thread signer([&] {
    signing = error_of([&] { sign(month.id); });
    signed_ = true;
  });
  // The signing either ends or waits for the removal.
  auto watcher = db::PgConnection::connect(pg_url());
  const auto waiting = [&] {
    return watcher->one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                        "wait_event_type='Lock'",
                        {}, [](const db::Row& r) { return r.i64(0); });
  };
  while (!signed_ && waiting() < 2) std::this_thread::yield();
  holder->rollback();
  remover.join();
  signer.join();

  const auto after = bank::load_bank_statement(db(), month.id);
  if (after.status == "final") {
    EXPECT_EQ(after.difference, 0) << removal << " / " << signing;
    EXPECT_TRUE(after.readyToFinalize);
  } else {
    EXPECT_EQ(signing, "Le relevé contient encore des lignes non rapprochées ou un écart comptable") << removal;
  }
}

KR_BOTH_DIALECTS(BankReconciliation);

}  // namespace
}  // namespace kr::test
