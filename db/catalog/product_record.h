#pragma once
// The catalogue article as every part of the system handles it, with its
// barcodes and pack variants, and their one JSON form (record.h): camelCase
// keys in field order, an object or an array of the values, compact.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/json/record.h"

namespace kr::db {

// One scanned code and what one scan of it means.
struct ProductBarcode {
  std::string code;
  std::string kind;  // "unit", "pack" or "weighted" once validated
  double units_per_scan = 1;
  bool primary = false;
  bool label_print = true;
  std::optional<std::string> value_kind;  // "price" or "weight" for a weighted code

  bool operator==(const ProductBarcode&) const = default;
};

// A pack in which the product is also sold.
struct PackVariant {
  std::string name;
  double size = 0;
  double price = 0;
  std::optional<std::string> barcode;
  std::vector<std::string> barcodes;

  bool operator==(const PackVariant&) const = default;
};

struct Product {
  std::string id;
  std::string product_type = "stock";
  std::vector<std::string> barcodes;
  std::vector<ProductBarcode> barcode_metadata;
  std::string name;
  std::optional<std::string> family_id;
  std::string category;
  std::string brand;
  double price = 0;
  double cost = 0;
  double stock = 0;
  double min_stock = 0;
  std::string unit;
  std::string plu;
  std::optional<bool> scale_enabled;
  std::optional<double> tare_weight;
  std::optional<std::string> label_format;
  bool wholesale_enabled = false;
  double wholesale_price = 0;
  double wholesale_min_qty = 0;
  double vat_rate = 0;
  std::string supplier;
  std::string image;
  std::string short_label;
  std::string button_color;
  bool allow_price_override = false;
  bool is_active = true;
  std::optional<std::string> barcode;
  double pack_size = 1;
  std::optional<std::string> shelf;
  std::optional<std::string> status;
  double max_discount_percent = 100;
  std::optional<double> target_margin;
  std::optional<std::string> note;
  std::optional<std::string> sku;
  std::optional<std::vector<PackVariant>> pack_variants;
  std::optional<std::vector<std::string>> tags;

  bool operator==(const Product&) const = default;
};

// Readers (messages as record.h gives them; the text readers add the
// position). A product from a parsed value (the `product` argument of a
// save) and a list of them; a product from JSON text (an archived payload).
Product read_catalog_product_arg(const nlohmann::json& value);
std::vector<Product> read_product_list_arg(const nlohmann::json& value);
Product product_from_json(std::string_view text);
// The stored list columns.
std::vector<ProductBarcode> barcode_metadata_from_json(std::string_view text);
std::vector<PackVariant> pack_variants_from_json(std::string_view text);
std::vector<std::string> string_list_from_json(std::string_view text);

// Writers: all give the same bytes for the same record.
std::string product_to_json(const Product& p);
void write_product_json(const Product& p, std::string& out);
std::string pack_variants_to_json(const std::vector<PackVariant>& packs);

// An article's packs as a new article made from it takes them: the codes
// are the first article's own, and a second article under them could not be
// saved again, nor told apart at the till.
inline void drop_pack_codes(Product& p) {
  if (!p.pack_variants) return;
  for (PackVariant& pack : *p.pack_variants) {
    pack.barcode.reset();
    pack.barcodes.clear();
  }
}
std::string barcode_metadata_to_json(const std::vector<ProductBarcode>& codes);
std::string string_list_to_json(const std::vector<std::string>& texts);

// The first `length` lowercase hex digits of the SHA-256 of product_to_json.
std::string product_content_tag(const Product& p, std::size_t length = 12);

// "unit" entries for the distinct trimmed non-blank codes of `codes` then
// `single`, the first one primary.
std::vector<ProductBarcode> derive_barcode_metadata(const std::vector<std::string>& codes,
                                                    const std::optional<std::string>& single = std::nullopt);

}  // namespace kr::db

namespace kr::json {

template <>
struct Schema<db::ProductBarcode> {
  using R = db::ProductBarcode;
  static constexpr std::string_view name = "ProductBarcode";
  static constexpr std::array fields = {
      field<&R::code>("code"),
      field<&R::kind>("kind"),
      field<&R::units_per_scan>("unitsPerScan", {.absent = Absent::Keep}),
      field<&R::primary>("primary", {.absent = Absent::Keep}),
      field<&R::label_print>("labelPrint", {.absent = Absent::Keep}),
      field<&R::value_kind>("valueKind"),
  };
};

template <>
struct Schema<db::PackVariant> {
  using R = db::PackVariant;
  static constexpr std::string_view name = "PackVariant";
  static constexpr std::array fields = {
      field<&R::name>("name"),
      field<&R::size>("size"),
      field<&R::price>("price"),
      field<&R::barcode>("barcode", {.emit = Emit::WhenSet}),
      field<&R::barcodes>("barcodes", {.absent = Absent::Keep, .emit = Emit::WhenNotEmpty}),
  };
};

template <>
struct Schema<db::Product> {
  using R = db::Product;
  static constexpr std::string_view name = "Product";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::product_type>("productType", {.absent = Absent::Keep}),
      field<&R::barcodes>("barcodes"),
      field<&R::barcode_metadata>("barcodeMetadata", {.absent = Absent::Keep}),
      field<&R::name>("name"),
      field<&R::family_id>("familyId"),
      field<&R::category>("category"),
      field<&R::brand>("brand"),
      field<&R::price>("price"),
      field<&R::cost>("cost"),
      field<&R::stock>("stock"),
      field<&R::min_stock>("minStock"),
      field<&R::unit>("unit"),
      field<&R::plu>("plu"),
      field<&R::scale_enabled>("scaleEnabled", {.emit = Emit::WhenSet}),
      field<&R::tare_weight>("tareWeight", {.emit = Emit::WhenSet}),
      field<&R::label_format>("labelFormat", {.emit = Emit::WhenSet}),
      field<&R::wholesale_enabled>("wholesaleEnabled"),
      field<&R::wholesale_price>("wholesalePrice"),
      field<&R::wholesale_min_qty>("wholesaleMinQty"),
      field<&R::vat_rate>("vatRate"),
      field<&R::supplier>("supplier"),
      field<&R::image>("image"),
      field<&R::short_label>("shortLabel"),
      field<&R::button_color>("buttonColor"),
      field<&R::allow_price_override>("allowPriceOverride"),
      field<&R::is_active>("isActive"),
      field<&R::barcode>("barcode", {.absent = Absent::KeepInObject}),
      field<&R::pack_size>("packSize"),
      field<&R::shelf>("shelf", {.absent = Absent::KeepInObject}),
      field<&R::status>("status", {.absent = Absent::KeepInObject}),
      field<&R::max_discount_percent>("maxDiscountPercent", {.absent = Absent::Keep}),
      field<&R::target_margin>("targetMargin"),
      field<&R::note>("note"),
      field<&R::sku>("sku"),
      field<&R::pack_variants>("packVariants", {.emit = Emit::WhenSet}),
      field<&R::tags>("tags", {.emit = Emit::WhenSet}),
  };
};

}  // namespace kr::json
