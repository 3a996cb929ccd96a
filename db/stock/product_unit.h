#pragma once
// A serial-numbered unit of a product, keyed by (product id, serial), and
// the one normal form of a serial number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/row.h"

namespace kr::stock {

struct ProductUnit {
  std::string product_id;
  std::string product_name;
  std::string serial;
  std::string status;  // "in_stock" or "sold"
  std::string received_at;
  std::optional<std::string> purchase_id;
  std::optional<std::string> sale_id;
  std::optional<std::string> sold_at;
  std::optional<std::string> customer_name;
  std::optional<std::string> warranty_until;
  bool operator==(const ProductUnit&) const = default;
};

// The column list of every query that returns units, in record order.
inline constexpr std::string_view kProductUnitColumns =
    "product_id, product_name, serial, status, received_at, purchase_id, sale_id, sold_at, customer_name, "
    "warranty_until";
ProductUnit product_unit_from_row(const db::Row& r);

// JSON keys productId ... warrantyUntil in field order; absent values null.
nlohmann::ordered_json product_unit_json(const ProductUnit& u);
nlohmann::ordered_json product_units_json(const std::vector<ProductUnit>& list);

// Every Unicode white-space character removed wherever it stands, then the
// full locale-independent upper-case mapping ("straße" → "STRASSE"). Serials
// are stored, compared and returned in this form; an empty result is no
// serial.
std::string normalize_serial(std::string_view text);

}  // namespace kr::stock
