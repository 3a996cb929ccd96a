#pragma once
// Reading what a till sends to finish a sale: the draft sale and the
// checkout payload around it. Both are only read.
#include "db/json/record.h"
#include "db/sales/cart_json.h"
#include "db/sales/sale_draft.h"
#include "db/sales/sale_json.h"

template <>
struct kr::json::Schema<kr::sales::SaleDraft> {
  using R = kr::sales::SaleDraft;
  static constexpr std::string_view name = "SaleDraft";
  // Only the five leading context fields may be left off the array form.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::registerId>("registerId", {.aliases = {"register_id"}}),
      field<&R::businessDate>("businessDate", {.aliases = {"business_date"}}),
      field<&R::sessionId>("sessionId", {.aliases = {"session_id"}}),
      field<&R::shiftId>("shiftId", {.aliases = {"shift_id"}}),
      field<&R::items>("items"),
      field<&R::subtotal>("subtotal"),
      field<&R::discount>("discount"),
      field<&R::discountType>("discountType", {.absent = Absent::KeepInObject}),
      field<&R::total>("total"),
      field<&R::paymentMethod>("paymentMethod"),
      field<&R::clientNumber>("clientNumber"),
      field<&R::cashierName>("cashierName"),
      field<&R::cashierId>("cashierId"),
      field<&R::clientId>("clientId", {.absent = Absent::KeepInObject}),
      field<&R::refundedItems>("refundedItems", {.absent = Absent::KeepInObject}),
      field<&R::fullyRefunded>("fullyRefunded", {.absent = Absent::KeepInObject}),
  };
};

template <>
struct kr::json::Schema<kr::sales::FinalizeRegisterCheckoutPayload> {
  using R = kr::sales::FinalizeRegisterCheckoutPayload;
  static constexpr std::string_view name = "FinalizeRegisterCheckoutPayload";
  static constexpr std::array fields = {
      field<&R::sale>("sale"),
      field<&R::session>("session"),
      field<&R::registerId>("registerId", {.aliases = {"register_id"}}),
      field<&R::businessDate>("businessDate", {.aliases = {"business_date"}}),
      field<&R::sessionId>("sessionId", {.aliases = {"session_id"}}),
      field<&R::shiftId>("shiftId", {.aliases = {"shift_id"}}),
      field<&R::sourceDocumentId>("sourceDocumentId", {.aliases = {"source_document_id"}}),
      field<&R::authToken>("authToken"),
      // Left out: false; null is refused like any non-boolean.
      field<&R::creditLimitOverride>("creditLimitOverride", {.absent = Absent::Keep}),
      field<&R::confirmedNoStock>("confirmedNoStock", {.absent = Absent::Keep}),
  };
};

namespace kr::sales {

// The `payload` argument of sales_finalize_register_checkout. The object
// form also reads the optional keys `refundReason` (text) and `deposit`
// (number); the array form keeps its ten elements.
FinalizeRegisterCheckoutPayload read_checkout_payload_value(const nlohmann::json& value);
SaleDraft read_sale_draft_value(const nlohmann::json& value);

// The sale a draft becomes once the checkout stamps it: the draft's fields,
// the given timestamp, and no stamp duty yet.
Sale sale_from_draft(const SaleDraft& draft, std::string timestamp);

}  // namespace kr::sales
