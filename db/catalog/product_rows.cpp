/*
 * Maps a selected row to a Product by column position, so the select list and the indexes in the
 * mapper must change together. Core columns are read directly and an error in one ends the whole
 * row. Later columns go through helpers that replace a NULL or a database Error with a default, so
 * one bad optional value does not hide the article.
 */
#include "db/catalog/product_rows.h"

#include "db/error.h"

namespace kr::db {

const std::string_view product_select_columns =
    "id, barcodes, name, category, brand, price, cost, stock, min_stock, unit, plu, wholesale_enabled, "
    "wholesale_price, wholesale_min_qty, vat_rate, supplier, image, short_label, button_color, "
    "allow_price_override, is_active, barcode, pack_size, shelf, status, max_discount_percent, target_margin, note, "
    "sku, family_id, barcode_metadata, product_type, pack_variants, tags, scale_enabled, tare_weight, label_format";

namespace {

// A read that falls back instead of failing the row.
template <class F, class T>
auto or_else(F&& read, T fallback) -> decltype(read()) {
  // Only Error is caught; any other exception still leaves the mapper.
  try {
    return read();
  } catch (const Error&) {
    return fallback;
  }
}

template <class T>
T list_or_empty(const Row& r, int i, T (*reader)(std::string_view)) {
  // Yields an empty list for NULL, so the optional packs and tags end up set and their JSON keys
  // are written as [].
  if (r.is_null(i)) return {};
  return or_else([&] { return reader(r.text_view(i)); }, T{});
}

}  // namespace

Product product_from_row(const Row& r) {
  Product p;
  p.id = r.text(0);
  {
    const std::string_view codes = r.text_view(1);  // NULL or a number fails the row
    // Only the parsing falls back to no codes; the column read above stays outside it.
    p.barcodes = or_else([&] { return string_list_from_json(codes); }, std::vector<std::string>());
  }
  p.name = r.text(2);
  p.category = r.text(3);
  p.brand = r.text(4);
  p.price = r.real(5);
  p.cost = r.real(6);
  p.stock = r.real(7);
  p.min_stock = r.real(8);
  p.unit = r.text(9);
  p.plu = r.text(10);
  p.wholesale_enabled = r.boolean(11);
  p.wholesale_price = r.real(12);
  p.wholesale_min_qty = r.real(13);
  p.vat_rate = r.real(14);
  p.supplier = r.text(15);
  p.image = r.text(16);
  p.short_label = r.text(17);
  p.button_color = r.text(18);
  p.allow_price_override = r.boolean(19);
  p.is_active = r.boolean(20);
  p.barcode = r.opt_text(21);
  p.pack_size = r.real(22);
  p.shelf = r.opt_text(23);
  p.status = r.opt_text(24);
  p.max_discount_percent = r.real(25);
  p.target_margin = r.opt_real(26);
  p.note = r.opt_text(27);
  p.sku = r.opt_text(28);
  p.family_id = or_else([&] { return r.opt_text(29); }, std::optional<std::string>());
  // Derivation needs `barcodes` and `barcode` filled in above. It runs for NULL or unreadable
  // metadata; a stored empty list parses and is kept empty.
  bool derived = r.is_null(30);
  if (!derived) {
    try {
      p.barcode_metadata = barcode_metadata_from_json(r.text_view(30));
    } catch (const Error&) {
      derived = true;
    }
  }
  if (derived) p.barcode_metadata = derive_barcode_metadata(p.barcodes, p.barcode);
  p.product_type = r.is_null(31) ? "stock" : or_else([&] { return r.text(31); }, std::string("stock"));
  p.pack_variants = list_or_empty(r, 32, &pack_variants_from_json);
  p.tags = list_or_empty(r, 33, &string_list_from_json);
  // The three scale fields are always set here, so a product read from a row and written back
  // stores these values instead of leaving the columns as they were.
  p.scale_enabled = r.is_null(34) ? false : or_else([&] { return r.boolean(34); }, false);
  p.tare_weight = r.is_null(35) ? 0.0 : or_else([&] { return r.real(35); }, 0.0);
  p.label_format =
      r.is_null(36) ? std::string("standard") : or_else([&] { return r.text(36); }, std::string("standard"));
  return p;
}

}  // namespace kr::db
