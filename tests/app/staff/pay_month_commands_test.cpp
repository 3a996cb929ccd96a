// The monthly pay commands through the dispatcher: managers only, the
// arguments as the screen sends them, and the replies' keys.
#include <gtest/gtest.h>

#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

// Runs the monthly pay, advance and payment-list commands as a manager and as a clerk, and
// compares replies, refusal texts and row counts. SetUp saves one employee through the real
// command, and her id feeds the later calls. Opening a month with "prepare" creates the pay period
// whose id the line facts are then asked with, so that order matters. The refusal and repeat tests
// take a snapshot of the row counts and expect the same one afterwards.
class PayMonthCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    boss_ = login("6829");
    clerk_ = login("9473");
    // Employed since 2024 on a monthly 3000, so January 2025 is a full, ended month in which the
    // whole amount is due.
    const nlohmann::json mona = {{"name", "Mona"}, {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
                                 {"baseRate", 3000}};
    auto r = call("employee_save", {{"employee", mona}, {"authToken", boss_}});
    ASSERT_TRUE(r.ok) << r.body;
    mona_ = r.json()["id"];
  }
  // The row counts of the tables that pay commands write to, joined as text such as "1,1,0,0,4,".
  // Two equal strings mean that no row was added or removed in between.
  std::string tables() {
    std::string out;
    for (const char* t : {"payroll_periods", "payroll_entries", "staff_payments", "expenses", "domain_events"})
      out += std::to_string(count(std::string("SELECT COUNT(*) FROM ") + t)) + ",";
    return out;
  }
  // Takes an ordered_json because a plain nlohmann::json sorts its keys, and the order sent to the
  // screen would be lost before it could be compared.
  static std::vector<std::string> keys(const nlohmann::ordered_json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
  }
  std::string boss_, clerk_, mona_;
};

TEST_F(PayMonthCommands, OpenAMonthAndReadALinesFacts) {
  const auto view = nlohmann::ordered_json::parse(
      call("pay_month_open", {{"month", "2025-01"}, {"prepare", true}, {"authToken", boss_}}).body);
  EXPECT_EQ(keys(view), (std::vector<std::string>{"month", "startDate", "endDate", "lines", "totalDue", "totalPaid",
                                                  "toDecide", "canPrepare", "earlierUnpaid"}));
  ASSERT_EQ(view["lines"].size(), 1u);
  const auto& line = view["lines"][0];
  // An exact count, so a key added to or dropped from the line has to be changed here too.
  EXPECT_EQ(line.size(), 31u);
  EXPECT_EQ(line["state"], "due");
  // No advance or payment exists yet, so the full monthly rate remains to be paid and both payment
  // fields are null.
  EXPECT_EQ(line["toPay"], 3000.0);
  EXPECT_TRUE(line["paymentId"].is_null());
  EXPECT_TRUE(line["paidAmount"].is_null());
  // The period was created by the call above; its id is read from the line because it cannot be
  // known beforehand.
  const std::string period = line["periodId"];
  const auto facts = nlohmann::ordered_json::parse(
      call("pay_line_facts", {{"periodId", period}, {"employeeId", mona_}, {"authToken", boss_}}).body);
  EXPECT_EQ(keys(facts), (std::vector<std::string>{"daysPresent", "hours", "openDays", "absences", "advances",
                                                   "advancesOutstanding", "usualAmount", "lastAmount",
                                                   "lastPeriodEnd"}));
  // No attendance was entered for her, so all 31 days of January count as open. With no earlier
  // payment there is no last amount either.
  EXPECT_EQ(facts["openDays"], 31);
  EXPECT_TRUE(facts["lastAmount"].is_null());
}

