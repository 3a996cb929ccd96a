// The payroll period commands through the dispatcher: managers only, the
// arguments as the screen sends them, and a period's whole life in replies.
#include <gtest/gtest.h>

#include "db/util/clock.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

// Sends the payroll commands by name through the fixture's dispatcher and checks both the replies
// and the rows they leave. SetUp signs in a manager and a clerk, puts money in the safe and saves
// one monthly employee; the tests reuse her id and the two tokens. The first test takes one period
// from draft to paid, so its calls must stay in order: each works on the status the one before
// left. The second sends a clerk's token, a forged token and malformed arguments, then compares
// row counts to show that nothing was added.
class PayrollCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    boss_ = login("6829");
    clerk_ = login("9473");
    const nlohmann::json mona = {{"name", "Mona"}, {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
                                 {"baseRate", 3000}};
    auto r = call("employee_save", {{"employee", mona}, {"authToken", boss_}});
    ASSERT_TRUE(r.ok) << r.body;
    mona_ = r.json()["id"];
    // The period is later paid from safe-main. The transfer puts 5000 there, more than the 3150
    // that the pay takes, and names this register as its source, so the register goes in first.
    sql("INSERT INTO cash_locations(id,kind,name) VALUES('reg-fund','register','Fonds')");
    sql("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,occurred_at) VALUES"
        "('fund-1','reg-fund','safe-main',5000,'m','M','2025-01-01T00:00:00.000Z')");
  }
  // Gives the row counts as one string such as "1,1,0,4,", so that two moments compare in a single
  // check. It sees rows added or removed, not values changed inside a row.
  std::string tables() {
    std::string out;
    for (const char* t : {"payroll_periods", "payroll_entries", "expenses", "domain_events"})
      out += std::to_string(count(std::string("SELECT COUNT(*) FROM ") + t)) + ",";
    return out;
  }
  std::string boss_, clerk_, mona_;
};

TEST_F(PayrollCommands, AManagersPeriodFromDraftToPaid) {
  // Approved, unpaid and dated inside March, so the draft takes its 100 off. It has to be there
  // before the period is created, because the reply to the creation already shows the deduction.
  sql("INSERT INTO employee_absences(id,employee_id,employee_name,absence_date,kind,paid,deduction,note,status) "
      "VALUES('absence-1','" + mona_ + "','Mona','2025-03-10','absence',0,100,'','approved')");
  EXPECT_TRUE(ok("payroll_periods_list", {{"authToken", boss_}}).empty());
  auto p = ok("payroll_period_create", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}, {"authToken", boss_}});
  const std::string id = p["id"];
  EXPECT_EQ(p["periodNumber"], "PAY-2025-0001");
  EXPECT_TRUE(p["approvedAt"].is_null());
  EXPECT_TRUE(p["paymentLocationId"].is_null());
  // 3000 of monthly base less the 100 of the absence.
  EXPECT_EQ(p["totalNet"], 2900.0);
  auto entry = p["entries"][0];
  EXPECT_EQ(entry["netPay"], 2900.0);
  EXPECT_EQ(entry["note"], "Absences approuvées");
  EXPECT_TRUE(entry["expenseId"].is_null());
  // Every key, in order, nulls written.
  const auto listed = nlohmann::ordered_json::parse(call("payroll_periods_list", {{"authToken", boss_}}).body);
  // The list was parsed as ordered_json, which keeps the keys as the reply wrote them; plain
  // nlohmann::json sorts them by name and would hide a change of order.
  std::string keys;
  for (auto it = listed[0].begin(); it != listed[0].end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys, "id,periodNumber,startDate,endDate,status,approvedAt,approvedByName,paidAt,paidByName,"
                  "paymentLocationId,totalNet,createdAt,entries,");
  keys.clear();
  for (auto it = listed[0]["entries"][0].begin(); it != listed[0]["entries"][0].end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys, "employeeId,employeeNumber,employeeName,jobTitle,payBasis,units,baseRate,basePay,allowances,"
                  "deductions,netPay,note,expenseId,");
  // Edit through the array form of the line, then recalculate.
  nlohmann::json arr = nlohmann::json::array();
  // An array has no keys, so the values must follow the field order checked above. expenseId, the
  // last field, is left out and the line is still accepted.
  for (const char* k : {"employeeId", "employeeNumber", "employeeName", "jobTitle", "payBasis", "units", "baseRate",
                        "basePay", "allowances", "deductions", "netPay", "note"})
    arr.push_back(entry[k]);
  // Index 8 is allowances and 11 is note. netPay at index 10 still says 2900, so the 3150 below
  // shows that it is worked out again: 3000 + 250 - 100.
  arr[8] = 250;
  arr[11] = "prime";
  EXPECT_TRUE(ok("payroll_entry_update", {{"periodId", id}, {"entry", arr}, {"authToken", boss_}}).is_null());
  p = ok("payroll_draft_recalculate", {{"id", id}, {"authToken", boss_}});
  EXPECT_EQ(p["entries"][0]["netPay"], 3150.0);
  EXPECT_EQ(p["entries"][0]["note"], "prime");
  EXPECT_TRUE(ok("payroll_period_approve", {{"id", id}, {"authToken", boss_}}).is_null());
  EXPECT_TRUE(ok("payroll_period_reopen", {{"id", id}, {"authToken", boss_}}).is_null());
  // Reopening took the approval back, so the period is approved a second time before it can be
  // paid.
  ok("payroll_period_approve", {{"id", id}, {"authToken", boss_}});
  EXPECT_TRUE(ok("payroll_period_pay", {{"id", id}, {"locationId", "safe-main"}, {"authToken", boss_}}).is_null());
  auto list = ok("payroll_periods_list", {{"authToken", boss_}});
  EXPECT_EQ(list[0]["status"], "paid");
  EXPECT_EQ(list[0]["paidByName"], list[0]["approvedByName"]);
  // The expense id is built from the period and the employee, so one employee's pay in one period
  // has one predictable id.
  EXPECT_EQ(list[0]["entries"][0]["expenseId"], "expense-payroll-" + id + "-" + mona_);
  EXPECT_EQ(err("payroll_period_reopen", {{"id", id}, {"authToken", boss_}}),
            "Seule une paie approuvée et non payée peut être rouverte");
  // Create, entry update, recalculate, approve, reopen, approve and pay make seven. The lists and
  // the refused reopen add none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain='staff' AND action LIKE 'payroll-%'"), 7);
  // A paid period's expense is not reversed from the expenses screen.
  sql("UPDATE users SET permissions='{\"canReverseExpense\":true}' WHERE role='cashier'");
  EXPECT_NE(err("expense_reverse", {{"expenseId", "expense-payroll-" + id + "-" + mona_}, {"reason", "erreur"},
                                      {"authToken", boss_}}),
            "");
}

