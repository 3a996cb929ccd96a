// The ledger's commands through the dispatcher: the access gate, the
// manager-only posting with the session's user as actor, and the report's
// refusals and form.
#include <gtest/gtest.h>

#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"
#include "db/util/clock.h"
#include "tests/app/support/command_fixture.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Sends the ledger, statement and management-pack commands by name with JSON arguments and checks
// the replies, refusals by their exact text. Each test starts with one manager and one cashier
// session, so a case picks its rights by the token it passes. Balanced and unbalanced drafts come
// from one helper, and a posted one is then looked for in the report and in the journal page.
// States that the posting command refuses are written straight into the tables by SQL.
class LedgerCommands : public CommandTest {
 protected:
  // The base set-up runs first because the logins go through what it prepares.
  void SetUp() override {
    CommandTest::SetUp();
    manager_ = login("6829");
    cashier_ = login("9473");
  }
  // The two lines are written in different forms on purpose: an object with named fields, then an
  // array read by position as account, label, debit, credit. A successful post therefore shows
  // that both are accepted. The amounts are opposed, so journal(100, 99) is out of balance by 1.
  json journal(double debit, double credit) {
    return {{"postingDate", "2025-03-10"},
            {"reference", "OD-1"},
            {"description", "Apport"},
            {"lines", json::array({{{"accountCode", "102000"}, {"label", "Banque"}, {"debit", debit}, {"credit", 0}},
                                   json::array({"890000", "Capital", 0, credit})})}};
  }
  std::string manager_, cashier_;
};

TEST_F(LedgerCommands, GateRoleAndRefusals) {
  const json range = {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}};
  // The arguments are taken by value, so one range can be sent again under another token without
  // the earlier one staying in it.
  auto with = [](json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  };
  EXPECT_EQ(call("gl_report_get", with(range, cashier_)).body, std::string("Accès au registre TVA refusé"));
  EXPECT_EQ(call("gl_accounts_list", {{"authToken", cashier_}}).body, std::string("Accès au registre TVA refusé"));
  EXPECT_FALSE(call("gl_report_get", with(range, "nope")).ok);
  // February 2024 has 29 days, so the 30th is refused even in a leap year. The end date is valid,
  // which is why the message names the start.
  EXPECT_EQ(call("gl_report_get", with({{"startDate", "2024-02-30"}, {"endDate", "2024-03-01"}}, manager_)).body,
            std::string("Date comptable de début invalide"));

  // A cashier allowed to read the books still may not post.
  sql("UPDATE users SET permissions = '{\"canViewReports\":true}' WHERE role = 'cashier'");
  // The token is the one from before the UPDATE: permissions are looked up at the call, not fixed
  // at the login.
  EXPECT_TRUE(call("gl_report_get", with(range, cashier_)).ok);
  // The draft balances at 10 against 10, so only the role can be the cause of this refusal.
  EXPECT_EQ(call("gl_manual_journal_post", {{"draft", journal(10, 10)}, {"authToken", cashier_}}).body,
            std::string("Seul un responsable peut valider une écriture manuelle"));
  EXPECT_EQ(call("gl_manual_journal_post", {{"draft", journal(100, 99)}, {"authToken", manager_}}).body,
            std::string("L’écriture doit être équilibrée et positive"));
  // A draft may also come as an array by position, but its length must match the four fields; here
  // the lines are left out, and it fails while the arguments are read.
  EXPECT_EQ(call("gl_manual_journal_post",
                 {{"draft", json::array({"2025-03-10", "OD-1", "Apport"})}, {"authToken", manager_}})
                .body,
            "invalid args `draft` for command `gl_manual_journal_post`: invalid length 3, expected struct "
            "GlManualJournalDraft with 4 elements");
  // None of the refused posts may leave a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_manual_journals"), 0);
}

