#include "db/catalog/product_import.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "db/catalog/price_journal.h"
#include "db/catalog/product_codes.h"
#include "db/catalog/product_draft.h"
#include "db/catalog/product_write.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/requests/write_requests.h"
#include "db/stock/stock_locks.h"
#include "db/stock/stock_opening.h"
#include "db/util/bounds.h"
#include "db/util/normalize_name.h"

namespace kr::db {
namespace {

// Every column of the product row a batch writes, with its server type.
constexpr const char* kBatchColumns =
    "id text, barcodes text, name text, category text, brand text, price float8, cost float8, stock float8, "
    "min_stock float8, unit text, plu text, wholesale_enabled bool, wholesale_price float8, wholesale_min_qty float8, "
    "vat_rate float8, supplier text, image text, short_label text, button_color text, allow_price_override bool, "
    "is_active bool, barcode text, pack_size float8, shelf text, status text, max_discount_percent float8, "
    "target_margin float8, note text, sku text, family_id text, barcode_metadata text, product_type text";

constexpr const char* kBatchNames[] = {
    "barcodes", "name", "category", "brand", "price", "cost", "stock", "min_stock", "unit", "plu",
    "wholesale_enabled", "wholesale_price", "wholesale_min_qty", "vat_rate", "supplier", "image", "short_label",
    "button_color", "allow_price_override", "is_active", "barcode", "pack_size", "shelf", "status",
    "max_discount_percent", "target_margin", "note", "sku", "family_id", "barcode_metadata", "product_type"};

template <class T>
nlohmann::json opt(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json row_json(const Product& p) {
  return {{"id", p.id}, {"barcodes", string_list_to_json(p.barcodes)}, {"name", p.name}, {"category", p.category},
          {"brand", p.brand}, {"price", p.price}, {"cost", p.cost}, {"stock", p.stock}, {"min_stock", p.min_stock},
          {"unit", p.unit}, {"plu", p.plu}, {"wholesale_enabled", p.wholesale_enabled},
          {"wholesale_price", p.wholesale_price}, {"wholesale_min_qty", p.wholesale_min_qty},
          {"vat_rate", p.vat_rate}, {"supplier", p.supplier}, {"image", p.image}, {"short_label", p.short_label},
          {"button_color", p.button_color}, {"allow_price_override", p.allow_price_override},
          {"is_active", p.is_active}, {"barcode", opt(p.barcode)}, {"pack_size", p.pack_size},
          {"shelf", opt(p.shelf)}, {"status", opt(p.status)}, {"max_discount_percent", p.max_discount_percent},
          {"target_margin", opt(p.target_margin)}, {"note", opt(p.note)}, {"sku", opt(p.sku)},
          {"family_id", opt(p.family_id)}, {"barcode_metadata", barcode_metadata_to_json(p.barcode_metadata)},
          {"product_type", p.product_type}};
}

nlohmann::json links_json(const Product& p) {
  return {{"id", p.id},
          {"brand", normalize_name(p.brand)},
          {"aisle", normalize_name(p.shelf.value_or(""))},
          {"scale_enabled", opt(p.scale_enabled)},
          {"tare_weight", opt(p.tare_weight)},
          {"label_format", opt(p.label_format)},
          {"packs", p.pack_variants ? nlohmann::json(pack_variants_to_json(*p.pack_variants)) : nlohmann::json()},
          {"tags", p.tags ? nlohmann::json(string_list_to_json(*p.tags)) : nlohmann::json()}};
}

std::string batch_insert_sql() {
  std::string cols = "id";
  std::string sets;
  for (const char* n : kBatchNames) {
    cols += std::string(", ") + n;
    if (!sets.empty()) sets += ", ";
    sets += std::string(n) + " = EXCLUDED." + n;
  }
  return "INSERT INTO products (" + cols + ") SELECT " + cols + " FROM jsonb_to_recordset($1::text::jsonb) AS r(" +
         kBatchColumns + ") ON CONFLICT(id) DO UPDATE SET " + sets;
}

constexpr const char* kBatchLinks =
    "UPDATE products p SET brand_id = (SELECT id FROM catalog_brands WHERE normalized_name = u.brand AND "
    "archived_at IS NULL), aisle_id = (SELECT id FROM catalog_aisles WHERE normalized_name = u.aisle AND "
    "archived_at IS NULL), scale_enabled = COALESCE(u.scale_enabled, p.scale_enabled), tare_weight = "
    "COALESCE(u.tare_weight, p.tare_weight), label_format = COALESCE(u.label_format, p.label_format), "
    "pack_variants = COALESCE(u.packs, p.pack_variants), tags = COALESCE(u.tags, p.tags) FROM "
    "jsonb_to_recordset($1::text::jsonb) AS u(id text, brand text, aisle text, scale_enabled bool, tare_weight "
    "float8, label_format text, packs text, tags text) WHERE p.id = u.id";

constexpr const char* kJournalBatch =
    "INSERT INTO price_changes (id, product_id, product_name, field, old_cost, new_cost, old_price, new_price, "
    "user_id, user_name, source, timestamp) SELECT id, product_id, product_name, field, old_cost, new_cost, "
    "old_price, new_price, user_id, user_name, source, timestamp FROM jsonb_to_recordset($1::text::jsonb) AS j(id "
    "text, product_id text, product_name text, field text, old_cost float8, new_cost float8, old_price float8, "
    "new_price float8, user_id text, user_name text, source text, timestamp text)";

// The row checks of the product write, made before any row is written on
// the batch path.
void check_row(const Product& p, bool as_stored) {
  check_product_type(p);
  if (p.tare_weight && (!std::isfinite(*p.tare_weight) || *p.tare_weight < 0))
    fail("Scale tare must be a finite, non-negative weight in kilograms");
  for (double v : {p.price, p.cost, p.stock, p.min_stock, p.wholesale_price, p.wholesale_min_qty, p.vat_rate,
                   p.pack_size, p.max_discount_percent, p.target_margin.value_or(0)})
    if (!std::isfinite(v)) fail("Nombre invalide");
  if (!as_stored) {
    check_product_figures(p);
    check_product_texts(p);
  }
  require_id(p.id);
  if (!as_stored) require_name(p.name);
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> import_batches(const std::vector<std::string>& ids) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t begin = 0;
  std::unordered_set<std::string> in_batch;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (in_batch.size() == kImportBatchRows || in_batch.contains(ids[i])) {
      out.emplace_back(begin, i);
      begin = i;
      in_batch.clear();
    }
    in_batch.insert(ids[i]);
  }
  if (begin < ids.size()) out.emplace_back(begin, ids.size());
  return out;
}

std::int64_t import_products(DbState& db, std::vector<Product> rows, const ProductActor& actor,
                             const std::optional<std::string>& request_id, ImportSource source) {
  const bool shop_copy = source == ImportSource::ShopCopy;
  if (request_id) require_request_id(*request_id);
  for (auto& p : rows) {
    validate_product_draft(p, shop_copy);
    // The stock a row names is what the article will hold, booked as opening
    // stock or a correction: as bounded as either. The shop's own stock is
    // what its receipts and counts made it, each bounded, their sum not.
    if (!shop_copy) require_quantity(p.stock);
  }
  // The rows' text is built only for a keyed import: a phone's copy of the
  // catalogue comes through here unkeyed, thousands of rows at a time.
  const WriteRequest request =
      request_id ? write_request(request_id, "product-import", {{"rows", json::to_json_text(rows)}, {"user", actor.id}})
                 : WriteRequest{};
  db.transact([&](Connection& c) {
    if (write_request_earlier(c, request)) return;
    // Kept first: the import commits with its key or not at all.
    if (request) write_request_keep(c, request, "null");
    // Serialises this code writer with the other tills before owners are read.
    lock_product_codes(c);
    // The rows write each article's stock as an absolute quantity and book
    // the difference from the one read below: a sale of another till between
    // the two would be undone in the stock and drawn a second time from the
    // layers. Every stock writer takes these locks first.
    {
      std::vector<std::string> ids;
      ids.reserve(rows.size());
      for (const auto& p : rows) ids.push_back(p.id);
      stock::lock_products_for_stock(c, std::move(ids));
    }
    ProductCodeOwners owners = shop_copy ? ProductCodeOwners{} : load_product_barcodes(c);
    // Each row's codes replace its article's stored ones, whichever row comes
    // first: a code handed from one article of the list to another is free
    // for it (a catalogue copied from the PC lists its articles in the PC's
    // order, not in the order their codes moved), and two rows claiming one
    // code are still refused.
    for (const auto& p : rows) owners.drop_owner(p.id);
    std::vector<PriceChange> journal;
    // What each row changes in the stock, against the quantity stored before
    // it (a repeated id against its earlier row): opening stock while the
    // shop has not traded or the article never held stock, else a correction.
    const bool traded = stock::shop_has_traded(c);
    struct Known {
      double stock = 0;
      bool opening = true;
    };
    std::unordered_map<std::string, Known> stock_now;
    std::vector<stock::CatalogueStock> brought_in;
    // An article in the recycle bin comes back by its restore: a row naming
    // it would make it anew, its stock opening stock a second time.
    std::unordered_set<std::string> binned;
    c.each("SELECT id FROM archived_products", {}, [&](const Row& r) { binned.insert(r.text(0)); });
    for (auto& p : rows) {
      load_product_family(c, p);
      resolve_catalog_references(c, p);
      if (!shop_copy) dedupe_product_barcodes(owners, p);
      const auto before = load_product_pricing(c, p.id);
      if (!before && binned.contains(p.id)) {
        if (!shop_copy) fail("Cet article a été supprimé : restaurez-le depuis la corbeille");
        // The PC's copy of an article this phone binned (while unpaired):
        // the shop still holds it, so it comes back as the shop holds it,
        // its stock the shop's (its old layers went with the deletion).
        c.execute(c.render("DELETE FROM archived_products WHERE id = {p1}"), {p.id});
      }
      if (!shop_copy) refuse_new_negative_cost(p, before);
      auto known = stock_now.find(p.id);
      if (known == stock_now.end()) {
        const double held = before ? before->stock : 0.0;
        const bool first = !before || (std::fabs(held) < 0.0001 && (std::fabs(p.stock - held) < 0.0001 ||
                                                                    !stock::article_has_stock_history(c, p.id)));
        known = stock_now.emplace(p.id, Known{held, !traded || first}).first;
      }
      // A service holds no stock: nor may a row make one of what an earlier
      // row of the list stocked (its layer would stay behind).
      if (p.product_type == "service" && std::fabs(known->second.stock) > 0.0001) {
        if (!shop_copy) fail("Un service ne peut pas avoir de stock");
        // The shop made a service of an article after its stock went; this
        // phone still holds the stock of its last copy, booked away here as
        // the shop booked it, so that no layer stays behind.
        brought_in.push_back({p.id, p.name, -known->second.stock, p.cost, p.price, known->second.stock,
                              known->second.opening});
        c.execute(c.render("UPDATE products SET stock = 0 WHERE id = {p1}"), {p.id});
        known->second.stock = 0;
      }
      if (p.product_type != "service")
        brought_in.push_back({p.id, p.name, p.stock - known->second.stock, p.cost, p.price, known->second.stock,
                              known->second.opening});
      known->second.stock = p.stock;
      if (c.is_sqlite()) {
        write_product_row(c, p, shop_copy);
        c.execute("UPDATE products SET stock = ?1 WHERE id = ?2", {p.stock, p.id});
      } else {
        check_row(p, shop_copy);
        refuse_stocked_article_as_service(c, p);
      }
      if (before)
        if (auto change = price_change_kind(p.id, before->name, before->cost, before->price, p.cost, p.price,
                                            actor.id, actor.name, "import")) {
          if (c.is_sqlite()) insert_price_change(c, *change);
          else journal.push_back(std::move(*change));
        }
    }
    if (c.is_sqlite()) {
      stock::record_catalogue_stock(c, brought_in, actor.id, actor.name);
      return;
    }
    // Every row is checked before the first is written; then batches of
    // rows in which no id repeats, so that the last row of an id wins.
    std::vector<std::string> ids;
    for (const auto& p : rows) ids.push_back(p.id);
    const std::string insert = batch_insert_sql();
    for (const auto& [begin, end] : import_batches(ids)) {
      nlohmann::json products = nlohmann::json::array(), links = nlohmann::json::array();
      for (std::size_t i = begin; i < end; ++i) {
        products.push_back(row_json(rows[i]));
        links.push_back(links_json(rows[i]));
      }
      c.execute(insert, {products.dump()});
      c.execute(kBatchLinks, {links.dump()});
    }
    for (std::size_t begin = 0; begin < journal.size(); begin += kImportBatchRows) {
      nlohmann::json changes = nlohmann::json::array();
      for (std::size_t i = begin; i < std::min(journal.size(), begin + kImportBatchRows); ++i) {
        const PriceChange& ch = journal[i];
        changes.push_back({{"id", ch.id}, {"product_id", ch.product_id}, {"product_name", ch.product_name},
                           {"field", ch.field}, {"old_cost", ch.old_cost}, {"new_cost", ch.new_cost},
                           {"old_price", ch.old_price}, {"new_price", ch.new_price}, {"user_id", ch.user_id},
                           {"user_name", ch.user_name}, {"source", ch.source}, {"timestamp", ch.timestamp}});
      }
      c.execute(kJournalBatch, {changes.dump()});
    }
    stock::record_catalogue_stock(c, brought_in, actor.id, actor.name);
  });
  return static_cast<std::int64_t>(rows.size());
}

}  // namespace kr::db
