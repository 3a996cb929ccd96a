/*
 * Reads JSON into exchange drafts and sold items: a failed draft read reaches the caller as an
 * error, a failed item read becomes none.
 */
#include "db/sales/exchange_json.h"

#include "db/error.h"

namespace kr::sales {

std::vector<ExchangeReplacementDraft> read_replacements_value(const nlohmann::json& value) {
  return json::read_value_as<std::vector<ExchangeReplacementDraft>>(value);
}

std::optional<std::vector<SoldItem>> sold_items_of(std::string_view items_json) {
  try {
    return json::read_text_as<std::vector<SoldItem>>(items_json);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace kr::sales
