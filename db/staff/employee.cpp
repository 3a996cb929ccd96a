#include "db/staff/employee.h"

#include <cmath>

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/staff/attendance.h"
#include "db/staff/employment_end.h"
#include "db/staff/ended_staff.h"
#include "db/staff/staff_time.h"
#include "db/util/clock.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

constexpr std::string_view kColumns =
    "id,employee_number,name,phone,address,job_title,employment_start,employment_end,pay_basis,base_rate,"
    "linked_user_id,active,photo_data,created_at,updated_at,pay_decided,track_arrivals,expected_arrival";

Employee read_row(const db::Row& r) {
  Employee e;
  e.id = r.text(0);
  e.employeeNumber = r.text(1);
  e.name = r.text(2);
  e.phone = r.text(3);
  e.address = r.text(4);
  e.jobTitle = r.text(5);
  e.employmentStart = r.text(6);
  e.employmentEnd = r.opt_text(7);
  e.payBasis = r.text(8);
  e.baseRate = r.real(9);
  e.linkedUserId = r.opt_text(10);
  e.active = flag(r, 11);
  e.photoData = r.opt_text(12);
  e.createdAt = r.text(13);
  e.updatedAt = r.text(14);
  e.payDecided = flag(r, 15);
  e.trackArrivals = flag(r, 16);
  e.expectedArrival = r.opt_text(17);
  return e;
}

std::string last_chars(const std::string& s, std::size_t n) {
  // Walk back over whole UTF-8 characters.
  std::size_t pos = s.size();
  std::size_t seen = 0;
  while (pos > 0 && seen < n) {
    --pos;
    if ((static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) ++seen;
  }
  return s.substr(pos);
}

void require_text(std::string_view text) {
  // Free texts (phone, address) are bounded like names.
  require_name(text);
}

}  // namespace

Employee read_employee_value(const nlohmann::json& value) { return json::read_value_as<Employee>(value); }

void employee_validate(Employee& e, const std::string& now) {
  e.name = trimmed(e.name);
  e.employeeNumber = trimmed(e.employeeNumber);
  e.jobTitle = trimmed(e.jobTitle);
  if (e.name.empty()) fail("Le nom de l'employé est obligatoire");
  e.employmentStart = written_date(e.employmentStart, "La date d'embauche");
  if (e.employmentEnd && !trimmed(*e.employmentEnd).empty()) {
    e.employmentEnd = written_date(*e.employmentEnd, "La date de fin");
    if (*e.employmentEnd < e.employmentStart) fail("La date de fin précède l'embauche");
  } else if (e.employmentEnd) {
    // A blank last day means none.
    e.employmentEnd.reset();
  }
  if (e.payBasis != "monthly" && e.payBasis != "daily" && e.payBasis != "hourly") fail("Base de paie invalide");
  if (e.payBasis != "monthly") e.trackArrivals = true;
  if (e.expectedArrival) {
    const std::string t = trimmed(*e.expectedArrival);
    if (t.empty()) {
      e.expectedArrival.reset();
    } else {
      auto hm = read_hour_minute(t);
      if (!hm) fail("L'heure d'arrivée doit utiliser HH:MM");
      e.expectedArrival = *hm;
    }
  }
  if (!std::isfinite(e.baseRate) || e.baseRate < 0) fail("Le taux doit être positif");
  if (e.baseRate == 0) e.baseRate = 0;  // no negative zero
  require_amount(e.baseRate);
  if (e.photoData && !e.photoData->empty() &&
      (e.photoData->size() < 11 || e.photoData->size() > 3'000'000 || !e.photoData->starts_with("data:image/")))
    fail("La photo doit être une image de moins de 2 Mo");
  if (!e.id.empty()) require_id(e.id);
  require_id(e.employeeNumber);
  require_name(e.name);
  require_name(e.jobTitle);
  require_text(e.phone);
  require_text(e.address);
  if (e.linkedUserId && e.linkedUserId->empty()) e.linkedUserId.reset();
  if (e.linkedUserId) require_id(*e.linkedUserId);
  if (e.id.empty()) e.id = "employee-" + now_unix_text() + "-" + unique_id_suffix();
  if (e.employeeNumber.empty()) e.employeeNumber = "EMP-" + last_chars(e.id, 5);
  // The creation time is the core's: a new file gets now, a stored one keeps
  // its own (employee_upsert writes it back).
  e.createdAt = now;
  e.updatedAt = now;
}