// A manager creates the period first, so the clerk's calls name a draft that exists and are
// refused for the role, not for an unknown id.
TEST_F(PayrollCommands, ManagersOnlyAndArgumentsFirst) {
  auto p = ok("payroll_period_create", {{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}, {"authToken", boss_}});
  const std::string id = p["id"];
  const std::string before = tables();
  const std::string manager_only = "La gestion du personnel est réservée au responsable";
  struct Case {
    std::string name;
    nlohmann::json args;
  } cases[] = {
      {"payroll_periods_list", {{"authToken", clerk_}}},
      {"payroll_period_create", {{"startDate", "2025-04-01"}, {"endDate", "2025-04-30"}, {"authToken", clerk_}}},
      {"payroll_draft_recalculate", {{"id", id}, {"authToken", clerk_}}},
      {"payroll_entry_update", {{"periodId", id}, {"entry", p["entries"][0]}, {"authToken", clerk_}}},
      {"payroll_draft_delete", {{"id", id}, {"authToken", clerk_}}},
      {"payroll_period_approve", {{"id", id}, {"authToken", clerk_}}},
      {"payroll_period_reopen", {{"id", id}, {"authToken", clerk_}}},
      {"payroll_period_pay", {{"id", id}, {"locationId", "safe-main"}, {"authToken", clerk_}}},
  };
  // Reopening or paying a draft would be refused for its status too. The clerk still gets the role
  // message, so the role is checked before the status.
  for (const auto& c : cases) EXPECT_EQ(err(c.name, c.args), manager_only) << c.name;
  EXPECT_EQ(err("payroll_period_approve", {{"id", id}, {"authToken", "forged"}}), "Session expirée ou invalide");
  // Argument errors name the key and come before the session check.
  auto entry = p["entries"][0];
  // Both the entry and the token are wrong in this call; the reply names the missing field, which
  // shows the order of the two checks.
  entry.erase("note");
  const auto missing = err("payroll_entry_update", {{"periodId", id}, {"entry", entry}, {"authToken", "forged"}});
  EXPECT_NE(missing.find("entry"), std::string::npos) << missing;
  EXPECT_NE(missing.find("missing field `note`"), std::string::npos) << missing;
  // Eleven values stop after netPay, so note is missing. The message counts 13 because it includes
  // expenseId, although twelve values pass in the test above.
  nlohmann::json eleven = nlohmann::json::array({"a", "b", "c", "d", "e", 1, 1, 1, 0, 0, 1});
  const auto short_array = err("payroll_entry_update", {{"periodId", id}, {"entry", eleven}, {"authToken", boss_}});
  EXPECT_NE(short_array.find("invalid length 11, expected struct PayrollEntry with 13 elements"), std::string::npos)
      << short_array;
  EXPECT_NE(err("payroll_period_pay", {{"id", id}, {"authToken", boss_}}).find("locationId"), std::string::npos);
  EXPECT_NE(err("payroll_period_create", {{"startDate", 20250301}, {"endDate", "2025-03-31"}, {"authToken", boss_}})
                .find("startDate"),
            std::string::npos);
  EXPECT_EQ(tables(), before);
}

}  // namespace
}  // namespace kr::test
