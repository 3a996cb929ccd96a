#include "db/catalog/variant_matrix.h"

#include <cmath>
#include <unordered_set>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "db/catalog/product_codes.h"
#include "db/catalog/product_rows.h"
#include "db/catalog/product_write.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/stock/stock_opening.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::db {
namespace {

// Unicode lower case by the language-neutral mappings.
std::string lower(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  return U_FAILURE(status) ? std::string(text) : out;
}

bool valid_amount(double v) { return std::isfinite(v) && v >= 0; }

// The checks that need no database, in the order the refusals are given.
void check_grid(const std::vector<ProductVariantMatrixRow>& rows) {
  if (rows.empty() || rows.size() > kMaxMatrixRows) fail("La matrice doit contenir entre 1 et 100 variantes");
  std::unordered_set<std::string> labels, skus;
  for (const auto& row : rows) {
    const std::string label(trim_white_space(row.label));
    if (label.empty()) fail("Chaque variante doit avoir un libellé");
    for (const std::string* text : {&label, &row.sku, &row.barcode}) require_name(*text);
    if (row.attributes.size() > kMaxMatrixRows) fail("Trop d'attributs pour " + label);
    for (const auto& [name, value] : row.attributes.items()) {
      require_name(name);
      require_name(value.get_ref<const std::string&>());
    }
    if (!labels.insert(lower(label)).second) fail("Variante en double : " + label);
    if (!valid_amount(row.price) || !valid_amount(row.stock) || !amount_in_bounds(row.price) ||
        !quantity_in_bounds(row.stock))
      fail("Prix ou stock invalide pour " + label);
    const std::string sku(trim_white_space(row.sku));
    if (!sku.empty() && !skus.insert(lower(sku)).second) fail("Référence en double : " + sku);
  }
}

Product variant_of(const Product& parent, const ProductVariantMatrixRow& row, const std::string& label,
                   const std::string& sku) {
  Product v = parent;
  v.id = new_id("variant");
  v.name = parent.name + " \u2014 " + label;
  v.short_label = std::string(trim_white_space(parent.short_label + " " + label));
  v.price = row.price;
  // A new article: it takes no cost below 0 from a parent that kept one.
  v.cost = std::max(0.0, parent.cost);
  v.stock = row.stock;
  const std::string code(trim_white_space(row.barcode));
  v.barcodes = code.empty() ? std::vector<std::string>{} : std::vector<std::string>{code};
  v.barcode = std::nullopt;
  v.barcode_metadata = derive_barcode_metadata(v.barcodes);
  drop_pack_codes(v);
  v.sku = sku.empty() ? std::nullopt : std::optional(sku);
  v.plu = "";
  v.is_active = row.active;
  v.status = row.active ? "active" : "inactive";
  return v;
}

}  // namespace

std::vector<Product> product_variant_matrix_post(DbState& db, const std::string& parent_id,
                                                 const std::vector<ProductVariantMatrixRow>& rows,
                                                 const ProductActor& actor) {
  check_grid(rows);
  return db.transact([&](Connection& c) {
    // Serialises this code writer with the other tills before owners are read.
    lock_product_codes(c);
    const std::string root =
        c.one(c.render("SELECT COALESCE((SELECT parent_id FROM purchase_product_variants WHERE product_id = {p1}), "
                       "{p1})"),
              {parent_id}, [](const Row& r) { return r.text(0); });
    const Product parent =
        c.one(c.render(std::string("SELECT ") + std::string(product_select_columns) + " FROM products WHERE id = {p1}" +
                       (c.is_sqlite() ? "" : " FOR UPDATE")),
              {root}, product_from_row);
    // A deleted variant's link would keep its label taken for good.
    c.execute(c.render("DELETE FROM purchase_product_variants WHERE parent_id = {p1} AND product_id NOT IN "
                       "(SELECT id FROM products)"),
              {root});
    // The stored labels and references are put in lower case here, by the
    // same Unicode rules as the new ones: the databases' own lower() leaves
    // "É" as it is (SQLite) or follows the server's locale, so "Été" typed
    // again would pass beside the stored "Été" on one database and not the
    // other.
    std::unordered_set<std::string> labels, skus;
    c.each(c.render("SELECT label FROM purchase_product_variants WHERE parent_id = {p1}"), {root},
           [&](const Row& r) { labels.insert(lower(trim_white_space(r.text(0)))); });
    c.each("SELECT sku FROM products WHERE sku IS NOT NULL AND trim(sku) <> ''", {},
           [&](const Row& r) { skus.insert(lower(trim_white_space(r.text(0)))); });
    ProductCodeOwners owners = load_product_barcodes(c);

    std::vector<Product> out;
    std::vector<stock::CatalogueStock> opening;
    const std::string link = c.render(
        "INSERT INTO purchase_product_variants (product_id, parent_id, label, attributes_json) VALUES ({p1}, {p2}, "
        "{p3}, {p4})");
    for (const auto& row : rows) {
      const std::string label(trim_white_space(row.label));
      const std::string sku(trim_white_space(row.sku));
      if (!labels.insert(lower(label)).second) fail("La variante « " + label + " » existe déjà");
      if (!sku.empty() && !skus.insert(lower(sku)).second) fail("La référence « " + sku + " » existe déjà");
      Product v = variant_of(parent, row, label, sku);
      dedupe_product_barcodes(owners, v);
      write_product_row(c, v);
      c.execute(link, {v.id, root, label, row.attributes.dump()});
      if (v.product_type != "service") opening.push_back({v.id, v.name, v.stock, v.cost, v.price, 0, true});
      out.push_back(std::move(v));
    }
    // A new variant's stock enters the books as a new article's does: as
    // opening stock at the parent's cost.
    stock::record_catalogue_stock(c, opening, actor.id, actor.name);
    return out;
  });
}

}  // namespace kr::db
