/*
 * Each function makes one call into the generic JSON layer, which works from the Schema
 * specialisations in the header: charges and obligations become text, and an already parsed value
 * becomes a draft.
 */
#include "db/expenses/recurring_records.h"

namespace kr::expenses {

std::string write_recurring_charge_json(const RecurringCharge& c) { return json::to_json_text(c); }
std::string write_recurring_charges_json(const std::vector<RecurringCharge>& list) { return json::to_json_text(list); }
std::string write_recurring_obligations_json(const std::vector<RecurringObligation>& list) {
  return json::to_json_text(list);
}
RecurringChargeDraft read_recurring_charge_draft_value(const nlohmann::json& v) {
  return json::read_value_as<RecurringChargeDraft>(v);
}

}  // namespace kr::expenses
