// Employee files: the JSON form, the checks of every save and the stored
// record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/json/record.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::Employee;

// Checks how an employee file is read from JSON, validated, saved and listed, on both dialects
// except for the plain JSON test. The database tests send a hand-filled Employee or one from the
// fixture's employee() helper through a save, then read the result back with employees_select or a
// count. Refusals are proved by comparing snapshot() before and after, so a row that a case relies
// on has to be saved before the snapshot is taken. The fixture's clock stands at 2024-02-20 12:00
// UTC, which decides the timestamps and whether a last day is already past.
class Employees : public StaffTest {};

// Needs no database, so it is a plain TEST and runs once rather than once per dialect.
TEST(EmployeeRecord, ReadsObjectAndArrayForms) {
  // The unknown key x is ignored, and the absent flags take their defaults: active, arrivals
  // tracked, pay not decided by hand.
  auto e = staff::read_employee_value(
      nlohmann::json::parse(R"({"name":"Ana","employmentStart":"2024-01-01","payBasis":"daily","baseRate":1500,"x":1})"));
  EXPECT_EQ(e.baseRate, 1500.0);
  EXPECT_TRUE(e.active);
  EXPECT_TRUE(e.trackArrivals);
  EXPECT_FALSE(e.payDecided);
  // Compared as text, which pins the key order, null for the empty optionals, and the rate written
  // as 1500.0 although it was read as 1500.
  EXPECT_EQ(json::to_json_text(e),
            R"({"id":"","employeeNumber":"","name":"Ana","phone":"","address":"","jobTitle":"","employmentStart":"2024-01-01","employmentEnd":null,"payBasis":"daily","baseRate":1500.0,"linkedUserId":null,"active":true,"photoData":null,"payDecided":false,"trackArrivals":true,"expectedArrival":null,"createdAt":"","updatedAt":""})");
  // A rate given as text and an explicit null for active are refused, though leaving active out is
  // accepted above. The arrays fail on their length: nine values stop just short of the rate,
  // nineteen are one more than the eighteen fields.
  for (const char* bad : {R"({"name":"A","employmentStart":"x","payBasis":"daily","baseRate":"1"})",
                          R"({"name":"A","employmentStart":"x","payBasis":"daily","baseRate":1,"active":null})",
                          R"(["","","A","","","","2024-01-01","","daily"])",
                          R"(["","","A","","","","2024-01-01",null,"daily",1,null,true,null,false,true,null,"","",1])"})
    EXPECT_THROW(staff::read_employee_value(nlohmann::json::parse(bad)), Error) << bad;
  // Ten values reach as far as baseRate; the eight fields after it may be left out.
  auto a = staff::read_employee_value(nlohmann::json::parse(R"(["","","A","","","","2024-01-01",null,"daily",1])"));
  EXPECT_EQ(a.name, "A");
}

