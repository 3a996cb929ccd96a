#pragma once
// The JSON form of sales and their lines, in both directions: an object (keys
// exact, four snake_case aliases of the sale's context fields) or an array of
// the values in field order; the writer emits every key of a sale, and a line
// leaves out its empty extras.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/json/record.h"
#include "db/sales/sale.h"

template <>
struct kr::json::Schema<kr::sales::SaleItem> {
  using R = kr::sales::SaleItem;
  static constexpr std::string_view name = "SaleItem";
  static constexpr std::array fields = {
      field<&R::stockTracked>("stockTracked"),
      field<&R::serviceCost>("serviceCost", {.emit = Emit::WhenSet}),
      field<&R::serials>("serials", {.absent = Absent::Keep, .emit = Emit::WhenNotEmpty}),
      field<&R::warrantyUntil>("warrantyUntil", {.emit = Emit::WhenSet}),
      field<&R::packCount>("packCount", {.emit = Emit::WhenSet}),
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::quantity>("quantity"),
      field<&R::price>("price"),
      field<&R::cost>("cost", {.absent = Absent::Keep}),
      field<&R::vatRate>("vatRate", {.absent = Absent::Keep}),
      // Optional in an object, but the array form must reach it.
      field<&R::barcode>("barcode", {.absent = Absent::KeepInObject}),
      field<&R::priceListId>("priceListId"),
      field<&R::priceListName>("priceListName"),
      field<&R::promotionCampaignId>("promotionCampaignId"),
      field<&R::promotionCampaignName>("promotionCampaignName"),
      field<&R::promotionRuleId>("promotionRuleId"),
      field<&R::promotionRuleName>("promotionRuleName"),
      field<&R::promotionSavings>("promotionSavings", {.absent = Absent::Keep}),
  };
};

template <>
struct kr::json::Schema<kr::sales::Sale> {
  using R = kr::sales::Sale;
  static constexpr std::string_view name = "Sale";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::timestamp>("timestamp"),
      field<&R::registerId>("registerId", {.aliases = {"register_id"}}),
      field<&R::businessDate>("businessDate", {.aliases = {"business_date"}}),
      field<&R::sessionId>("sessionId", {.aliases = {"session_id"}}),
      field<&R::shiftId>("shiftId", {.aliases = {"shift_id"}}),
      field<&R::items>("items"),
      field<&R::subtotal>("subtotal"),
      field<&R::discount>("discount"),
      field<&R::discountType>("discountType", {.absent = Absent::KeepInObject}),
      field<&R::total>("total"),
      field<&R::stampDuty>("stampDuty", {.absent = Absent::Keep}),
      field<&R::paymentMethod>("paymentMethod"),
      field<&R::clientNumber>("clientNumber"),
      field<&R::cashierName>("cashierName"),
      field<&R::cashierId>("cashierId"),
      field<&R::clientId>("clientId", {.absent = Absent::KeepInObject}),
      field<&R::refundedItems>("refundedItems", {.absent = Absent::KeepInObject}),
      field<&R::fullyRefunded>("fullyRefunded", {.absent = Absent::KeepInObject}),
  };
};

namespace kr::sales {

// A sale from a parsed JSON value: an object by keys, an array by position;
// anything else "invalid type: <found>, expected struct Sale". Throws
// kr::Error with the reader's message. The `sale` argument of sales_create.
Sale read_sale_value(const nlohmann::json& value);
// A list of sales: the value must be an array ("expected a sequence"); the
// first element that fails ends the read.
std::vector<Sale> read_sales(const nlohmann::json& value);
// A sale from JSON text (keys in the text's order; a repeated key is a
// duplicate field); messages end with " at line L column C".
Sale read_sale_text(std::string_view text);

// The lines of a sale from the stored items_json text.
std::vector<SaleItem> read_sale_items_text(std::string_view text);

// Writers: compact JSON appended to `out`.
void write_sale(std::string& out, const Sale& sale);
// null for no sale (the reply of sale_find without a match).
void write_sale_found(std::string& out, const std::optional<Sale>& sale);
void write_sales(std::string& out, const std::vector<Sale>& sales);
void write_sale_item(std::string& out, const SaleItem& item);
// The stored items_json text of a list of lines.
std::string sale_items_json(const std::vector<SaleItem>& items);

}  // namespace kr::sales
