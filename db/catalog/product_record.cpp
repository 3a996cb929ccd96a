/*
 * Passes catalogue records to and from JSON through the schemas declared beside the structs, so a
 * field's key, default or omission is changed there and not here. The content tag hashes that same
 * JSON, and the barcode derivation builds metadata from plain codes when none can be read from
 * storage.
 */
#include "db/catalog/product_record.h"

#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::db {

Product read_catalog_product_arg(const nlohmann::json& value) { return json::read_value_as<Product>(value); }

std::vector<Product> read_product_list_arg(const nlohmann::json& value) {
  return json::read_value_as<std::vector<Product>>(value);
}

Product product_from_json(std::string_view text) { return json::read_text_as<Product>(text); }

std::vector<ProductBarcode> barcode_metadata_from_json(std::string_view text) {
  return json::read_text_as<std::vector<ProductBarcode>>(text);
}

std::vector<PackVariant> pack_variants_from_json(std::string_view text) {
  return json::read_text_as<std::vector<PackVariant>>(text);
}

std::vector<std::string> string_list_from_json(std::string_view text) {
  return json::read_text_as<std::vector<std::string>>(text);
}

std::string product_to_json(const Product& p) { return json::to_json_text(p); }

void write_product_json(const Product& p, std::string& out) { json::append_json(out, p); }

std::string pack_variants_to_json(const std::vector<PackVariant>& packs) { return json::to_json_text(packs); }

std::string barcode_metadata_to_json(const std::vector<ProductBarcode>& codes) { return json::to_json_text(codes); }

std::string string_list_to_json(const std::vector<std::string>& texts) { return json::to_json_text(texts); }

// Hashes every field the JSON emits, stock and price included, so a change to any of them or to
// the schema's field order gives another tag. A `length` beyond the digest returns all of it.
std::string product_content_tag(const Product& p, std::size_t length) {
  return sha256_digest(product_to_json(p)).substr(0, length);
}

std::vector<ProductBarcode> derive_barcode_metadata(const std::vector<std::string>& codes,
                                                    const std::optional<std::string>& single) {
  // With codes {" 12 ", "", "34", "12"} and single "34", the result is 12 (primary) and 34; each
  // keeps the defaults of one unit per scan and a printed label.
  std::vector<ProductBarcode> out;
  auto take = [&](std::string_view raw) {
    const std::string_view code = trim_unicode_white_space(raw);
    if (code.empty()) return;
    for (const auto& e : out)
      if (e.code == code) return;
    // `out` is still empty only for the first code kept, which makes that one primary.
    out.push_back(ProductBarcode{.code = std::string(code), .kind = "unit", .primary = out.empty()});
  };
  for (const auto& c : codes) take(c);
  if (single) take(*single);
  return out;
}

}  // namespace kr::db