TEST_P(Employees, SaveNormalisesOrRefusesAndRefusalsWriteNothing) {
  employee("Témoin");
  const std::string before = snapshot();
  // The first case spoils three fields at once and expects the name's message, which shows the
  // name is checked before the date and the pay basis. The long photo text is 11 + 2,999,990 =
  // 3,000,001 characters.
  struct Case {
    std::function<void(Employee&)> edit;
    // Empty when only the failure matters: SQLite and PostgreSQL word a unique-key error
    // differently.
    std::string refusal;
  } refused[] = {
      {[](Employee& e) { e.name = "  "; e.employmentStart = "bad"; e.payBasis = "x"; }, "Le nom de l'employé est obligatoire"},
      {[](Employee& e) { e.employmentStart = "2024-02-30"; }, "La date d'embauche doit utiliser AAAA-MM-JJ"},
      {[](Employee& e) { e.employmentEnd = "2023-12-31"; }, "La date de fin précède l'embauche"},
      {[](Employee& e) { e.employmentEnd = "31/12/2024"; }, "La date de fin doit utiliser AAAA-MM-JJ"},
      {[](Employee& e) { e.payBasis = "Monthly"; }, "Base de paie invalide"},
      {[](Employee& e) { e.expectedArrival = "24:00"; }, "L'heure d'arrivée doit utiliser HH:MM"},
      {[](Employee& e) { e.expectedArrival = "8h05"; }, "L'heure d'arrivée doit utiliser HH:MM"},
      {[](Employee& e) { e.baseRate = -0.01; }, "Le taux doit être positif"},
      {[](Employee& e) { e.baseRate = std::numeric_limits<double>::infinity(); }, "Le taux doit être positif"},
      {[](Employee& e) { e.baseRate = 2e9; }, "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {[](Employee& e) { e.photoData = "data:image"; }, "La photo doit être une image de moins de 2 Mo"},
      {[](Employee& e) { e.photoData = "data:text/plain,xx"; }, "La photo doit être une image de moins de 2 Mo"},
      {[](Employee& e) { e.photoData = "data:image/" + std::string(3'000'000 - 10, 'A'); }, "La photo doit être une image de moins de 2 Mo"},
      {[](Employee& e) { e.name = std::string(501, 'a'); }, "Texte trop long : 500 caractères au plus"},
      {[](Employee& e) { e.id = "bad\nid"; }, "Identifiant invalide : 128 octets au plus, sans caractère de contrôle"},
      {[](Employee& e) { e.linkedUserId = "user-nobody"; }, "Le compte utilisateur lié est introuvable"},
      {[](Employee& e) { e.employeeNumber = "EMP-DUP"; }, ""},  // the database's unique-key text
  };
  // Holds the number that the last case reuses. It must be saved before with_dup is taken, or the
  // comparison in the loop would count it as a write.
  employee("Premier", [](Employee& e) { e.employeeNumber = "EMP-DUP"; });
  const std::string with_dup = snapshot();
  for (const auto& c : refused) {
    // A fresh valid file for each case, so that one edit cannot carry over into the next.
    Employee e;
    e.name = "Nouveau";
    e.employmentStart = "2024-01-01";
    e.payBasis = "monthly";
    e.baseRate = 1;
    c.edit(e);
    const std::string error = error_of([&] { staff::employee_save_tx(db(), e, boss.id); });
    if (c.refusal.empty()) EXPECT_NE(error, "<no error>");
    else EXPECT_EQ(error, c.refusal);
    EXPECT_EQ(snapshot(), with_dup) << c.refusal;
  }
  (void)before;
}

// A last day typed in the file is held to what the end of employment asks:
// none before a clocking already recorded, and a day already past takes
// the employee and their cashier account out of the shop at once.
TEST_P(Employees, ALastDaySetFromTheFileEndsTheEmploymentAsTheEndDoes) {
  db().run([](db::Connection& c) {
    // Written directly so the account has a known id, to link now and to look up at the end.
    c.execute("INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, created_at, updated_at) VALUES "
              "('u-sam', 'Sam', 'cashier', 'h', 'l', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')");
  });
  auto sam = employee("Sam", [](Employee& e) { e.linkedUserId = "u-sam"; });
  staff::attendance_past_write(db(), sam.id, "2024-02-12T08:00:00Z", "2024-02-12T12:00:00Z", "oubli", "", boss);
  const std::string before = snapshot();
  // Two days before the clocking of the 12th, hence the refusal.
  sam.employmentEnd = "2024-02-10";
  EXPECT_EQ(error_of([&] { staff::employee_save_tx(db(), sam, boss.id); }),
            "Des pointages existent après ce jour : corrigez-les d'abord");
  EXPECT_EQ(snapshot(), before);
  // Later than the clocking and earlier than the clock's 20 February, so it is accepted and
  // already past. The test does not touch the active flag: the save itself clears it.
  sam.employmentEnd = "2024-02-15";
  staff::employee_save_tx(db(), sam, boss.id);
  // SQLite keeps the flag as a number and PostgreSQL as a boolean, so the literal follows the
  // dialect.
  EXPECT_EQ(count("SELECT COUNT(*) FROM employees WHERE name = 'Sam' AND active = " + std::string(sqlite() ? "0" : "false")),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'u-sam' AND deactivated_at IS NOT NULL"), 1);
}

TEST_P(Employees, NewFileGetsItsIdsAndAReSaveChangesOnlyUpdatedAt) {
  Employee in;
  in.name = "  Samia  ";
  in.jobTitle = " Vendeuse ";
  in.employmentStart = "2024-1-1";  // stored as written: dates are compared as texts
  in.employmentEnd = "   ";
  in.payBasis = "daily";
  in.baseRate = 0;
  in.trackArrivals = false;
  in.expectedArrival = "8:5";
  in.linkedUserId = "";
  in.createdAt = "1999-01-01T00:00:00.000Z";  // not the caller's to choose
  const Employee saved = staff::employee_save_tx(db(), in, boss.id);
  EXPECT_TRUE(saved.id.starts_with("employee-"));
  // The number is made from the last five characters of the generated id.
  EXPECT_EQ(saved.employeeNumber, "EMP-" + saved.id.substr(saved.id.size() - 5));
  EXPECT_EQ(saved.name, "Samia");
  EXPECT_EQ(saved.jobTitle, "Vendeuse");
  EXPECT_EQ(saved.expectedArrival, "08:05");
  // 2024-1-1 comes back zero-padded. Compared as text, the unpadded form would sort after
  // 2024-01-31.
  EXPECT_EQ(saved.employmentStart, "2024-01-01");
  EXPECT_TRUE(saved.trackArrivals);  // daily pay always tracks arrivals
  // An empty account id and a blank last day both become "no value" rather than empty text.
  EXPECT_FALSE(saved.linkedUserId);
  EXPECT_FALSE(saved.employmentEnd);
  EXPECT_EQ(saved.createdAt, "2024-02-20T12:00:00.000Z");
  EXPECT_EQ(json::to_json_text(staff::employees_select(db()).at(0)), json::to_json_text(saved));

  // Moves the clock on five minutes for the rest of the test, so the second save's updatedAt
  // differs from the first.
  ScopedClock later(at("2024-02-20T12:05:00Z"));
  Employee again = saved;
  again.createdAt = "2000-01-01T00:00:00.000Z";
  const Employee resaved = staff::employee_save_tx(db(), again, boss.id);
  Employee expected = saved;
  expected.updatedAt = "2024-02-20T12:05:00.000Z";
  EXPECT_EQ(json::to_json_text(resaved), json::to_json_text(expected));
  EXPECT_EQ(json::to_json_text(staff::employees_select(db()).at(0)), json::to_json_text(expected));
  // One event per save, including the second, which altered nothing but updatedAt.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action='employee-saved'"), 2);

  // A monthly file may leave arrivals untracked.
  auto monthly = employee("Mona", [](Employee& e) { e.trackArrivals = false; });
  EXPECT_FALSE(monthly.trackArrivals);
}

TEST_P(Employees, AnAccountBelongsToOneFile) {
  const auto u = create_user("Ana", "cashier", "1111");
  auto first = employee("Ana", [&](Employee& e) { e.linkedUserId = u.id; });
  first.name = "Ana B";
  EXPECT_EQ(staff::employee_save_tx(db(), first, boss.id).linkedUserId, u.id);  // itself: fine
  EXPECT_EQ(error_of([&] { employee("Autre", [&](Employee& e) { e.linkedUserId = u.id; }); }),
            "Ce compte est déjà lié à une autre fiche employé");
  auto list = staff::employees_select(db());
  // The refused second file left no row behind.
  ASSERT_EQ(list.size(), 1u);
  // Active files first, then by name.
  employee("Zoé");
  employee("Bea", [](Employee& e) { e.active = false; });
  list = staff::employees_select(db());
  ASSERT_EQ(list.size(), 3u);
  // By name alone Bea would come second; being inactive puts her last.
  EXPECT_EQ(list[0].name, "Ana B");
  EXPECT_EQ(list[1].name, "Zoé");
  EXPECT_EQ(list[2].name, "Bea");
}

// Runs the TEST_P cases of this fixture on each dialect.
KR_BOTH_DIALECTS(Employees);

}  // namespace
}  // namespace kr::test
