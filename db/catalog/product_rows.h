#pragma once
// Whole product rows: the one column list every reader selects, and the row
// mapper that turns such a row into a Product. The JSON columns never fail a
// row: an unreadable list falls back (derived barcode metadata, empty packs
// and tags); a NULL or mistyped required column fails it with the dialect's
// column error.
#include <string_view>

#include "db/catalog/product_record.h"
#include "db/frame/row.h"

namespace kr::db {

// id, barcodes, name, category, brand, price, cost, stock, min_stock, unit,
// plu, wholesale_enabled, wholesale_price, wholesale_min_qty, vat_rate,
// supplier, image, short_label, button_color, allow_price_override,
// is_active, barcode, pack_size, shelf, status, max_discount_percent,
// target_margin, note, sku, family_id, barcode_metadata, product_type,
// pack_variants, tags, scale_enabled, tare_weight, label_format
extern const std::string_view product_select_columns;

// One row holding product_select_columns in order (either dialect: the
// frame's typed reads carry each dialect's strictness).
Product product_from_row(const Row& r);

}  // namespace kr::db