// "prepare" may be left out or sent as null: an ended month is then read as
// it stands, with no draft made for it.
TEST_F(PayMonthCommands, AnEndedMonthOpenedWithoutPrepareIsOnlyRead) {
  // Both forms, the key absent and the key null, must act like false. The period count after the
  // loop covers the two calls together.
  for (const nlohmann::json& args : {nlohmann::json{{"month", "2025-01"}, {"authToken", boss_}},
                                     nlohmann::json{{"month", "2025-01"}, {"prepare", nullptr}, {"authToken", boss_}}}) {
    const auto r = call("pay_month_open", args);
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_TRUE(r.json()["lines"].empty()) << args.dump();
    EXPECT_EQ(r.json()["canPrepare"], true);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods"), 0);
  // The contrast: the same month with prepare set to true creates exactly one period, so the zero
  // above came from the missing flag and not from the month.
  ok("pay_month_open", {{"month", "2025-01"}, {"prepare", true}, {"authToken", boss_}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods"), 1);
}

TEST_F(PayMonthCommands, RefusalsWriteNothing) {
  // Taken after SetUp, which has already written rows of its own, so the test compares with this
  // state and not with zero.
  const std::string before = tables();
  const std::string manager_only = "La gestion du personnel est réservée au responsable";
  EXPECT_EQ(err("pay_month_open", {{"month", "2025-01"}, {"prepare", true}, {"authToken", clerk_}}), manager_only);
  // No period "p" exists, so the role refusal also shows that the caller is checked before the
  // period is looked up.
  EXPECT_EQ(err("pay_line_facts", {{"periodId", "p"}, {"employeeId", mona_}, {"authToken", clerk_}}),
            manager_only);
  // "2025-13" has the right shape but no such month exists; it gets the same answer as the word
  // "mars". The year 9999 below is a valid month and is refused for lying in the future.
  EXPECT_EQ(err("pay_month_open", {{"month", "2025-13"}, {"prepare", false}, {"authToken", boss_}}),
            "Le mois doit utiliser AAAA-MM-JJ");
  EXPECT_EQ(err("pay_month_open", {{"month", "mars"}, {"prepare", false}, {"authToken", boss_}}),
            "Le mois doit utiliser AAAA-MM-JJ");
  EXPECT_EQ(err("pay_month_open", {{"month", "9999-01"}, {"prepare", false}, {"authToken", boss_}}),
            "Ce mois n'a pas encore commencé");
  EXPECT_EQ(err("staff_advance_give", {{"employeeId", mona_}, {"amount", 10}, {"source", "safe-main"},
                                         {"note", ""}, {"authToken", clerk_}}),
            manager_only);
  EXPECT_EQ(err("staff_payments_list", {{"from", "2025-01-01"}, {"to", "2025-01-31"}, {"authToken", clerk_}}),
            manager_only);
  EXPECT_EQ(err("staff_payments_list", {{"from", "03/2025"}, {"to", "2025-01-31"}, {"authToken", boss_}}),
            "Le début doit utiliser AAAA-MM-JJ");
  // 0.004 is above zero but less than half a cent, and it is refused as not positive: an amount
  // that would round to 0.00 is no advance.
  EXPECT_EQ(err("staff_advance_give", {{"employeeId", mona_}, {"amount", 0.004}, {"source", "safe-main"},
                                         {"note", ""}, {"authToken", boss_}}),
            "Le montant de l'avance doit être positif");
  EXPECT_EQ(tables(), before);
}

// An advance sent again after its reply was lost is given once; the same
// request id with another amount is refused, and nothing more is written.
TEST_F(PayMonthCommands, AnAdvanceSentTwiceIsGivenOnce) {
  // An advance is paid out of a cash location, so the safe first receives 10000 from a register
  // made for this purpose, far more than the advances of 50 and 60 need.
  sql("INSERT INTO cash_locations (id, kind, name) VALUES ('reg-fund', 'register', 'Fonds')");
  sql("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) "
      "VALUES ('fund-1', 'reg-fund', 'safe-main', 10000, 'm', 'M', '2025-01-01T00:00:00.000Z')");
  nlohmann::json advance = {{"employeeId", mona_}, {"amount", 50}, {"source", "safe-main"},
                            {"note", "loyer"},     {"authToken", boss_}, {"requestId", "req-advance-1"}};
  const auto first = ok("staff_advance_give", advance);
  const std::string after_first = tables();
  // The repeat must give the same reply as the first call, not an error, so a screen that lost the
  // answer can simply send again.
  EXPECT_EQ(ok("staff_advance_give", advance), first);
  EXPECT_EQ(tables(), after_first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_payments WHERE kind = 'advance'"), 1);

  // Same id with 60 instead of 50: the id is tied to the request's content, so this is a refusal
  // and not a replay of the first reply.
  advance["amount"] = 60;
  EXPECT_EQ(err("staff_advance_give", advance), "Identifiant de requête déjà utilisé");
  // 200 characters are too long for an id, and this is refused as invalid instead of being stored
  // or cut.
  advance["requestId"] = std::string(200, 'x');
  EXPECT_EQ(err("staff_advance_give", advance), "Identifiant de requête invalide");
  EXPECT_EQ(tables(), after_first);
  // Without an id, each call is an advance of its own.
  advance.erase("requestId");
  // The count goes from 1 to 2, so sending the request id is what protects a caller from paying
  // twice.
  ok("staff_advance_give", advance);
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_payments WHERE kind = 'advance'"), 2);
}

}  // namespace
}  // namespace kr::test
