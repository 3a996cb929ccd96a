#pragma once
// The records of a supplier invoice and their one JSON form each: the invoice
// terms (snake_case keys, also the payload stored per purchase), a landed
// charge, a received line as the front end sends it (camelCase keys), and
// the posted purchase with its lines and kept versions as they travel back.
//
// The readers follow the record rules of db/json/record.h: keys matched
// exactly, unknown keys skipped, the array form read by position, null only
// for optional fields. The writers emit every key in declaration order with
// no blanks; a number that is not finite is written as null.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/json/record.h"

namespace kr::purchases {

struct LandedCharge {
  std::string kind;   // "other", "freight", "customs" or "handling"
  double amount = 0;  // currency units, in whole cents
  std::string basis;  // "value", "quantity" or "weight"
  bool operator==(const LandedCharge&) const = default;
};

// Product id -> price (wholesale prices) or quantity (returnable quantities).
using AmountByProduct = std::map<std::string, double>;

struct InvoiceTerms {
  std::string invoice_number;
  std::string due_date;  // "%Y-%m-%d" or empty
  double tax_rate = 0;   // percent
  double additional_costs = 0;
  std::vector<LandedCharge> landed_charges;
  std::vector<double> line_weights;
  std::vector<double> allocated_landed_costs;  // replaced by the posting's own allocation
  std::optional<double> invoice_total;
  std::string payment_method;  // "cash", "cheque", "transfer" or empty
  std::string register_id;
  std::string business_date;
  std::string request_id;  // idempotence key; also the id of the draft it came from
  AmountByProduct wholesale_prices;
  std::string purchase_order_id;
  bool operator==(const InvoiceTerms&) const = default;
};

// One received (or returned) line as the front end sends it. The line's
// quantity is cases × units per case + loose units when either count is
// above 0, else `quantity` (purchase_lines.h).
struct PurchaseLinePayload {
  std::string product_id;
  double quantity = 0;
  double unit_cost = 0;
  double cases = 0;
  double units_per_case = 0;
  double loose_units = 0;
  std::optional<std::string> expiry_date;
  std::optional<double> sale_price;
  bool operator==(const PurchaseLinePayload&) const = default;
};

// One stored line of a purchase (the columns of purchase_items).
struct PurchaseItem {
  std::string product_id;
  std::string name;
  double quantity = 0;
  double unit_cost = 0;
  double total = 0;
  double cases = 0;
  double units_per_case = 1;
  double loose_units = 0;
  std::optional<std::string> expiry_date;
  std::optional<double> sale_price;
  bool operator==(const PurchaseItem&) const = default;
};

// A posted purchase. The first six fields are not columns of the receipt:
// the stored terms and the balance parts filled when purchases are loaded
// (purchase_balances.h); a fresh posting answers them at zero.
struct Purchase {
  InvoiceTerms terms;
  double allocated_paid = 0;
  double returned_total = 0;
  double refunded_total = 0;
  double allocated_credit = 0;
  AmountByProduct returnable_quantities;
  std::string id;
  std::string created_at;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::vector<PurchaseItem> items;
  double total = 0;
  std::optional<std::string> note;
  std::string document_date;  // the creation stamp when none was entered
  double amount_paid = 0;     // paid at reception
  double discount = 0;
  std::string status;  // "partial" or "received"
  std::string user_id;
  std::string user_name;
  // The number of corrections kept for it (0 until its first): the stamp an
  // editor sends back so that a correction made elsewhere since it loaded
  // the purchase is not written over.
  std::int64_t version = 0;
  bool operator==(const Purchase&) const = default;
};

// One kept version of a corrected purchase (camelCase keys).
struct PurchaseVersion {
  std::string id;
  std::string purchase_id;
  std::int64_t version = 0;
  std::string payload;  // the Purchase JSON text before the correction
  std::string changed_by;
  std::string changed_at;
  bool operator==(const PurchaseVersion&) const = default;
};

// The terms from a command argument (object, or array of the 14 values),
// from stored text (a repeated key refused there), and back to text.
InvoiceTerms read_invoice_terms(const nlohmann::json& value);
InvoiceTerms read_invoice_terms_text(std::string_view text);
std::string write_invoice_terms(const InvoiceTerms& terms);

// The terms held to the shared bounds of db/util/bounds.h (their texts,
// ids and amounts), as every writer of a purchase or a return checks them
// before anything is read or locked: the terms are kept whole with the
// purchase, so a text past the bounds would be stored as it came.
void require_invoice_terms_in_bounds(const InvoiceTerms& terms);

// The `items` argument: a JSON array of lines, each an object or an array of
// up to 8 values. An empty array reads as an empty list.
std::vector<PurchaseLinePayload> read_purchase_lines(const nlohmann::json& value);

std::string write_purchase_item(const PurchaseItem& item);
std::string write_purchase_result_json(const Purchase& purchase);
// The same text; the form a correction keeps as the version's payload.
inline std::string purchase_with_returns_json(const Purchase& purchase) { return write_purchase_result_json(purchase); }
std::string write_purchase_version(const PurchaseVersion& version);

}  // namespace kr::purchases

