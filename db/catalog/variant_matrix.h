#pragma once
// Creating a grid of variant products under one parent. Each variant is a
// full product copied from the root parent with its own label, code, SKU,
// price, stock and active flag, and is linked to that root in
// purchase_product_variants (variants never hang from a variant). All or
// nothing.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/catalog/product_record.h"
#include "db/catalog/product_write.h"
#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::db {

struct ProductVariantMatrixRow {
  std::string label;
  nlohmann::json attributes = nlohmann::json::object();  // names to texts
  std::string barcode;
  std::string sku;
  double price = 0;
  double stock = 0;
  bool active = true;
};

// At most this many variants per grid.
inline constexpr std::size_t kMaxMatrixRows = 100;

// Returns the variants created, in row order. Refusals before any write: "La
// matrice doit contenir entre 1 et 100 variantes", "Chaque variante doit
// avoir un libellé", "Variante en double : {label}", "Prix ou stock invalide
// pour {label}", "Référence en double : {sku}"; then, against what is stored,
// "La variante « {label} » existe déjà", "La référence « {sku} » existe
// déjà", the barcode refusal of the product write and the database's texts
// (an unknown parent fails on its missing row). No journal, no domain event.
// Each variant's stock (at most 1,000,000) is booked as opening stock under
// `actor`.
std::vector<Product> product_variant_matrix_post(DbState& db, const std::string& parent_id,
                                                 const std::vector<ProductVariantMatrixRow>& rows,
                                                 const ProductActor& actor);

}  // namespace kr::db

namespace kr::json {
// An object of texts; null is refused like any other non-object.
struct VariantAttributesCodec {
  static nlohmann::json from_value(const nlohmann::json& v) {
    if (!v.is_object()) fail(type_message(v, "a map"));
    for (const auto& [k, value] : v.items())
      if (!value.is_string()) fail(type_message(value, "a string"));
    return v;
  }
  static nlohmann::json from_text(TextReader& t) { return from_value(t.read_any()); }
  static void write(std::string& out, const nlohmann::json& v) { write_json_value(out, v); }
};
}  // namespace kr::json

template <>
struct kr::json::Schema<kr::db::ProductVariantMatrixRow> {
  using R = kr::db::ProductVariantMatrixRow;
  static constexpr std::string_view name = "ProductVariantMatrixRow";
  static constexpr std::array fields = {
      field<&R::label>("label"),
      field<&R::attributes, VariantAttributesCodec>("attributes", {.absent = Absent::Keep}),
      field<&R::barcode>("barcode", {.absent = Absent::Keep}),
      field<&R::sku>("sku", {.absent = Absent::Keep}),
      field<&R::price>("price"),
      field<&R::stock>("stock"),
      field<&R::active>("active", {.absent = Absent::Keep}),
  };
};
