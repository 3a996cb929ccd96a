#include "db/catalog/product_write.h"

#include <cmath>

#include <fmt/format.h>

#include "db/catalog/price_journal.h"
#include "db/catalog/product_codes.h"
#include "db/catalog/product_draft.h"
#include "db/catalog/product_family.h"
#include "db/catalog/product_listing.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/migrations/catalog_reference.h"
#include "db/pos_options/pos_options.h"
#include "db/stock/stock_locks.h"
#include "db/stock/stock_opening.h"
#include "db/util/normalize_name.h"
#include "db/util/bounds.h"

namespace kr::db {

namespace {

// Numbers refused before any statement: a non-finite value would be stored
// but could never be read back from the written JSON form.
void check_numbers(const Product& p, bool as_stored) {
  const std::pair<const char*, double> numbers[] = {
      {"price", p.price},
      {"cost", p.cost},
      {"stock", p.stock},
      {"minStock", p.min_stock},
      {"wholesalePrice", p.wholesale_price},
      {"wholesaleMinQty", p.wholesale_min_qty},
      {"vatRate", p.vat_rate},
      {"packSize", p.pack_size},
      {"maxDiscountPercent", p.max_discount_percent},
      {"targetMargin", p.target_margin.value_or(0)},
  };
  for (const auto& [key, value] : numbers)
    if (!std::isfinite(value)) fail(fmt::format("Nombre invalide pour « {} »", key));
  if (!as_stored) {
    check_product_figures(p);
    check_product_texts(p);
  }
  require_id(p.id);
  if (!as_stored) require_name(p.name);
}

constexpr const char* kInsert =
    "INSERT INTO products (id, barcodes, name, category, brand, price, cost, stock, min_stock, unit, plu, "
    "wholesale_enabled, wholesale_price, wholesale_min_qty, vat_rate, supplier, image, short_label, button_color, "
    "allow_price_override, is_active, barcode, pack_size, shelf, status, max_discount_percent, target_margin, note, "
    "sku, family_id, barcode_metadata, product_type, brand_id, aisle_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, "
    "{p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}, {p14}, {p15}, {p16}, {p17}, {p18}, {p19}, {p20}, {p21}, {p22}, "
    "{p23}, {p24}, {p25}, {p26}, {p27}, {p28}, {p29}, {p30}, {p31}, {p32}, (SELECT id FROM catalog_brands WHERE "
    "normalized_name = {p33} AND archived_at IS NULL), (SELECT id FROM catalog_aisles WHERE normalized_name = {p34} "
    "AND archived_at IS NULL)) ON CONFLICT(id) DO UPDATE SET barcodes = excluded.barcodes, "
    "name = excluded.name, category = excluded.category, brand = excluded.brand, price = excluded.price, "
    "cost = excluded.cost, min_stock = excluded.min_stock, unit = excluded.unit, plu = excluded.plu, "
    "wholesale_enabled = excluded.wholesale_enabled, wholesale_price = excluded.wholesale_price, "
    "wholesale_min_qty = excluded.wholesale_min_qty, vat_rate = excluded.vat_rate, supplier = excluded.supplier, "
    "image = excluded.image, short_label = excluded.short_label, button_color = excluded.button_color, "
    "allow_price_override = excluded.allow_price_override, is_active = excluded.is_active, "
    "barcode = excluded.barcode, pack_size = excluded.pack_size, shelf = excluded.shelf, status = excluded.status, "
    "max_discount_percent = excluded.max_discount_percent, target_margin = excluded.target_margin, "
    "note = excluded.note, sku = excluded.sku, family_id = excluded.family_id, "
    "barcode_metadata = excluded.barcode_metadata, product_type = excluded.product_type, "
    "brand_id = excluded.brand_id, aisle_id = excluded.aisle_id";

}  // namespace

void check_product_figures(const Product& p) {
  for (double amount : {p.price, p.cost, p.wholesale_price}) require_amount(amount);
  for (double quantity : {p.min_stock, p.wholesale_min_qty, p.pack_size}) require_quantity(quantity);
  // The checkout refuses a line outside these: an article saved with one
  // could never be sold.
  if (!(p.vat_rate >= 0 && p.vat_rate <= 100)) fail("Taux de TVA invalide : entre 0 et 100");
}

void check_product_texts(const Product& p) {
  for (const std::string* text : {&p.category, &p.brand, &p.unit, &p.plu, &p.supplier, &p.short_label,
                                  &p.button_color})
    require_name(*text);
  for (const auto* text : {&p.label_format, &p.barcode, &p.shelf, &p.status, &p.note, &p.sku})
    if (*text) require_name(**text);
  for (const std::string& code : p.barcodes) require_name(code);
  for (const ProductBarcode& code : p.barcode_metadata) require_name(code.code);
  if (p.pack_variants)
    for (const PackVariant& pack : *p.pack_variants) {
      require_name(pack.name);
      if (pack.barcode) require_name(*pack.barcode);
      for (const std::string& code : pack.barcodes) require_name(code);
    }
}

void refuse_new_negative_cost(const Product& p, const std::optional<StoredPricing>& before) {
  if (p.cost < 0 && (!before || before->cost != p.cost)) fail("Le prix d'achat ne peut pas être négatif");
}

void check_product_type(const Product& p) {
  if (p.product_type == "stock") return;
  if (p.product_type == "service") {
    if (p.stock != 0 || p.min_stock != 0) fail("Un service ne peut pas avoir de stock");
    return;
  }
  fail("Type d\u2019article invalide");
}

void refuse_stocked_article_as_service(Connection& c, const Product& p) {
  if (p.product_type != "service") return;
  // The save writes no stock: an article holding some, turned into a
  // service, would keep it and its layers where no correction, count or
  // sale moves them again.
  const bool stocked = c.exists(c.render("SELECT 1 FROM products WHERE id = {p1} AND product_type <> 'service' AND "
                                         "(stock > 0.0001 OR stock < -0.0001)"),
                                {p.id});
  if (stocked) fail("Un service ne peut pas avoir de stock");
}

void write_product_row(Connection& c, const Product& p, bool as_stored) {
  check_product_type(p);
  refuse_stocked_article_as_service(c, p);
  if (p.tare_weight && (!std::isfinite(*p.tare_weight) || *p.tare_weight < 0))
    fail("Scale tare must be a finite, non-negative weight in kilograms");
  check_numbers(p, as_stored);
  const bool sqlite = c.is_sqlite();
  c.execute(c.render(kInsert),
            {p.id, string_list_to_json(p.barcodes), p.name, p.category, p.brand, p.price, p.cost, p.stock,
             p.min_stock, p.unit, p.plu, p.wholesale_enabled, p.wholesale_price, p.wholesale_min_qty, p.vat_rate,
             p.supplier, p.image, p.short_label, p.button_color, p.allow_price_override, p.is_active,
             p.barcode, p.pack_size, p.shelf, p.status, p.max_discount_percent, p.target_margin, p.note, p.sku,
             p.family_id, barcode_metadata_to_json(p.barcode_metadata), p.product_type, normalize_name(p.brand),
             normalize_name(p.shelf.value_or(""))});
  c.execute(c.render(sqlite ? "UPDATE products SET scale_enabled = COALESCE({p1}, scale_enabled), tare_weight = "
                              "COALESCE({p2}, tare_weight), label_format = COALESCE({p3}, label_format) WHERE id = {p4}"
                            : "UPDATE products SET scale_enabled = COALESCE({p1}::boolean, scale_enabled), tare_weight "
                              "= COALESCE({p2}::double precision, tare_weight), label_format = COALESCE({p3}::text, "
                              "label_format) WHERE id = {p4}"),
            {p.scale_enabled, p.tare_weight, p.label_format, p.id});
  if (p.pack_variants)
    c.execute(c.render("UPDATE products SET pack_variants = {p1} WHERE id = {p2}"),
              {pack_variants_to_json(*p.pack_variants), p.id});
  if (p.tags) c.execute(c.render("UPDATE products SET tags = {p1} WHERE id = {p2}"), {string_list_to_json(*p.tags), p.id});
}

std::optional<StoredPricing> load_product_pricing(Connection& c, const std::string& id) {
  return c.optional(c.render("SELECT name, cost, price, stock FROM products WHERE id = {p1}"), {id},
                    [](const Row& r) { return StoredPricing{r.text(0), r.real(1), r.real(2), r.real(3)}; });
}

void load_product_family(Connection& c, Product& p) {
  const FamilyRef family = resolve_product_family(c, p.family_id, p.category);
  p.family_id = family.id;
  p.category = family.name;
}

void resolve_catalog_references(Connection& c, Product& p) {
  const auto brand = ensure_catalog_reference(c, CatalogRefKind::Brand, p.brand);
  p.brand = brand ? brand->name : "";
  const auto aisle = ensure_catalog_reference(c, CatalogRefKind::Aisle, p.shelf.value_or(""));
  p.shelf = aisle ? std::optional(aisle->name) : std::nullopt;
}

namespace {

// Under the save's locks: the code-owners' key, then the article's stock
// lock. The stored stock decides whether the article may become a service
// and what the price journal starts from: another till receiving or selling
// it in between must land first, as it does for every stock writer.
void lock_for_save(Connection& c, const std::string& id) {
  lock_product_codes(c);
  stock::lock_products_for_stock(c, {id});
}

// How the caller read the article it saves: as stored (its own price), or
// as the listing shows it, whose price may be the average of its batches.
struct ReadFrom {
  bool listing = false;
  std::optional<double> listed_price;
};

bool moved_price(double before, double after) { return std::fabs(before - after) >= kPriceChangeTolerance; }

// A whole article read from a list priced at its batches' average holds that
// average, not the article's own price: a rename or a scale setting would
// store it and journal a price change under a person who made none. The
// price shown is left for the stored one; a price typed differs from it.
void keep_own_price_under_average(Connection& c, Product& p, const StoredPricing& before, const ReadFrom& from) {
  if (!from.listing || !moved_price(before.price, p.price)) return;
  if (!pos::pos_options_read(c).weighted_average_pricing) return;
  const bool shown_now = [&] {
    const auto average = batch_weighted_sale_price(c, p.id);
    return average && !moved_price(*average, p.price);
  }();
  if (shown_now || (from.listed_price && !moved_price(*from.listed_price, p.price))) p.price = before.price;
}

void save_locked(Connection& c, Product& p, const ProductActor& actor, const ReadFrom& from) {
  load_product_family(c, p);
  resolve_catalog_references(c, p);
  ProductCodeOwners owners = load_owners_of_codes(c, p);
  dedupe_product_barcodes(owners, p);
  const auto before = load_product_pricing(c, p.id);
  // An article another window or till put in the recycle bin is brought
  // back by restoring it: a form still open on it would make it anew,
  // with its stock booked a second time as opening stock beside the
  // binned copy.
  if (!before && c.exists(c.render("SELECT 1 FROM archived_products WHERE id = {p1}"), {p.id}))
    fail("Cet article a été supprimé : restaurez-le depuis la corbeille");
  refuse_new_negative_cost(p, before);
  if (before) keep_own_price_under_average(c, p, *before, from);
  write_product_row(c, p);
  if (before) {
    p.stock = before->stock;
    if (auto change = price_change_kind(p.id, before->name, before->cost, before->price, p.cost, p.price, actor.id,
                                        actor.name, "edit"))
      insert_price_change(c, *change);
  } else if (p.product_type != "service") {
    // A new article's first stock enters the books as opening stock, as
    // bounded as any stock correction.
    require_quantity(p.stock);
    stock::record_catalogue_stock(c, {{p.id, p.name, p.stock, p.cost, p.price, 0, true}}, actor.id, actor.name);
  }
}

void record_saved(DbState& db, const Product& p, const ProductActor& actor) {
  const std::optional<std::string> actor_id = actor.id.empty() ? std::nullopt : std::optional(actor.id);
  record_domain_event_after_commit(db, {event_kind::kProductUpserted, p.id, actor_id});
  record_domain_event_after_commit(db, {event_kind::kPricingChanged, p.id, actor_id});
}

}  // namespace

Product save_product(DbState& db, Product p, const ProductActor& actor, std::optional<double> listed_price) {
  validate_product_draft(p);
  db.transact([&](Connection& c) {
    lock_for_save(c, p.id);
    save_locked(c, p, actor, ReadFrom{true, listed_price});
  });
  record_saved(db, p, actor);
  return p;
}

void save_product_in(Connection& c, Product& p, const ProductActor& actor) {
  validate_product_draft(p);
  lock_for_save(c, p.id);
  save_locked(c, p, actor, ReadFrom{});
}

void record_product_saved(DbState& db, const Product& p, const ProductActor& actor) { record_saved(db, p, actor); }

std::optional<Product> save_product_merged(DbState& db, const std::string& id,
                                           const std::function<Product(Product)>& merge, const ProductActor& actor) {
  std::optional<Product> out;
  db.transact([&](Connection& c) {
    lock_for_save(c, id);
    auto stored = stored_product(c, id);
    if (!stored) return;
    Product p = merge(std::move(*stored));
    p.id = id;
    validate_product_draft(p);
    save_locked(c, p, actor, ReadFrom{});
    out = std::move(p);
  });
  if (out) record_saved(db, *out, actor);
  return out;
}

}  // namespace kr::db
