/*
 * Maps unit rows to records and records to JSON, and brings serial numbers to the form in which
 * they are compared. The row mapper and the column list in the header depend on each other by
 * position. Normalising runs in two passes, first dropping white space and then upper-casing what
 * is left.
 */
#include "db/stock/product_unit.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "db/stock/json_number.h"
#include "db/util/utf8.h"

namespace kr::stock {

ProductUnit product_unit_from_row(const db::Row& r) {
  // Indexes 0 to 9 follow kProductUnitColumns; a column inserted there shifts every later read.
  return ProductUnit{r.text(0),      r.text(1),      r.text(2),      r.text(3),      r.text(4),
                     r.opt_text(5), r.opt_text(6), r.opt_text(7), r.opt_text(8), r.opt_text(9)};
}

nlohmann::ordered_json product_unit_json(const ProductUnit& u) {
  nlohmann::ordered_json j;
  j["productId"] = u.product_id;
  j["productName"] = u.product_name;
  j["serial"] = u.serial;
  j["status"] = u.status;
  j["receivedAt"] = u.received_at;
  j["purchaseId"] = json_opt_text(u.purchase_id);
  j["saleId"] = json_opt_text(u.sale_id);
  j["soldAt"] = json_opt_text(u.sold_at);
  j["customerName"] = json_opt_text(u.customer_name);
  j["warrantyUntil"] = json_opt_text(u.warranty_until);
  return j;
}

nlohmann::ordered_json product_units_json(const std::vector<ProductUnit>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& u : list) arr.push_back(product_unit_json(u));
  return arr;
}

std::string normalize_serial(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    // Bytes that do not decode are kept as they are, so only real white space is lost: " ab 12"
    // becomes "ab12" here and "AB12" below.
    if (!(c.valid && is_unicode_white_space(c.code))) kept.append(text.substr(i, c.length));
    i += c.length;
  }
  std::string upper;
  upper.reserve(kept.size());
  icu::StringByteSink<std::string> sink(&upper);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale selects the root mapping, so the result does not vary with the machine's
  // language settings.
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(kept.data(), static_cast<int32_t>(kept.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return kept;  // only on allocation failure
  return upper;
}

}  // namespace kr::stock
