/*
 * Turns a catalogue product into a variant by copying the parent's row in memory, replacing what
 * must differ, and writing the copy as a product of its own together with a link row. Both writes
 * share one immediate transaction, so a refusal at either step leaves neither behind. The listing
 * reads the link table alone and parses the stored attributes of each row.
 */
#include "db/purchases/purchase_variants.h"

#include "db/catalog/product_codes.h"
#include "db/catalog/product_rows.h"
#include "db/catalog/product_write.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::purchases {

db::Product purchase_variant_insert(db::DbState& db, const std::string& parent_id, const std::string& label,
                                    const std::string& barcode) {
  const std::string trimmed_label(db::trim_white_space(label));
  if (trimmed_label.empty()) fail("Indiquez le nom de la variante");
  require_id(parent_id);
  // Bounds are checked on the label as given, since the link row stores that and not the trimmed
  // form.
  require_name(label);
  require_name(barcode);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // Serialises the code writers of every till before owners are read.
    db::lock_product_codes(c);
    const db::Product parent =
        c.one(c.render(std::string("SELECT ") + std::string(db::product_select_columns) +
                       " FROM products WHERE id = {p1}" + (c.is_postgres() ? " FOR UPDATE" : "")),
              {parent_id}, db::product_from_row);
    db::Product v = parent;
    v.id = new_id("variant");
    v.name = parent.name + " \u2014 " + trimmed_label;
    v.short_label = v.name;
    // A new article: it takes no cost below 0 from a parent that kept one.
    v.cost = std::max(0.0, parent.cost);
    v.stock = 0;
    const std::string code(db::trim_white_space(barcode));
    v.barcodes = code.empty() ? std::vector<std::string>{} : std::vector<std::string>{code};
    v.barcode_metadata = db::derive_barcode_metadata(v.barcodes);
    // The copy still carries the parent's codes at this point. They are cleared before the owners
    // are loaded, because that lookup works from the codes left in v; a code kept here would be
    // treated as shared with the parent.
    v.barcode = std::nullopt;
    db::drop_pack_codes(v);
    v.sku = std::nullopt;
    v.plu = "";
    db::ProductCodeOwners owners = db::load_owners_of_codes(c, v);
    db::dedupe_product_barcodes(owners, v);
    db::write_product_row(c, v);
    // Written after the product row, so the link names a product that already exists.
    c.execute(c.render("INSERT INTO purchase_product_variants (product_id, parent_id, label, attributes_json) "
                       "VALUES ({p1}, {p2}, {p3}, '{}')"),
              {v.id, parent_id, label});
    return v;
  });
}

std::vector<PurchaseVariant> purchase_variants_query(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT product_id, parent_id, label, attributes_json FROM purchase_product_variants ORDER BY label",
                  {}, [](const db::Row& r) {
                    return PurchaseVariant{r.text(0), r.text(1), r.text(2), read_variant_attributes(r.text_view(3))};
                  });
  });
}

}  // namespace kr::purchases
