#pragma once
// One completed sale: its lines, where and when it was rung up, by whom, for
// whom, for how much, how it was paid and which lines have been returned.
// The same record is a command argument, a reply, a LAN body and one row of
// the table sales (lines and returned ids as JSON texts).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sales/sale_item.h"

namespace kr::sales {

struct Sale {
  std::string id;
  std::string timestamp;
  std::optional<std::string> registerId;
  std::optional<std::string> businessDate;
  std::optional<std::string> sessionId;
  std::optional<std::string> shiftId;
  std::vector<SaleItem> items;
  double subtotal = 0;
  double discount = 0;
  // "fixed" makes `discount` an amount; any other text, or none, a
  // percentage of the line sum. Kept as given.
  std::optional<std::string> discountType;
  double total = 0;
  double stampDuty = 0;
  std::string paymentMethod;
  std::int32_t clientNumber = 0;
  std::string cashierName;
  std::string cashierId;
  std::optional<std::string> clientId;
  std::optional<std::vector<std::string>> refundedItems;
  std::optional<bool> fullyRefunded;

  bool operator==(const Sale&) const = default;
};

}  // namespace kr::sales
