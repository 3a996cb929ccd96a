/*
 * Reads checkout JSON through the record schemas and copies a draft into a sale.
 */
#include "db/sales/sale_draft_json.h"

namespace kr::sales {

FinalizeRegisterCheckoutPayload read_checkout_payload_value(const nlohmann::json& value) {
  FinalizeRegisterCheckoutPayload p = json::read_value_as<FinalizeRegisterCheckoutPayload>(value);
  // The schema lists neither of these two keys, which keeps the array form's positions unchanged.
  // An array payload therefore leaves both empty, as does an object without them.
  if (value.is_object()) {
    if (const auto it = value.find("refundReason"); it != value.end())
      p.refundReason = json::Codec<std::optional<std::string>>::from_value(*it);
    if (const auto it = value.find("deposit"); it != value.end())
      p.deposit = json::Codec<std::optional<double>>::from_value(*it);
  }
  return p;
}

SaleDraft read_sale_draft_value(const nlohmann::json& value) { return json::read_value_as<SaleDraft>(value); }

// The copy is by hand: a field added to both records is lost without error unless it is copied
// here too.
Sale sale_from_draft(const SaleDraft& draft, std::string timestamp) {
  Sale s;
  // A draft without an id yields a sale with an empty one; no id is made here.
  s.id = draft.id.value_or("");
  s.timestamp = std::move(timestamp);
  s.registerId = draft.registerId;
  s.businessDate = draft.businessDate;
  s.sessionId = draft.sessionId;
  s.shiftId = draft.shiftId;
  s.items = draft.items;
  s.subtotal = draft.subtotal;
  s.discount = draft.discount;
  s.discountType = draft.discountType;
  s.total = draft.total;
  s.stampDuty = 0;
  s.paymentMethod = draft.paymentMethod;
  s.clientNumber = draft.clientNumber;
  s.cashierName = draft.cashierName;
  s.cashierId = draft.cashierId;
  s.clientId = draft.clientId;
  s.refundedItems = draft.refundedItems;
  s.fullyRefunded = draft.fullyRefunded;
  return s;
}

}  // namespace kr::sales