TEST_F(LedgerCommands, PostedJournalAppearsInTheReport) {
  const auto posted = call("gl_manual_journal_post", {{"draft", journal(250, 250)}, {"authToken", manager_}});
  ASSERT_TRUE(posted.ok) << posted.body;
  const json j = posted.json();
  EXPECT_EQ(j["sourceKind"], "manual");
  // The draft carries no actor, so the name has to come from the session.
  EXPECT_FALSE(j["actorName"].get<std::string>().empty());
  // Searching backwards from position 0 is a test of the beginning only: the key order and the
  // id's prefix are fixed, the rest of the id is free.
  EXPECT_EQ(posted.body.rfind(R"({"id":"gl-manual-)", 0), 0u);

  const auto report = call("gl_report_get", {{"startDate", "0001-01-01"}, {"endDate", "2025-03-31"},
                                             {"authToken", manager_}});
  ASSERT_TRUE(report.ok) << report.body;
  // Compared as text, because parsed JSON would treat 250 and 250.0 as equal and lose the order of
  // the keys.
  EXPECT_EQ(report.body.rfind(R"({"startDate":"0001-01-01","endDate":"2025-03-31","totalDebit":250.0,)", 0), 0u)
      << report.body;
  const json r = report.json();
  EXPECT_EQ(r["balanced"], true);
  EXPECT_EQ(r["journals"].size(), 1u);
  EXPECT_EQ(r["trialBalance"][0],
            json({{"accountCode", "102000"}, {"accountName", "Banque / carte"}, {"accountType", "asset"},
                  {"debit", 250}, {"credit", 0}, {"balance", 250}}));
  // The main period is the posting day alone and the comparative one is the whole of March, so the
  // journal falls in both.
  const json both = {{"startDate", "2025-03-10"}, {"endDate", "2025-03-10"}, {"comparativeStartDate", "2025-03-01"},
                     {"comparativeEndDate", "2025-03-31"}, {"authToken", manager_}};
  const auto statements = call("financial_statements_get", both);
  ASSERT_TRUE(statements.ok) << statements.body;
  EXPECT_EQ(statements.json()["balanceSheet"]["balanced"], true);
  EXPECT_EQ(statements.json()["cashFlow"]["activities"][0]["key"], "financing");
  // Only the comparative range is reversed, ending on 1 February after a start on 1 March, so it
  // is checked as the main one is.
  json late = both;
  late["comparativeEndDate"] = "2025-02-01";
  EXPECT_EQ(call("financial_statements_get", late).body, "La fin de période comptable précède son début");
  json cashier = both;
  cashier["authToken"] = cashier_;
  EXPECT_EQ(call("financial_statements_get", cashier).body, "Accès au registre TVA refusé");
  const auto chart = call("gl_accounts_list", {{"authToken", manager_}});
  ASSERT_TRUE(chart.ok);
  EXPECT_EQ(chart.json().size(), 13u);
  EXPECT_EQ(chart.json()[0]["code"], "101000");
}

TEST_F(LedgerCommands, PagesAfterTheFirstAreReadAsTheReportIs) {
  auto with = [](json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  };
  // The cursors differ in form: two parts split by a space for journals, five split by bars for
  // VAT lines. The journal one stands before the 10 March posting made below, which therefore
  // belongs to the page after it.
  const json ledger = {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}, {"cursor", "2025-03-01 a"}};
  const json vat = {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}, {"cursor", "1|2025-03-01|sale|19.0|a"}};
  EXPECT_EQ(call("gl_journals_page", with(ledger, cashier_)).body, std::string("Accès au registre TVA refusé"));
  EXPECT_EQ(call("vat_period_lines_page", with(vat, cashier_)).body, std::string("Accès au registre TVA refusé"));
  for (const char* name : {"gl_journals_page", "vat_period_lines_page"}) {
    // The name is a plain character pointer; without the string_view the comparison would be of
    // addresses, not of text.
    json args = with(std::string_view(name) == "gl_journals_page" ? ledger : vat, manager_);
    args["limit"] = 0;
    EXPECT_EQ(call(name, args).body, std::string("Taille de page invalide")) << name;
    args["cursor"] = "nulle part";
    // The zero limit is removed so that its own refusal cannot hide the cursor's; a call without a
    // limit is valid.
    args.erase("limit");
    EXPECT_EQ(call(name, args).body, std::string("Curseur de page invalide")) << name;
  }
  // A limit far past a page's is taken as a page's: the last page, whole and
  // without a cursor.
  const auto posted = call("gl_manual_journal_post", {{"draft", journal(250, 250)}, {"authToken", manager_}});
  ASSERT_TRUE(posted.ok) << posted.body;
  json args = with(ledger, manager_);
  // This number does not fit in 32 bits, so it has to be read as a wider integer before it is cut
  // down.
  args["limit"] = 1'000'000'000'000;
  // The page must repeat the posting's reply byte for byte, so a change to the form of one has to
  // be made to the other.
  EXPECT_EQ(call("gl_journals_page", args).body, R"({"journals":[)" + posted.body + "]}");
}

