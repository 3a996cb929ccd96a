#include "db/purchases/purchase_records.h"

namespace kr::json {

purchases::AmountByProduct Codec<purchases::AmountByProduct>::from_value(const nlohmann::json& v) {
  if (!v.is_object()) fail(type_message(v, "a map"));
  purchases::AmountByProduct out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = Codec<double>::from_value(it.value());
  return out;
}

purchases::AmountByProduct Codec<purchases::AmountByProduct>::from_text(TextReader& t) {
  const auto c = t.peek();
  if (!c) t.fail_peek("EOF while parsing a value");
  if (*c != '{') t.fail_invalid_type("a map");
  t.begin_object();
  purchases::AmountByProduct out;
  bool first = true;
  std::string scratch;
  while (const auto key = t.next_key(first, scratch)) {
    std::string k(*key);
    t.object_colon();
    out[std::move(k)] = t.read_f64("f64");
  }
  t.end_object();
  return out;
}

void Codec<purchases::AmountByProduct>::write(std::string& out, const purchases::AmountByProduct& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ',';
    first = false;
    write_key(out, k);
    write_number(out, v);
  }
  out += '}';
}

}  // namespace kr::json

namespace kr::purchases {

InvoiceTerms read_invoice_terms(const nlohmann::json& value) { return json::read_value_as<InvoiceTerms>(value); }

InvoiceTerms read_invoice_terms_text(std::string_view text) { return json::read_text_as<InvoiceTerms>(text); }

std::string write_invoice_terms(const InvoiceTerms& terms) { return json::to_json_text(terms); }

std::vector<PurchaseLinePayload> read_purchase_lines(const nlohmann::json& value) {
  return json::read_value_as<std::vector<PurchaseLinePayload>>(value);
}

std::string write_purchase_item(const PurchaseItem& item) { return json::to_json_text(item); }

std::string write_purchase_result_json(const Purchase& purchase) { return json::to_json_text(purchase); }

std::string write_purchase_version(const PurchaseVersion& version) { return json::to_json_text(version); }

}  // namespace kr::purchases
