#pragma once
// One line of a sale: the product sold, in what quantity, at what unit price
// (VAT included), with the cost, rate, price list and promotion that applied,
// the serial numbers of the units sold and whether the line moved stock.
// Stored inside a sale's items_json; the line is identified by the product id.
#include <optional>
#include <string>
#include <vector>

namespace kr::sales {

struct SaleItem {
  std::optional<bool> stockTracked;
  std::optional<double> serviceCost;
  std::vector<std::string> serials;
  std::optional<std::string> warrantyUntil;
  std::optional<double> packCount;
  std::string id;
  std::string name;
  double quantity = 0;
  double price = 0;
  double cost = 0;
  double vatRate = 0;
  std::optional<std::string> barcode;
  std::optional<std::string> priceListId;
  std::optional<std::string> priceListName;
  std::optional<std::string> promotionCampaignId;
  std::optional<std::string> promotionCampaignName;
  std::optional<std::string> promotionRuleId;
  std::optional<std::string> promotionRuleName;
  double promotionSavings = 0;

  bool operator==(const SaleItem&) const = default;
};

}  // namespace kr::sales
