#pragma once
// Variants made from the purchase screen: a new catalogue product copied
// from a parent and told apart by a label, with the link between the two
// kept in purchase_product_variants (one label once under a parent). The
// catalogue's variant matrix writes the same links with attributes of its
// own.
#include <string>
#include <vector>

#include "db/catalog/product_record.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_list_records.h"

namespace kr::purchases {

// The variant: the parent's record with a new "variant-…" id, the name and
// short label "{parent} — {label trimmed}", stock 0, the trimmed barcode as
// its only code (none when blank), no legacy barcode, no SKU, an empty PLU.
// The link keeps the label as given. Refusals: "Indiquez le nom de la
// variante" (blank label, before anything is read), the missing parent's
// no-row text, the duplicate-code text of the product write, the unique key
// of (parent, label); nothing of a refused variant remains. On PostgreSQL
// the product-code key, then the parent's row, are held to the commit.
db::Product purchase_variant_insert(db::DbState& db, const std::string& parent_id, const std::string& label,
                                    const std::string& barcode);

// Every link, by label.
std::vector<PurchaseVariant> purchase_variants_query(db::DbState& db);

}  // namespace kr::purchases
