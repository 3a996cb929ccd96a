#pragma once
// Monthly pay: the draft lines that follow the staff file, attendance,
// absences, adjustments, decisions and advances; the month view; opening a
// month (a draft for its uncovered tail); the facts behind one line.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"
#include "db/staff/staff_payments.h"
#include "db/util/calendar.h"

namespace kr::staff {

// One employee as pay reads them; `basis` is "decided" for staff whose
// amount is decided by hand at each pay.
struct PayEmployee {
  std::string id, number, name, job;
  std::optional<std::string> start, end;
  std::string basis;
  double rate = 0;
  bool active = false;
};
// By id, in byte order.
using PayEmployees = std::map<std::string, PayEmployee>;
PayEmployees pay_employees_load(db::Connection& c);

// Hired by `end` and, with a readable last day, still employed at `start`;
// without one, active.
bool employment_in_range(const PayEmployee& e, const CalendarDate& start, const CalendarDate& end);

// Per employee: the live advances minus what paid lines withheld, floored at
// 0, in cents. With `minus_set_aside`, also minus what the unpaid lines of
// approved periods set aside, so one advance is withheld only once.
using OutstandingAdvances = std::map<std::string, double>;
OutstandingAdvances advance_balances(db::Connection& c, bool minus_set_aside = false);

// Inside the caller's staff transaction: every person working in a draft
// period gets a line there, and every unpaid line of every draft period is
// recomputed; only what changed is written. Approved and paid periods and
// paid lines keep their figures. With `only`, that person's lines alone (a
// line depends on no one else's rows). The rows written, 0 when the drafts
// were up to date.
std::int64_t pay_drafts_refresh(db::Connection& c, const std::optional<std::string>& only = std::nullopt);

struct PayLine {
  std::string periodId;
  std::string periodNumber;
  std::string periodStart;
  std::string periodEnd;
  std::string employeeId;
  std::string employeeNumber;
  std::string employeeName;
  std::string jobTitle;
  std::string payBasis;
  double units = 0;
  double baseRate = 0;
  double basePay = 0;
  double allowances = 0;
  double deductions = 0;
  double absenceDeductions = 0;
  double netPay = 0;
  double advances = 0;
  double toPay = 0;
  std::string note;
  std::string state;
  bool frozen = false;
  std::int64_t periodDays = 0;
  std::int64_t employedDays = 0;
  std::optional<std::string> paymentId;
  std::optional<std::string> paidAt;
  std::optional<std::string> paidByName;
  std::optional<std::string> paymentLocationId;
  std::optional<double> paidAmount;
  bool cancellable = false;
  std::optional<std::string> decidedAt;
  std::optional<std::string> decidedByName;
};

struct EarlierUnpaidMonth {
  std::string month;
  std::int64_t people = 0;
  double total = 0;
};

struct PayMonth {
  std::string month;
  std::string startDate;
  std::string endDate;
  std::vector<PayLine> lines;
  double totalDue = 0;
  double totalPaid = 0;
  std::int64_t toDecide = 0;
  bool canPrepare = false;
  std::vector<EarlierUnpaidMonth> earlierUnpaid;
};

// First and last day of a "YYYY-MM" month: "Le mois doit utiliser
// AAAA-MM-JJ", "Mois invalide".
std::pair<std::string, std::string> month_first_last(const std::string& month);

// The view of a month inside the caller's transaction (no refresh).
PayMonth pay_month_lines(db::Connection& c, const std::string& month, const std::string& first,
                         const std::string& last);

// Opens a month: "Ce mois n'a pas encore commencé" for a month after
// today's; a draft for the uncovered tail of a running month (of an ended one
// only with `prepare`) when someone works in it, the drafts refreshed, the
// view. "payroll-draft-created" follows the commit when a period was made.
PayMonth pay_month_open_tx(db::DbState& db, const std::string& month, bool prepare, const std::string& actor_id);

struct PayLineAbsence {
  std::string date;
  std::string kind;
  std::string note;
};

struct PayLineFacts {
  std::int64_t daysPresent = 0;
  double hours = 0;
  std::int64_t openDays = 0;
  std::vector<PayLineAbsence> absences;
  std::vector<StaffPayment> advances;
  double advancesOutstanding = 0;
  double usualAmount = 0;
  std::optional<double> lastAmount;
  std::optional<std::string> lastPeriodEnd;
};

// What lies behind one person's line of a period, in any state: "Paie
// introuvable", "Employé introuvable".
PayLineFacts pay_line_facts_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::PayLine> {
  using R = kr::staff::PayLine;
  static constexpr std::string_view name = "PayLine";
  static constexpr std::array fields = {
      field<&R::periodId>("periodId"),
      field<&R::periodNumber>("periodNumber"),
      field<&R::periodStart>("periodStart"),
      field<&R::periodEnd>("periodEnd"),
      field<&R::employeeId>("employeeId"),
      field<&R::employeeNumber>("employeeNumber"),
      field<&R::employeeName>("employeeName"),
      field<&R::jobTitle>("jobTitle"),
      field<&R::payBasis>("payBasis"),
      field<&R::units>("units"),
      field<&R::baseRate>("baseRate"),
      field<&R::basePay>("basePay"),
      field<&R::allowances>("allowances"),
      field<&R::deductions>("deductions"),
      field<&R::absenceDeductions>("absenceDeductions"),
      field<&R::netPay>("netPay"),
      field<&R::advances>("advances"),
      field<&R::toPay>("toPay"),
      field<&R::note>("note"),
      field<&R::state>("state"),
      field<&R::frozen>("frozen"),
      field<&R::periodDays>("periodDays"),
      field<&R::employedDays>("employedDays"),
      field<&R::paymentId>("paymentId"),
      field<&R::paidAt>("paidAt"),
      field<&R::paidByName>("paidByName"),
      field<&R::paymentLocationId>("paymentLocationId"),
      field<&R::paidAmount>("paidAmount"),
      field<&R::cancellable>("cancellable"),
      field<&R::decidedAt>("decidedAt"),
      field<&R::decidedByName>("decidedByName"),
  };
};

template <>
struct kr::json::Schema<kr::staff::EarlierUnpaidMonth> {
  using R = kr::staff::EarlierUnpaidMonth;
  static constexpr std::string_view name = "EarlierUnpaidMonth";
  static constexpr std::array fields = {
      field<&R::month>("month"),
      field<&R::people>("people"),
      field<&R::total>("total"),
  };
};

template <>
struct kr::json::Schema<kr::staff::PayMonth> {
  using R = kr::staff::PayMonth;
  static constexpr std::string_view name = "PayMonth";
  static constexpr std::array fields = {
      field<&R::month>("month"),
      field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),
      field<&R::lines>("lines"),
      field<&R::totalDue>("totalDue"),
      field<&R::totalPaid>("totalPaid"),
      field<&R::toDecide>("toDecide"),
      field<&R::canPrepare>("canPrepare"),
      field<&R::earlierUnpaid>("earlierUnpaid"),
  };
};

template <>
struct kr::json::Schema<kr::staff::PayLineAbsence> {
  using R = kr::staff::PayLineAbsence;
  static constexpr std::string_view name = "PayLineAbsence";
  static constexpr std::array fields = {
      field<&R::date>("date"),
      field<&R::kind>("kind"),
      field<&R::note>("note"),
  };
};

template <>
struct kr::json::Schema<kr::staff::PayLineFacts> {
  using R = kr::staff::PayLineFacts;
  static constexpr std::string_view name = "PayLineFacts";
  static constexpr std::array fields = {
      field<&R::daysPresent>("daysPresent"),
      field<&R::hours>("hours"),
      field<&R::openDays>("openDays"),
      field<&R::absences>("absences"),
      field<&R::advances>("advances"),
      field<&R::advancesOutstanding>("advancesOutstanding"),
      field<&R::usualAmount>("usualAmount"),
      field<&R::lastAmount>("lastAmount"),
      field<&R::lastPeriodEnd>("lastPeriodEnd"),
  };
};
