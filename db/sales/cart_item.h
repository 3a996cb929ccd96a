#pragma once
// One line of an open cart on a till, as the front end composes it. The core
// never computes with it beyond the checkout totals; it checks its shape,
// stores it with the register's session state and gives it back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::sales {

struct CartItem {
  std::string id;
  std::string name;
  double quantity = 0;
  double price = 0;
  std::optional<std::string> barcode;
  std::optional<std::int32_t> packVariantIndex;
  double packSize = 0;
  std::optional<std::string> originalName;
  std::optional<double> originalPrice;
  std::optional<std::string> productType;
  // Whatever JSON the front end sent, kept and written back unchanged.
  std::optional<nlohmann::json> bundleComponents;
  std::optional<double> vatRate;
  std::optional<std::vector<std::string>> serials;

  bool operator==(const CartItem&) const = default;
};

}  // namespace kr::sales
