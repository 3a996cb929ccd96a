#pragma once
// The records the purchase screens list beside the purchases themselves:
// a return to a supplier with its lines and refund, a supplier payment with
// its allocations to invoices, a variant registered under a parent product,
// and a document filed with a purchase (without its bytes). Each has one
// JSON form; the writers emit every key in declaration order, no blanks.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/purchases/purchase_records.h"

namespace kr::purchases {

// A return to a supplier. Its lines are PurchaseItem rows whose case fields
// are fixed (cases 0, units per case 1, no expiry, no sale price).
struct PurchaseReturn {
  double refund_amount = 0;   // 0 without a refund
  std::string refund_method;  // "" without a refund
  std::string id;
  std::string created_at;
  std::string document_date;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::vector<PurchaseItem> items;
  double total = 0;
  std::optional<std::string> note;
  std::string user_id;
  std::string user_name;
  std::optional<std::string> source_purchase_id;
  bool operator==(const PurchaseReturn&) const = default;
};

struct PaymentAllocation {
  std::string purchase_id;
  double amount = 0;
  bool operator==(const PaymentAllocation&) const = default;
};

struct SupplierPayment {
  std::vector<PaymentAllocation> allocations;
  std::string id;
  std::string supplier_id;
  std::string supplier_name;
  double amount = 0;
  std::string method;
  std::string note;
  std::string user_id;
  std::string user_name;
  std::optional<std::string> session_id;
  std::optional<std::string> shift_id;
  std::optional<std::string> business_date;
  std::optional<std::string> cash_movement_id;
  std::string timestamp;
  bool operator==(const SupplierPayment&) const = default;
};

// A link of purchase_product_variants; attributes read from its JSON text
// (anything but an object of texts reads as no attributes).
struct PurchaseVariant {
  std::string product_id;
  std::string parent_id;
  std::string label;
  std::map<std::string, std::string> attributes;
  bool operator==(const PurchaseVariant&) const = default;
};

struct PurchaseAttachment {
  std::string id;
  std::string purchase_id;
  std::string file_name;
  std::string mime_type;  // lower case
  std::int64_t byte_size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string uploaded_at;
  std::string uploaded_by;
  std::string uploaded_by_name;
  bool operator==(const PurchaseAttachment&) const = default;
};

struct PurchaseAttachmentContent {
  PurchaseAttachment attachment;
  std::vector<std::uint8_t> content;
};

std::string write_purchase_return_json(const PurchaseReturn& r);
std::string write_supplier_payment(const SupplierPayment& p);
std::string write_purchase_variant(const PurchaseVariant& v);
std::string write_purchase_attachment(const PurchaseAttachment& a);
// {"attachment":{…},"content":[bytes as integers]}
std::string write_purchase_attachment_content(const PurchaseAttachmentContent& a);

// A JSON array of the records, each in its form above.
std::string write_purchases(const std::vector<Purchase>& list);
std::string write_purchase_returns(const std::vector<PurchaseReturn>& list);
std::string write_supplier_payments(const std::vector<SupplierPayment>& list);
std::string write_purchase_variants(const std::vector<PurchaseVariant>& list);
std::string write_purchase_attachments(const std::vector<PurchaseAttachment>& list);
std::string write_purchase_versions(const std::vector<PurchaseVersion>& list);

// The attributes of a stored attributes_json text.
std::map<std::string, std::string> read_variant_attributes(std::string_view text);

}  // namespace kr::purchases

namespace kr::json {

template <>
struct Schema<purchases::PurchaseReturn> {
  using R = purchases::PurchaseReturn;
  static constexpr std::string_view name = "PurchaseReturn";
  static constexpr std::array fields = {
      field<&R::refund_amount>("refund_amount"),
      field<&R::refund_method>("refund_method"),
      field<&R::id>("id"),
      field<&R::created_at>("created_at"),
      field<&R::document_date>("document_date"),
      field<&R::supplier_id>("supplier_id"),
      field<&R::supplier_name>("supplier_name"),
      field<&R::items>("items"),
      field<&R::total>("total"),
      field<&R::note>("note"),
      field<&R::user_id>("user_id"),
      field<&R::user_name>("user_name"),
      field<&R::source_purchase_id>("source_purchase_id"),
  };
};

template <>
struct Schema<purchases::PaymentAllocation> {
  using R = purchases::PaymentAllocation;
  static constexpr std::string_view name = "PaymentAllocation";
  static constexpr std::array fields = {
      field<&R::purchase_id>("purchaseId"),
      field<&R::amount>("amount"),
  };
};

template <>
struct Schema<purchases::SupplierPayment> {
  using R = purchases::SupplierPayment;
  static constexpr std::string_view name = "SupplierPayment";
  static constexpr std::array fields = {
      field<&R::allocations>("allocations"),
      field<&R::id>("id"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::amount>("amount"),
      field<&R::method>("method"),
      field<&R::note>("note"),
      field<&R::user_id>("userId"),
      field<&R::user_name>("userName"),
      field<&R::session_id>("sessionId"),
      field<&R::shift_id>("shiftId"),
      field<&R::business_date>("businessDate"),
      field<&R::cash_movement_id>("cashMovementId"),
      field<&R::timestamp>("timestamp"),
  };
};

template <>
struct Schema<purchases::PurchaseAttachment> {
  using R = purchases::PurchaseAttachment;
  static constexpr std::string_view name = "PurchaseAttachment";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::purchase_id>("purchaseId"),
      field<&R::file_name>("fileName"),
      field<&R::mime_type>("mimeType"),
      field<&R::byte_size>("byteSize"),
      field<&R::sha256>("sha256"),
      field<&R::uploaded_at>("uploadedAt"),
      field<&R::uploaded_by>("uploadedBy"),
      field<&R::uploaded_by_name>("uploadedByName"),
  };
};

}  // namespace kr::json
