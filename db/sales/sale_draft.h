#pragma once
// What a till sends to finish a sale: the sale as composed (a Sale without
// its timestamp and stamp duty, which the checkout sets), the register's
// session state to store with it, the till's context, the caller's token,
// the source document and the cashier's two confirmations. Only read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sales/register_session_state.h"
#include "db/sales/sale_item.h"

namespace kr::sales {

struct SaleDraft {
  std::optional<std::string> id;  // the checkout attempt's id once trimmed
  std::optional<std::string> registerId;
  std::optional<std::string> businessDate;
  std::optional<std::string> sessionId;
  std::optional<std::string> shiftId;
  std::vector<SaleItem> items;
  double subtotal = 0;
  double discount = 0;
  std::optional<std::string> discountType;
  double total = 0;
  std::string paymentMethod;
  std::int32_t clientNumber = 0;
  std::string cashierName;
  std::string cashierId;
  std::optional<std::string> clientId;
  std::optional<std::vector<std::string>> refundedItems;
  std::optional<bool> fullyRefunded;

  bool operator==(const SaleDraft&) const = default;
};

struct FinalizeRegisterCheckoutPayload {
  SaleDraft sale;
  RegisterSessionState session;
  std::optional<std::string> registerId;    // read, not used: the PC's binding decides
  std::optional<std::string> businessDate;  // preferred to the sale's when given
  std::optional<std::string> sessionId;     // preferred to the sale's when given
  std::optional<std::string> shiftId;       // read, not used: the open shift decides
  std::optional<std::string> sourceDocumentId;
  std::string authToken;
  bool creditLimitOverride = false;
  bool confirmedNoStock = false;
  // Why a direct return (a negative line or total) pays money back.
  std::optional<std::string> refundReason;
  // Paid at once on a credit sale, booked with the sale.
  std::optional<double> deposit;

  bool operator==(const FinalizeRegisterCheckoutPayload&) const = default;
};

}  // namespace kr::sales