namespace kr::json {

// A JSON object whose values are all numbers (null refused).
template <>
struct Codec<purchases::AmountByProduct> {
  static purchases::AmountByProduct from_value(const nlohmann::json& v);
  static purchases::AmountByProduct from_text(TextReader& t);
  static void write(std::string& out, const purchases::AmountByProduct& m);
};

template <>
struct Schema<purchases::LandedCharge> {
  using R = purchases::LandedCharge;
  static constexpr std::string_view name = "LandedCharge";
  static constexpr std::array fields = {
      field<&R::kind>("kind"),
      field<&R::amount>("amount"),
      field<&R::basis>("basis"),
  };
};

template <>
struct Schema<purchases::InvoiceTerms> {
  using R = purchases::InvoiceTerms;
  static constexpr std::string_view name = "InvoiceTerms";
  static constexpr FieldOptions kKeep{.absent = Absent::Keep};
  static constexpr std::array fields = {
      field<&R::invoice_number>("invoice_number", kKeep),
      field<&R::due_date>("due_date", kKeep),
      field<&R::tax_rate>("tax_rate", kKeep),
      field<&R::additional_costs>("additional_costs", kKeep),
      field<&R::landed_charges>("landed_charges", kKeep),
      field<&R::line_weights>("line_weights", kKeep),
      field<&R::allocated_landed_costs>("allocated_landed_costs", kKeep),
      field<&R::invoice_total>("invoice_total"),
      field<&R::payment_method>("payment_method", kKeep),
      field<&R::register_id>("register_id", kKeep),
      field<&R::business_date>("business_date", kKeep),
      field<&R::request_id>("request_id", kKeep),
      field<&R::wholesale_prices>("wholesale_prices", kKeep),
      field<&R::purchase_order_id>("purchase_order_id", kKeep),
  };
};

template <>
struct Schema<purchases::PurchaseLinePayload> {
  using R = purchases::PurchaseLinePayload;
  static constexpr std::string_view name = "PurchaseLinePayload";
  static constexpr FieldOptions kKeep{.absent = Absent::Keep};
  static constexpr std::array fields = {
      field<&R::product_id>("productId"),
      field<&R::quantity>("quantity", kKeep),
      field<&R::unit_cost>("unitCost", kKeep),
      field<&R::cases>("cases", kKeep),
      field<&R::units_per_case>("unitsPerCase", kKeep),
      field<&R::loose_units>("looseUnits", kKeep),
      field<&R::expiry_date>("expiryDate"),
      field<&R::sale_price>("salePrice"),
  };
};

template <>
struct Schema<purchases::PurchaseItem> {
  using R = purchases::PurchaseItem;
  static constexpr std::string_view name = "PurchaseItem";
  static constexpr std::array fields = {
      field<&R::product_id>("product_id"),
      field<&R::name>("name"),
      field<&R::quantity>("quantity"),
      field<&R::unit_cost>("unit_cost"),
      field<&R::total>("total"),
      field<&R::cases>("cases"),
      field<&R::units_per_case>("units_per_case"),
      field<&R::loose_units>("loose_units"),
      field<&R::expiry_date>("expiry_date"),
      field<&R::sale_price>("sale_price"),
  };
};

template <>
struct Schema<purchases::Purchase> {
  using R = purchases::Purchase;
  static constexpr std::string_view name = "Purchase";
  static constexpr std::array fields = {
      field<&R::terms>("terms"),
      field<&R::allocated_paid>("allocated_paid"),
      field<&R::returned_total>("returned_total"),
      field<&R::refunded_total>("refunded_total"),
      field<&R::allocated_credit>("allocated_credit"),
      field<&R::returnable_quantities>("returnable_quantities"),
      field<&R::id>("id"),
      field<&R::created_at>("created_at"),
      field<&R::supplier_id>("supplier_id"),
      field<&R::supplier_name>("supplier_name"),
      field<&R::items>("items"),
      field<&R::total>("total"),
      field<&R::note>("note"),
      field<&R::document_date>("document_date"),
      field<&R::amount_paid>("amount_paid"),
      field<&R::discount>("discount"),
      field<&R::status>("status"),
      field<&R::user_id>("user_id"),
      field<&R::user_name>("user_name"),
      // Replies and versions stored before it was kept read as 0.
      field<&R::version>("version", FieldOptions{.absent = Absent::Keep}),
  };
};

template <>
struct Schema<purchases::PurchaseVersion> {
  using R = purchases::PurchaseVersion;
  static constexpr std::string_view name = "PurchaseVersion";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::purchase_id>("purchaseId"),
      field<&R::version>("version"),
      field<&R::payload>("payload"),
      field<&R::changed_by>("changedBy"),
      field<&R::changed_at>("changedAt"),
  };
};

}  // namespace kr::json
