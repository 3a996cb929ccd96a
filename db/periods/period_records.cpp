/*
 * Turns the period records into JSON text by handing each one to to_json_text, which is driven by
 * the Schema specialisations declared in the header.
 */
#include "db/periods/period_records.h"

namespace kr::periods {

std::string write_accounting_period_json(const AccountingPeriod& p) { return json::to_json_text(p); }
std::string write_accounting_periods_json(const std::vector<AccountingPeriod>& list) {
  return json::to_json_text(list);
}
std::string write_accounting_period_detail_json(const AccountingPeriodDetail& d) { return json::to_json_text(d); }
std::string write_accounting_period_availability_json(const AccountingPeriodAvailability& a) {
  return json::to_json_text(a);
}

}  // namespace kr::periods