void employee_upsert(db::Connection& c, Employee& e) {
  if (c.is_postgres())
    (void)c.exists("SELECT id FROM employees WHERE id=$1 FOR UPDATE", {e.id});
  if (e.linkedUserId) {
    const bool user = c.exists(c.pick("SELECT id FROM users WHERE id=?1", "SELECT id FROM users WHERE id=$1 FOR UPDATE"),
                               {*e.linkedUserId});
    if (!user) fail("Le compte utilisateur lié est introuvable");
    if (c.exists(c.render("SELECT 1 FROM employees WHERE linked_user_id={p1} AND id<>{p2}"), {*e.linkedUserId, e.id}))
      fail("Ce compte est déjà lié à une autre fiche employé");
  }
  // A last day set from the file is a last day as the end of employment
  // sets it: none before clockings already recorded, and an employee past
  // it (with their cashier account) leaves the shop now, not at the next
  // sign-in.
  struct StoredEnd {
    std::optional<std::string> end, link;
  };
  const auto stored = c.optional(c.render("SELECT employment_end,linked_user_id FROM employees WHERE id={p1}"),
                                 {e.id}, [](const db::Row& r) { return StoredEnd{r.opt_text(0), r.opt_text(1)}; });
  const std::optional<std::optional<std::string>> stored_end =
      stored ? std::optional<std::optional<std::string>>(stored->end) : std::nullopt;
  const bool end_changed = e.employmentEnd && (!stored_end || *stored_end != e.employmentEnd);
  // An account given now to someone whose last day has passed: no lookup
  // would ever close it once the file is inactive.
  const std::string today = local_date_today();
  const bool link_after_end = e.linkedUserId && (!stored || stored->link != e.linkedUserId) && e.employmentEnd &&
                              *e.employmentEnd < today;
  if (end_changed) require_nothing_after_last_day(c, e.id, *e.employmentEnd);
  // The pay starts at the hire date: an absence that takes something off it
  // may not fall before a later one. Checked when the date moves later only,
  // so the file of someone with such an absence already can still be saved.
  const auto stored_start = c.optional(c.render("SELECT employment_start FROM employees WHERE id={p1}"), {e.id},
                                       [](const db::Row& r) { return r.opt_text(0).value_or(""); });
  if (!e.employmentStart.empty() && (!stored_start || e.employmentStart > *stored_start) &&
      c.exists(c.render("SELECT 1 FROM employee_absences WHERE employee_id={p1} AND absence_date<{p2} AND "
                        "deduction>0 AND paid={p3}"),
               {e.id, e.employmentStart, false}))
    fail("Des absences existent avant ce jour : corrigez-les d'abord");
  // Days joining or leaving the contract may not lie in a pay already
  // approved or paid, which would not follow them.
  require_contract_days_not_frozen(c, e.id, stored_start, stored_end ? *stored_end : std::nullopt, e.employmentStart,
                                   e.employmentEnd);
  const std::string sql = c.render(
      "INSERT INTO employees(" + std::string(kColumns) +
      ") VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10},{p11},{p12},{p13},{p14},{p15},{p16},{p17},{p18}) "
      "ON CONFLICT(id) DO UPDATE SET track_arrivals=excluded.track_arrivals,expected_arrival=excluded.expected_arrival,"
      "pay_decided=excluded.pay_decided,employee_number=excluded.employee_number,name=excluded.name,"
      "phone=excluded.phone,address=excluded.address,job_title=excluded.job_title,"
      "employment_start=excluded.employment_start,employment_end=excluded.employment_end,"
      "pay_basis=excluded.pay_basis,base_rate=excluded.base_rate,linked_user_id=excluded.linked_user_id,"
      "active=excluded.active,photo_data=excluded.photo_data,updated_at=excluded.updated_at RETURNING created_at");
  e.createdAt = c.one(sql,
                      {e.id, e.employeeNumber, e.name, e.phone, e.address, e.jobTitle, e.employmentStart,
                       e.employmentEnd, e.payBasis, e.baseRate, e.linkedUserId, e.active, e.photoData, e.createdAt,
                       e.updatedAt, e.payDecided, e.trackArrivals, e.expectedArrival},
                      [](const db::Row& r) { return r.text(0); });
  if (end_changed || link_after_end) deactivate_ended_employees(c, today, e.updatedAt);
  if (link_after_end) switch_off_ended_cashier(c, *e.linkedUserId, e.updatedAt);
}

Employee employee_save_tx(db::DbState& db, Employee e, const std::string& actor_id) {
  employee_validate(e, now_timestamp_text());
  staff_tx(db, [&](db::Connection& c) { employee_upsert(c, e); });
  db::record_domain_event_after_commit(db, {db::event_kind::kStaffEmployeeSaved, e.id, actor_id});
  return e;
}

std::vector<Employee> employees_select(db::Connection& c) {
  return c.list("SELECT " + std::string(kColumns) + " FROM employees ORDER BY active DESC,name", {}, read_row);
}

std::vector<Employee> employees_select(db::DbState& db) {
  return db.run([](db::Connection& c) { return employees_select(c); });
}

}  // namespace kr::staff
