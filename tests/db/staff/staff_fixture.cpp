/*
 * Turns RFC 3339 text into clock times and builds the staff rows and readable dumps that the staff
 * tests compare. SetUp fixes the clock before a test writes, employee() saves through the real
 * staff command, and snapshot() goes through text(), so a test can take one dump before a refused
 * command and one after it and expect them equal.
 */
#include "tests/db/staff/staff_fixture.h"

#include "db/staff/staff_time.h"

namespace kr::test {

SystemTime at(const std::string& text) {
  const auto t = staff::read_rfc3339(text);
  if (!t) throw std::runtime_error("bad time " + text);
  return SystemTime{} + std::chrono::seconds(t->seconds) + std::chrono::nanoseconds(t->nanos);
}

void StaffTest::SetUp() {
  AuthTest::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // checked again here.
  if (IsSkipped() || HasFatalFailure()) return;
  clock_.emplace(at("2024-02-20T12:00:00Z"));
}

staff::Employee StaffTest::employee(const std::string& name, const std::function<void(staff::Employee&)>& edit) {
  staff::Employee e;
  e.name = name;
  e.employmentStart = "2024-01-01";
  e.payBasis = "monthly";
  e.baseRate = 30000;
  e.expectedArrival = "08:30";
  // The edit runs after the defaults, so it can override each of them; an empty function is
  // skipped because calling it would throw.
  if (edit) edit(e);
  return staff::employee_save_tx(db(), e, boss.id);
}

std::int64_t StaffTest::late(const std::string& entry_id) {
  return db().run([&](db::Connection& c) {
    return c.one(c.render("SELECT late_minutes FROM attendance_entries WHERE id={p1}"), {entry_id},
                 [](const db::Row& r) { return r.i64(0); });
  });
}

std::string StaffTest::text(const std::string& sql) {
  std::string out;
  db().run([&](db::Connection& c) {
    c.query(sql, {}, [&](const db::Row& r) {
      // A null prints as <null>, which keeps it apart from an empty text.
      for (int i = 0; i < r.size(); ++i) out += (r.is_null(i) ? std::string("<null>") : r.text(i)) + "|";
      out += "\n";
      return true;
    });
  });
  return out;
}

std::string StaffTest::snapshot() {
  std::string out;
  const char* tables[][2] = {
      {"users", "id,name,role,CAST(active AS TEXT),COALESCE(deactivated_at,''),updated_at"},
      {"employees", "id,employee_number,name,COALESCE(employment_end,''),updated_at,COALESCE(linked_user_id,''),CAST(active AS TEXT),CAST(base_rate AS TEXT)"},
      {"attendance_entries", "id,clock_in,COALESCE(clock_out,''),note,CAST(late_minutes AS TEXT)"},
      {"attendance_corrections", "id,new_clock_in"},
      {"employee_absences", "id,absence_date,kind,note,CAST(deduction AS TEXT)"},
      {"staff_remarks", "id,body"},
      {"domain_events", "action,COALESCE(entity_id,'')"},
  };
  // Sorting by the first two columns keeps two dumps of unchanged rows identical.
  for (const auto& [table, cols] : tables)
    out += std::string(table) + ":\n" + text(std::string("SELECT ") + cols + " FROM " + table + " ORDER BY 1,2");
  // Payroll rows are never written by the staff commands; their count shows it.
  out += text("SELECT CAST(COUNT(*) AS TEXT) FROM payroll_entries");
  return out;
}

}  // namespace kr::test
