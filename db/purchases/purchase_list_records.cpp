/*
 * Turns purchase records into JSON text, and reads a variant's stored attributes back into a map.
 * Records with a Schema go through json::to_json_text, which takes the keys from that table. The
 * variant and the attachment content are assembled by hand, so a field added to either struct
 * appears only once its writer is extended too.
 */
#include "db/purchases/purchase_list_records.h"

#include <array>

#include <nlohmann/json.hpp>

#include "db/json/write.h"

namespace kr::purchases {

std::string write_purchase_return_json(const PurchaseReturn& r) { return json::to_json_text(r); }
std::string write_supplier_payment(const SupplierPayment& p) { return json::to_json_text(p); }
std::string write_purchase_attachment(const PurchaseAttachment& a) { return json::to_json_text(a); }

std::string write_purchase_variant(const PurchaseVariant& v) {
  std::string out = "{";
  json::write_key(out, "productId");
  json::write_string(out, v.product_id);
  out += ',';
  json::write_key(out, "parentId");
  json::write_string(out, v.parent_id);
  out += ',';
  json::write_key(out, "label");
  json::write_string(out, v.label);
  out += ',';
  json::write_key(out, "attributes");
  out += '{';
  bool first = true;
  // The map iterates in key order, so equal attributes give equal text; an empty map leaves
  // "attributes":{}.
  for (const auto& [k, value] : v.attributes) {
    if (!first) out += ',';
    first = false;
    json::write_key(out, k);
    json::write_string(out, value);
  }
  return out + "}}";
}

std::string write_purchase_attachment_content(const PurchaseAttachmentContent& a) {
  std::string out = "{";
  json::write_key(out, "attachment");
  json::append_json(out, a.attachment);
  out += ',';
  json::write_key(out, "content");
  // Up to 8 MiB travel as one number per byte: written from a table of the
  // 256 texts rather than through a general number writer.
  static const auto digits = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) t[i] = std::to_string(i);
    return t;
  }();
  // A byte needs at most three digits and a comma, hence 4 per byte; the 3 covers the opening
  // bracket and the closing "]}".
  out.reserve(out.size() + a.content.size() * 4 + 3);
  out += '[';
  for (std::size_t i = 0; i < a.content.size(); ++i) {
    if (i) out += ',';
    // Content bytes are std::uint8_t, so the index stays within 0 to 255.
    out += digits[a.content[i]];
  }
  return out + "]}";
}

std::string write_purchases(const std::vector<Purchase>& list) { return json::to_json_text(list); }
std::string write_purchase_returns(const std::vector<PurchaseReturn>& list) { return json::to_json_text(list); }
std::string write_supplier_payments(const std::vector<SupplierPayment>& list) { return json::to_json_text(list); }
std::string write_purchase_attachments(const std::vector<PurchaseAttachment>& list) {
  return json::to_json_text(list);
}
std::string write_purchase_versions(const std::vector<PurchaseVersion>& list) { return json::to_json_text(list); }

std::string write_purchase_variants(const std::vector<PurchaseVariant>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    out += write_purchase_variant(list[i]);
  }
  return out + "]";
}

std::map<std::string, std::string> read_variant_attributes(std::string_view text) {
  // The false argument turns parse exceptions off: malformed text comes back as a discarded value,
  // tested below.
  const auto v = nlohmann::json::parse(text, nullptr, false);
  std::map<std::string, std::string> out;
  if (v.is_discarded() || !v.is_object()) return {};
  for (auto it = v.begin(); it != v.end(); ++it) {
    // One value that is not text drops the whole set, including pairs already collected:
    // {"size":"M","rank":2} gives an empty map.
    if (!it.value().is_string()) return {};
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

}  // namespace kr::purchases
