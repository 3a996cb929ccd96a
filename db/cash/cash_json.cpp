/*
 * Binds the generic JSON record readers to the cash types, so callers need only these plain
 * functions, while the accepted keys, aliases and rules for missing values come from each type's
 * Schema table in the header.
 */
#include "db/cash/cash_json.h"

namespace kr::cash {

CashMovement read_cash_movement_value(const nlohmann::json& value) {
  return json::read_value_as<CashMovement>(value);
}
CashTransfer read_cash_transfer_value(const nlohmann::json& value) {
  return json::read_value_as<CashTransfer>(value);
}
TreasuryScope read_treasury_scope_value(const nlohmann::json& value) {
  return json::read_value_as<TreasuryScope>(value);
}

WorkSession read_work_session_text(std::string_view text) { return json::read_text_as<WorkSession>(text); }
CashMovement read_cash_movement_text(std::string_view text) { return json::read_text_as<CashMovement>(text); }
RegisterShift read_register_shift_text(std::string_view text) { return json::read_text_as<RegisterShift>(text); }

}  // namespace kr::cash