TEST_F(LedgerCommands, AJournalOutOfBalanceFailsEveryReport) {
  // Written past the checks, as a damaged or foreign database might hold it.
  sql("INSERT INTO gl_manual_journals (id, posting_date, reference, description, created_at, created_by, "
      "created_by_name) VALUES ('gl-manual-x', '2025-03-02', 'OD-7', 'Erreur', 'x', 'u1', 'Ana')");
  // One cent apart, 10.01 against 10, so a check that tolerated a whole cent would let it through.
  sql("INSERT INTO gl_manual_journal_lines (journal_id, line_no, account_code, label, debit, credit) VALUES "
      "('gl-manual-x', 1, '610000', 'a', 10.01, 0), ('gl-manual-x', 2, '102000', 'b', 0, 10)");
  const std::string refused = "Écriture déséquilibrée: OD-7";
  EXPECT_EQ(call("gl_report_get", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}, {"authToken", manager_}})
                .body,
            refused);
  // The journal lies in the main period only; February, the comparative one, is empty.
  EXPECT_EQ(call("financial_statements_get", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"},
                                              {"comparativeStartDate", "2025-02-01"},
                                              {"comparativeEndDate", "2025-02-28"}, {"authToken", manager_}})
                .body,
            refused);
  EXPECT_EQ(call("management_pack_get", {{"horizonDate", "9999-12-31"}, {"authToken", manager_}}).body, refused);
}

TEST_F(LedgerCommands, ManagementPackHorizon) {
  const std::string today = now_timestamp_text().substr(0, 10);
  // Going through day numbers carries the step back over month and year ends: from 2025-03-01 it
  // gives 2025-02-28.
  const std::string yesterday =
      date_text(*civil_from_days(days_from_civil(parse_date_with_format(today, "%Y-%m-%d")) - 1));
  // Today is an acceptable horizon, so the cashier is refused for the role and not for the date.
  EXPECT_EQ(call("management_pack_get", {{"horizonDate", today}, {"authToken", cashier_}}).body,
            "Accès au pack de gestion refusé");
  EXPECT_EQ(call("management_pack_get", {{"horizonDate", "2025-02-30"}, {"authToken", manager_}}).body,
            "Horizon invalide");
  const auto refused = call("management_pack_get", {{"horizonDate", yesterday}, {"authToken", manager_}});
  // Just after midnight the clock may have moved on between the two reads.
  if (now_timestamp_text().substr(0, 10) == today) {
    EXPECT_EQ(refused.body, "L’horizon ne peut pas précéder aujourd’hui");
  }
  const auto pack = call("management_pack_get", {{"horizonDate", "9999-12-31"}, {"authToken", manager_}});
  ASSERT_TRUE(pack.ok) << pack.body;
  EXPECT_EQ(pack.json()["customerAging"]["reconciled"], true);
  EXPECT_EQ(pack.body.rfind(R"({"generatedAt":")", 0), 0u);
}

// Half an hour after midnight two hours east of UTC, the pack is still of
// the UTC day before.
TEST_F(LedgerCommands, ThePackIsOfTheUtcDay) {
  // In this notation the sign is reversed: minus 2 means two hours ahead of UTC.
  PinnedZone zone("EET-2");
  // Midnight of 2 March less 90 minutes is 22:30 UTC on 1 March, which is 00:30 on 2 March in the
  // pinned zone.
  ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 2} - std::chrono::minutes{90});
  // Without this difference between the local and the UTC date the test would prove nothing.
  ASSERT_EQ(local_date_today(), "2025-03-02");
  // The login is made anew under the pinned clock, since manager_ dates from before it. A horizon
  // of 1 March would be refused as past if the pack took the local day for today.
  const auto pack = call("management_pack_get", {{"horizonDate", "2025-03-01"}, {"authToken", login("6829")}});
  ASSERT_TRUE(pack.ok) << pack.body;
  EXPECT_EQ(pack.json()["asOfDate"], "2025-03-01");
}

}  // namespace
}  // namespace kr::test
