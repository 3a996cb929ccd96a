/*
 * Converts purchase records to and from JSON and checks the bounds of invoice terms. The codec for
 * AmountByProduct reads an object of product ids and numbers from a parsed value or straight from
 * text, and writes it back; the functions after it hand whole records to the shared JSON layer.
 * Reading does not check bounds, so the posting calls require_invoice_terms_in_bounds itself.
 */
#include "db/purchases/purchase_records.h"

#include <cmath>

#include "db/util/bounds.h"

namespace kr::json {

purchases::AmountByProduct Codec<purchases::AmountByProduct>::from_value(const nlohmann::json& v) {
  if (!v.is_object()) fail(type_message(v, "a map"));
  purchases::AmountByProduct out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = Codec<double>::from_value(it.value());
  return out;
}

// Takes the object key by key without building a JSON tree first. Text that ends early and text
// that is not an object get separate errors, and for a repeated key the last value stands.
purchases::AmountByProduct Codec<purchases::AmountByProduct>::from_text(TextReader& t) {
  const auto c = t.peek();
  if (!c) t.fail_peek("EOF while parsing a value");
  if (*c != '{') t.fail_invalid_type("a map");
  t.begin_object();
  purchases::AmountByProduct out;
  bool first = true;
  std::string scratch;
  while (const auto key = t.next_key(first, scratch)) {
    // Copied before reading on, as the key may be a view into scratch or the input.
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

namespace kr::purchases {

// Checks sizes, not meaning: whether payment_method is a known one is decided in prepare, and only
// when a payment needs it.
void require_invoice_terms_in_bounds(const InvoiceTerms& t) {
  require_name(t.invoice_number);
  require_name(t.due_date);
  require_name(t.payment_method);
  require_name(t.business_date);
  require_id(t.register_id);
  require_id(t.request_id);
  require_id(t.purchase_order_id);
  // A value that is not a number is refused by the posting with its own text.
  auto amount = [](double x) {
    if (std::isfinite(x)) require_amount(x);
  };
  amount(t.tax_rate);
  amount(t.additional_costs);
  if (t.invoice_total) amount(*t.invoice_total);
  for (const auto& charge : t.landed_charges) {
    require_name(charge.kind);
    require_name(charge.basis);
    amount(charge.amount);
  }
  // The keys come from the caller as much as the prices do, so both are checked.
  for (const auto& [id, price] : t.wholesale_prices) {
    require_id(id);
    amount(price);
  }
}

}  // namespace kr::purchases
