#pragma once
// The documents of goods brought back: a numbered customer return with its
// lines, an exchange tying a return to its replacement sale, and the replies
// of the refund and exchange commands. Only written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sales/sale.h"

namespace kr::sales {

struct CustomerReturnLine {
  std::int64_t lineNo = 0;
  std::int64_t sourceLineNo = 0;
  std::string productId;
  std::string description;
  double quantity = 0;
  double unitAmount = 0;
  double total = 0;
  bool operator==(const CustomerReturnLine&) const = default;
};

struct CustomerReturn {
  std::string id;
  std::string number;  // "RET-…"
  std::string sourceSaleId;
  std::string issuedAt;
  std::string operatorId;
  std::string operatorName;
  std::string reason;
  std::string refundMethod;
  std::string registerId;
  std::optional<std::string> businessDate;
  std::optional<std::string> sessionId;
  std::optional<std::string> shiftId;
  double total = 0;
  bool stockEffectApplied = false;
  std::vector<CustomerReturnLine> lines;  // in lineNo order
  bool operator==(const CustomerReturn&) const = default;
};

struct CustomerExchange {
  std::string id;
  std::string number;  // "ECH-…"
  std::string sourceSaleId;
  std::string replacementSaleId;
  CustomerReturn returnDocument;
  Sale replacementSale;
  std::string issuedAt;
  std::string operatorId;
  std::string operatorName;
  std::string reason;
  std::string settlementMethod;
  double returnedTotal = 0;
  double replacementTotal = 0;
  double difference = 0;
  bool operator==(const CustomerExchange&) const = default;
};

// Reply of sales_refund and sales_refund_items.
struct RefundReply {
  Sale sale;
  CustomerReturn document;
};

// Reply of sales_exchange.
struct ExchangeReply {
  Sale sourceSale;
  CustomerExchange exchange;
};

}  // namespace kr::sales
