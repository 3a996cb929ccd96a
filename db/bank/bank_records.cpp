/*
 * Hands each conversion to the generic JSON reader and writer, which work from the Schema
 * specialisations in the header.
 */
#include "db/bank/bank_records.h"

namespace kr::bank {

BankStatementDraft read_bank_statement_draft(const nlohmann::json& value) {
  return json::read_value_as<BankStatementDraft>(value);
}
std::string write_bank_statement_view_json(const BankStatementView& v) { return json::to_json_text(v); }
std::string write_bank_statement_views_json(const std::vector<BankStatementView>& list) {
  return json::to_json_text(list);
}

}  // namespace kr::bank
