// The staff commands through the dispatcher: who may call which, what a
// caller who is not a manager sees, and the self clock by passkey.
#include <gtest/gtest.h>

#include "db/util/clock.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

class StaffCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    boss_ = login("6829");
    sql("UPDATE users SET permissions='{\"canManageAttendance\":true}' WHERE role='cashier'");
    clerk_ = login("9473");
  }
  static nlohmann::json file(const std::string& name) {
    return {{"name", name},       {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
            {"baseRate", 30000},  {"phone", "0555"},                 {"address", "Rue 1"},
            {"expectedArrival", "08:30"}};
  }
  nlohmann::json save(const nlohmann::json& employee) {
    auto r = call("employee_save", {{"employee", employee}, {"authToken", boss_}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.json();
  }
  std::string error(const std::string& name, const nlohmann::json& args) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << r.body;
    return r.body;
  }
  std::string tables() {
    std::string out;
    for (const char* t : {"users", "employees", "attendance_entries", "attendance_corrections", "employee_absences",
                          "staff_remarks", "domain_events"})
      out += std::to_string(count(std::string("SELECT COUNT(*) FROM ") + t)) + ",";
    db_->run([&](db::Connection& c) {
      c.each("SELECT id,CAST(active AS TEXT),updated_at FROM users ORDER BY id", {},
             [&](const db::Row& r) { out += r.text(0) + r.text(1) + r.text(2); });
    });
    return out;
  }
  std::string boss_, clerk_;
};

TEST_F(StaffCommands, GuardsAndWhatACashierSees) {
  const auto saved = save(file("Ana"));
  const std::string id = saved["id"];
  const std::string before = tables();
  const std::string manager_only = "La gestion du personnel est réservée au responsable";
  struct Case {
    std::string name;
    nlohmann::json args;
    std::string refusal;
  } cases[] = {
      {"employee_save", {{"employee", file("Bob")}, {"authToken", clerk_}}, manager_only},
      {"employment_end_set", {{"employeeId", id}, {"lastDay", "2024-02-01"}, {"authToken", clerk_}}, manager_only},
      {"staff_remark_add", {{"employeeId", id}, {"day", "2024-01-02"}, {"body", "abc"}, {"authToken", clerk_}}, manager_only},
      {"staff_remark_delete", {{"id", "remark-1"}, {"authToken", clerk_}}, manager_only},
      {"staff_create_linked",
       {{"user", {{"name", "X"}, {"role", "cashier"}, {"passkey", "1357"}}}, {"employee", file("X")}, {"authToken", clerk_}},
       manager_only},
      // The team list's money column: a cashier who manages attendance reads
      // the list, never the month's pay.
      {"pay_month_open", {{"month", "2024-01"}, {"prepare", false}, {"authToken", clerk_}}, manager_only},
      {"employee_save", {{"employee", file("Bob")}, {"authToken", "forged"}}, "Session expirée ou invalide"},
      {"team_overview", {{"authToken", "forged"}}, "Session expirée ou invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.name, c.args), c.refusal) << c.name;
  EXPECT_NE(error("employee_save", {{"employee", file("Bob")}}).find("authToken"), std::string::npos);
  EXPECT_EQ(tables(), before);

  // The cashier with the attendance right sees no money or contact details.
  auto list = call("employees_list", {{"authToken", clerk_}}).json();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["phone"], "");
  EXPECT_EQ(list[0]["address"], "");
  EXPECT_EQ(list[0]["baseRate"], 0.0);
  list = call("employees_list", {{"authToken", boss_}}).json();
  EXPECT_EQ(list[0]["phone"], "0555");
  EXPECT_EQ(list[0]["baseRate"], 30000.0);

  // Without the right: refused.
  sql("UPDATE users SET permissions=NULL WHERE role='cashier'");
  for (const char* name : {"employees_list", "team_overview", "attendance_list", "employee_absences_list"})
    EXPECT_EQ(error(name, {{"authToken", clerk_}}), "La gestion des pointages n'est pas autorisée") << name;
  EXPECT_EQ(error("attendance_clock_in", {{"employeeId", id}, {"note", ""}, {"authToken", clerk_}}),
            "La gestion des pointages n'est pas autorisée");
}

// A new file saved again after a lost reply is the first one, edited or
// not, not a twin file whose line the month's pay would pay a second time.
TEST_F(StaffCommands, ANewFileSavedAgainUnderItsRequestIsOneFile) {
  const auto send = [&](const nlohmann::json& employee, const std::string& request) {
    auto r = call("employee_save", {{"employee", employee}, {"authToken", boss_}, {"requestId", request}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.json();
  };
  const auto first = send(file("Ana"), "file-opening-1");
  auto edited = file("Ana");
  edited["phone"] = "0666";
  const auto again = send(edited, "file-opening-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees"), 1);
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["employeeNumber"], first["employeeNumber"]);
  EXPECT_EQ(again["createdAt"], first["createdAt"]);
  EXPECT_EQ(again["phone"], "0666");
  // Another opening is another person; a stored file keeps its own id.
  const auto other = send(file("Ana"), "file-opening-2");
  EXPECT_NE(other["id"], first["id"]);
  auto stored = again;
  stored["jobTitle"] = "Caisse";
  EXPECT_EQ(send(stored, "file-opening-3")["id"], first["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees"), 2);
  EXPECT_NE(error("employee_save", {{"employee", file("Bob")}, {"authToken", boss_}, {"requestId", std::string(200, 'r')}}),
            "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees"), 2);
}

// A remark sent again after a lost reply is the one remark on that day, not
// a second copy in the person's month; other words under its request are
// refused.
TEST_F(StaffCommands, ARemarkSentAgainUnderItsRequestIsOneRemark) {
  const std::string id = save(file("Ana"))["id"];
  const auto send = [&](const std::string& body, const std::string& request) {
    return call("staff_remark_add",
                {{"employeeId", id}, {"day", "2024-01-02"}, {"body", body}, {"authToken", boss_}, {"requestId", request}});
  };
  const auto first = send("Très bon accueil", "remark-typed-1");
  ASSERT_TRUE(first.ok) << first.body;
  const auto again = send("Très bon accueil", "remark-typed-1");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json(), first.json());
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_remarks"), 1);
  EXPECT_EQ(error("staff_remark_add", {{"employeeId", id}, {"day", "2024-01-02"}, {"body", "Autre chose"},
                                       {"authToken", boss_}, {"requestId", "remark-typed-1"}}),
            "Cet identifiant de remarque est déjà utilisé");
  ASSERT_TRUE(send("Très bon accueil", "remark-typed-2").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_remarks"), 2);
  // The remark is stored under its request behind a prefix: a request too
  // long for the stored id to be deleted later is refused, nothing written.
  EXPECT_NE(send("Très bon accueil", std::string(120, 'r')).ok, true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_remarks"), 2);
  const auto longest = send("Très bon accueil", std::string(117, 'r'));
  ASSERT_TRUE(longest.ok) << longest.body;
  const auto gone = call("staff_remark_delete", {{"id", longest.json()["id"]}, {"authToken", boss_}});
  EXPECT_TRUE(gone.ok) << gone.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_remarks"), 2);
}

TEST_F(StaffCommands, ACashiersAbsenceStoresTheDefaultAndAnswersNoAmount) {
  const std::string id = save(file("Mona"))["id"];
  const nlohmann::json absence = {{"id", ""}, {"employeeId", id}, {"absenceDate", "2024-02-10"}, {"kind", "absence"},
                                  {"paid", false}, {"deduction", 500}, {"note", ""}, {"status", "approved"}};
  auto r = call("employee_absence_save", {{"absence", absence}, {"authToken", clerk_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["deduction"], 0.0);
  EXPECT_EQ(call("employee_absences_list", {{"authToken", boss_}}).json()[0]["deduction"], 1034.48);
  EXPECT_EQ(call("employee_absences_list", {{"authToken", clerk_}}).json()[0]["deduction"], 0.0);
  // Saved again by the cashier with 0: the stored amount stays.
  auto again = r.json();
  again["deduction"] = 0;
  ASSERT_TRUE(call("employee_absence_save", {{"absence", again}, {"authToken", clerk_}}).ok);
  EXPECT_EQ(call("employee_absences_list", {{"authToken", boss_}}).json()[0]["deduction"], 1034.48);
  // Nor does the cashier make the day paid leave, which keeps nothing off
  // the pay, on this absence or on a new one.
  again["paid"] = true;
  ASSERT_TRUE(call("employee_absence_save", {{"absence", again}, {"authToken", clerk_}}).ok);
  EXPECT_EQ(call("employee_absences_list", {{"authToken", boss_}}).json()[0]["deduction"], 1034.48);
  EXPECT_EQ(call("employee_absences_list", {{"authToken", boss_}}).json()[0]["paid"], false);
  auto paid = absence;
  paid["absenceDate"] = "2024-02-12";
  paid["paid"] = true;
  EXPECT_EQ(call("employee_absence_save", {{"absence", paid}, {"authToken", clerk_}}).json()["paid"], false);
  // A manager's amount is stored as typed.
  auto other = absence;
  other["absenceDate"] = "2024-02-11";
  auto typed = call("employee_absence_save", {{"absence", other}, {"authToken", boss_}}).json();
  EXPECT_EQ(typed["deduction"], 500.0);
  // The cashier cannot move that amount to another person: Mona would lose
  // her absence and the other be charged an amount worked out from her pay.
  const std::string sami = save(file("Sami"))["id"];
  typed["employeeId"] = sami;
  EXPECT_EQ(error("employee_absence_save", {{"absence", typed}, {"authToken", clerk_}}),
            "Seul le responsable peut reporter une absence sur un autre employé");
  EXPECT_EQ(count("SELECT COUNT(*) FROM employee_absences WHERE employee_id='" + id +
                  "' AND absence_date='2024-02-11' AND deduction=500"),
            1);
  // The manager may.
  EXPECT_EQ(call("employee_absence_save", {{"absence", typed}, {"authToken", boss_}}).json()["employeeId"], sami);
}

TEST_F(StaffCommands, LinkedAccountReplyHoldsNoSecret) {
  auto r = call("staff_create_linked", {{"user", {{"name", "Rim"}, {"role", "cashier"}, {"passkey", "2468"}}},
                                        {"employee", file("Rim")},
                                        {"authToken", boss_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body.find("passkey"), std::string::npos);
  EXPECT_EQ(r.body.find("Lookup"), std::string::npos);
  const auto j = r.json();
  EXPECT_EQ(j["employee"]["linkedUserId"], j["user"]["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action='account-employee-created' AND entity_id='" +
                  j["employee"]["id"].get<std::string>() + "'"),
            1);
  EXPECT_EQ(error("staff_create_linked", {{"user", {{"name", "Rim2"}, {"role", "cashier"}, {"passkey", "2468"}}},
                                          {"employee", file("Rim2")},
                                          {"authToken", boss_}}),
            "Passkey already used by Rim");
  // So is the code of an account whose digest another PC's secret made.
  sql("UPDATE users SET passkey_lookup='digest-of-another-pc', lookup_key='another-pc' WHERE name='Rim'");
  EXPECT_EQ(error("staff_create_linked", {{"user", {{"name", "Rim3"}, {"role", "cashier"}, {"passkey", "2468"}}},
                                          {"employee", file("Rim3")},
                                          {"authToken", boss_}}),
            "Passkey already used by Rim");
}

// A person and her access made together, sent again after a lost reply, are
// answered as made: not refused for the code her own new account holds, and
// the form's file is that person's, so that no twin file is made after it.
TEST_F(StaffCommands, APersonAndHerAccessSentAgainUnderTheirRequestAreMadeOnce) {
  const nlohmann::json user = {{"name", "Rim"}, {"role", "cashier"}, {"passkey", "2468"}};
  const auto send = [&](const nlohmann::json& u) {
    return call("staff_create_linked",
                {{"user", u}, {"employee", file("Rim")}, {"authToken", boss_}, {"requestId", "file-opening-9"}});
  };
  const auto first = send(user);
  ASSERT_TRUE(first.ok) << first.body;
  const auto again = send(user);
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json()["user"]["id"], first.json()["user"]["id"]);
  EXPECT_EQ(again.json()["employee"]["id"], first.json()["employee"]["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE name='Rim'"), 1);
  // Another person under that request is refused.
  EXPECT_EQ(error("staff_create_linked", {{"user", {{"name", "Sam"}, {"role", "cashier"}, {"passkey", "8642"}}},
                                          {"employee", file("Sam")},
                                          {"authToken", boss_},
                                          {"requestId", "file-opening-9"}}),
            "Cette fiche a déjà un compte lié");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE name='Sam'"), 0);
  // The same opening's file saved without the access is that file.
  auto r = call("employee_save", {{"employee", file("Rim")}, {"authToken", boss_}, {"requestId", "file-opening-9"}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["id"], first.json()["employee"]["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees"), 1);
}

TEST_F(StaffCommands, SelfClockByPasskey) {
  auto r = call("staff_create_linked", {{"user", {{"name", "Lou"}, {"role", "cashier"}, {"passkey", "1357"}}},
                                        {"employee", file("Lou")},
                                        {"authToken", boss_}});
  ASSERT_TRUE(r.ok) << r.body;
  const std::string id = r.json()["employee"]["id"];
  EXPECT_TRUE(call("attendance_self_clock_available").json().get<bool>());
  EXPECT_EQ(call("attendance_self_clock", {{"passkey", "1357"}}).json()["state"], "out");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "IN"}}), "Action inconnue");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "out"}}), "Aucune arrivée à fermer");
  auto in = call("attendance_self_clock", {{"passkey", "1357"}, {"action", "in"}});
  ASSERT_TRUE(in.ok) << in.body;
  EXPECT_EQ(in.json()["state"], "in");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "in"}}), "Votre arrivée est déjà notée");
  const auto board = call("team_overview", {{"authToken", boss_}}).json();
  EXPECT_EQ(board["members"][0]["today"]["state"], "present");
  EXPECT_EQ(call("attendance_self_clock", {{"passkey", "1357"}, {"action", "out"}}).json()["state"], "out");
  // An entry open since yesterday blocks the self clock until a manager closes it.
  sql("UPDATE attendance_entries SET clock_out=NULL, clock_in='2000-01-01T08:00:00.000Z'");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "in"}}),
            "Un départ d'un autre jour n'a pas été noté : voyez le gérant");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}}),
            "Un départ d'un autre jour n'a pas été noté : voyez le gérant");
  ASSERT_TRUE(call("attendance_clock_out", {{"employeeId", id}, {"authToken", boss_}}).ok);
  EXPECT_EQ(call("attendance_self_clock", {{"passkey", "1357"}, {"action", "in"}}).json()["state"], "in");

  // The person behind the code: a sheet linked to the account, whose
  // arrivals are followed.
  const auto entries = count("SELECT COUNT(*) FROM attendance_entries");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "6829"}, {"action", "in"}}),
            "Ce code n'est lié à aucune fiche employé");
  sql("UPDATE employees SET track_arrivals = 0 WHERE id = '" + id + "'");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "out"}}),
            "Vos arrivées ne sont pas suivies : il n'y a rien à pointer");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_entries"), entries);
  sql("UPDATE employees SET track_arrivals = 1 WHERE id = '" + id + "'");
  // A manager's code as the seed list gave it, never replaced, signs in only
  // to choose another while it is the shop's one manager: it clocks nobody
  // in. Beside the shop's manager it opens nothing, as a wrong code.
  sql("UPDATE users SET passkey_seeded = 1, role = 'manager' WHERE name = 'Lou'");
  sql("UPDATE users SET active = 0 WHERE id = 'manager-1'");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "out"}}),
            "Choisissez d'abord un nouveau code d'accès");
  sql("UPDATE users SET active = 1 WHERE id = 'manager-1'");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "1357"}, {"action", "out"}}), "Invalid passkey");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_entries"), entries);
  sql("UPDATE users SET passkey_seeded = 0, role = 'cashier' WHERE name = 'Lou'");

  // Wrong passkeys count as the window's sign-in failures (one went above).
  for (int i = 0; i < 3; ++i) EXPECT_EQ(error("attendance_self_clock", {{"passkey", "0000"}}), "Invalid passkey");
  EXPECT_EQ(error("attendance_self_clock", {{"passkey", "0000"}}), "sign-in:paused:30");
  // The window's sign-in waits out the same pause.
  EXPECT_TRUE(error("auth_login", {{"passkey", "1357"}}).starts_with("sign-in:paused:"));
}

TEST_F(StaffCommands, EndOfContractClosesTheCashiersAccess) {
  auto r = call("staff_create_linked", {{"user", {{"name", "Kim"}, {"role", "cashier"}, {"passkey", "8642"}}},
                                        {"employee", file("Kim")},
                                        {"authToken", boss_}});
  const std::string id = r.json()["employee"]["id"];
  const std::string yesterday = [] {
    const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(24));
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf);
  }();
  ASSERT_TRUE(call("employment_end_set", {{"employeeId", id}, {"lastDay", yesterday}, {"authToken", boss_}}).ok);
  EXPECT_EQ(error("auth_login", {{"passkey", "8642"}}), "Invalid passkey");
  const auto board = call("team_overview", {{"authToken", boss_}}).json();
  EXPECT_EQ(board["members"][0]["status"], "left");
  EXPECT_EQ(error("employment_end_set", {{"employeeId", id}, {"lastDay", "2023-12-31"}, {"authToken", boss_}}),
            "Le dernier jour précède l'embauche");
}

}  // namespace
}  // namespace kr::test
