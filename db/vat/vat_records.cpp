/*
 * Converts VAT records to JSON text, and a JSON value to an adjustment draft, through the field
 * tables of the header's Schema specialisations; a field missing there is not carried.
 */
#include "db/vat/vat_records.h"

namespace kr::vat {

VatAdjustmentDraft read_vat_adjustment_draft(const nlohmann::json& value) {
  return json::read_value_as<VatAdjustmentDraft>(value);
}
std::string write_vat_line_json(const VatLine& l) { return json::to_json_text(l); }
std::string write_vat_period_json(const VatPeriod& p) { return json::to_json_text(p); }
std::string write_vat_periods_json(const std::vector<VatPeriod>& list) { return json::to_json_text(list); }
std::string write_vat_line_page_json(const VatLinePage& p) { return json::to_json_text(p); }

}  // namespace kr::vat
