#pragma once
// Reading an exchange's replacements (the `replacements` argument of
// sales_exchange) and the sold-item view of a stored line list.
#include <optional>
#include <string_view>
#include <vector>

#include "db/json/record.h"
#include "db/sales/exchange_records.h"

template <>
struct kr::json::Schema<kr::sales::ExchangeReplacementDraft> {
  using R = kr::sales::ExchangeReplacementDraft;
  static constexpr std::string_view name = "ExchangeReplacementDraft";
  static constexpr std::array fields = {
      field<&R::productId>("productId"),
      field<&R::quantity>("quantity"),
  };
};

template <>
struct kr::json::Schema<kr::sales::SoldItem> {
  using R = kr::sales::SoldItem;
  static constexpr std::string_view name = "SoldItem";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::quantity>("quantity"),
  };
};

namespace kr::sales {

// A list of replacements: an array ("a sequence" otherwise) of objects or
// arrays; the first failing element ends the read.
std::vector<ExchangeReplacementDraft> read_replacements_value(const nlohmann::json& value);

// The product ids and quantities of a stored items_json text, or none when
// the text does not read as such a list (the sale then counts for nothing).
std::optional<std::vector<SoldItem>> sold_items_of(std::string_view items_json);

}  // namespace kr::sales
