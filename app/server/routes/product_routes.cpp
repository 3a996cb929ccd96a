// The product routes: the catalogue as the window reads it, one product by
// id, and the writes through the window's product save, with the caller as
// the actor of its journal and events.

#include <algorithm>
#include <semaphore>
#include <thread>

#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "app/catalog/catalogue_writer.h"
#include "db/auth/permissions.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/product_write.h"
#include "db/catalog/recycle_bin.h"
#include "db/events/domain_events.h"
#include "db/util/ids.h"

namespace kr::app::server {

// A product body: every field optional, none meaning "not given".
struct ProductPayload {
  std::optional<bool> scale_enabled;
  std::optional<double> tare_weight;
  std::optional<std::string> label_format;
  std::optional<std::string> product_type;
  std::optional<std::int64_t> expected_cursor;
  std::optional<std::string> id;
  std::optional<std::vector<std::string>> barcodes;
  std::optional<std::vector<db::ProductBarcode>> barcode_metadata;
  std::optional<std::vector<db::PackVariant>> pack_variants;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<std::string> family_id;
  std::optional<std::string> brand;
  std::optional<double> price;
  std::optional<double> cost;
  std::optional<double> stock;
  std::optional<double> min_stock;
  std::optional<std::string> unit;
  std::optional<std::string> plu;
  std::optional<bool> wholesale_enabled;
  std::optional<double> wholesale_price;
  std::optional<double> wholesale_min_qty;
  std::optional<double> vat_rate;
  std::optional<std::string> supplier;
  std::optional<std::string> image;
  std::optional<std::string> short_label;
  std::optional<std::string> button_color;
  std::optional<bool> allow_price_override;
  std::optional<bool> is_active;
  std::optional<std::string> barcode;
  std::optional<double> pack_size;
  std::optional<std::string> shelf;
  std::optional<std::string> status;
  std::optional<double> max_discount_percent;
  std::optional<double> target_margin;
  std::optional<std::string> note;
  std::optional<std::string> sku;
};

template <>
const RecordSpec<db::ProductBarcode>& record_spec<db::ProductBarcode>() {
  using B = db::ProductBarcode;
  static const RecordSpec<B> spec{"ProductBarcode",
                                  {field("code", &B::code), field("kind", &B::kind),
                                   field_or_default("unitsPerScan", &B::units_per_scan),
                                   field_or_default("primary", &B::primary),
                                   field_or_default("labelPrint", &B::label_print),
                                   field_or_default("valueKind", &B::value_kind)}};
  return spec;
}

template <>
const RecordSpec<db::PackVariant>& record_spec<db::PackVariant>() {
  using V = db::PackVariant;
  static const RecordSpec<V> spec{"PackVariant",
                                  {field("name", &V::name), field("size", &V::size), field("price", &V::price),
                                   field_or_default("barcode", &V::barcode),
                                   field_or_default("barcodes", &V::barcodes)}};
  return spec;
}

template <>
const RecordSpec<ProductPayload>& record_spec<ProductPayload>() {
  using P = ProductPayload;
  static const RecordSpec<P> spec{
      "ProductPayload",
      {field_or_default("scaleEnabled", &P::scale_enabled),
       field_or_default("tareWeight", &P::tare_weight),
       field_or_default("labelFormat", &P::label_format),
       field_or_default("productType", &P::product_type),
       field_or_default("expectedCursor", &P::expected_cursor),
       field_or_default("id", &P::id),
       field_or_default("barcodes", &P::barcodes),
       field_or_default("barcodeMetadata", &P::barcode_metadata),
       field_or_default("packVariants", &P::pack_variants),
       field_or_default("tags", &P::tags),
       field_or_default("name", &P::name),
       field_or_default("category", &P::category),
       field_or_default("familyId", &P::family_id),
       field_or_default("brand", &P::brand),
       field_or_default("price", &P::price),
       field_or_default("cost", &P::cost),
       field_or_default("stock", &P::stock),
       field_or_default("minStock", &P::min_stock, {"alert_threshold", "min_stock"}),
       field_or_default("unit", &P::unit),
       field_or_default("plu", &P::plu),
       field_or_default("wholesaleEnabled", &P::wholesale_enabled),
       field_or_default("wholesalePrice", &P::wholesale_price),
       field_or_default("wholesaleMinQty", &P::wholesale_min_qty),
       field_or_default("vatRate", &P::vat_rate),
       field_or_default("supplier", &P::supplier),
       field_or_default("image", &P::image),
       field_or_default("shortLabel", &P::short_label),
       field_or_default("buttonColor", &P::button_color),
       field_or_default("allowPriceOverride", &P::allow_price_override),
       field_or_default("isActive", &P::is_active),
       field_or_default("barcode", &P::barcode),
       field_or_default("packSize", &P::pack_size),
       field_or_default("shelf", &P::shelf),
       field_or_default("status", &P::status),
       field_or_default("maxDiscountPercent", &P::max_discount_percent),
       field_or_default("targetMargin", &P::target_margin),
       field_or_default("note", &P::note),
       field_or_default("sku", &P::sku)}};
  return spec;
}

namespace {

template <class T, class U>
void take(const std::optional<T>& given, U& field) {
  if (given) field = *given;
}

bool blank(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  return true;
}

}  // namespace

// The body's given fields over the record; the record keeps its id.
db::Product product_from_payload(db::Product p, const ProductPayload& b) {
  take(b.scale_enabled, p.scale_enabled);
  take(b.tare_weight, p.tare_weight);
  take(b.label_format, p.label_format);
  take(b.product_type, p.product_type);
  take(b.barcodes, p.barcodes);
  take(b.barcode_metadata, p.barcode_metadata);
  take(b.pack_variants, p.pack_variants);
  take(b.tags, p.tags);
  take(b.name, p.name);
  take(b.category, p.category);
  // The one field a body can clear: a blank family detaches the product.
  if (b.family_id) p.family_id = blank(*b.family_id) ? std::nullopt : b.family_id;
  take(b.brand, p.brand);
  take(b.price, p.price);
  take(b.cost, p.cost);
  take(b.stock, p.stock);
  take(b.min_stock, p.min_stock);
  take(b.unit, p.unit);
  take(b.plu, p.plu);
  take(b.wholesale_enabled, p.wholesale_enabled);
  take(b.wholesale_price, p.wholesale_price);
  take(b.wholesale_min_qty, p.wholesale_min_qty);
  take(b.vat_rate, p.vat_rate);
  take(b.supplier, p.supplier);
  take(b.image, p.image);
  take(b.short_label, p.short_label);
  take(b.button_color, p.button_color);
  take(b.allow_price_override, p.allow_price_override);
  take(b.is_active, p.is_active);
  take(b.barcode, p.barcode);
  take(b.pack_size, p.pack_size);
  take(b.shelf, p.shelf);
  take(b.status, p.status);
  take(b.max_discount_percent, p.max_discount_percent);
  take(b.target_margin, p.target_margin);
  take(b.note, p.note);
  take(b.sku, p.sku);
  return p;
}

db::Product new_product_from_payload(const ProductPayload& b) {
  db::Product p;
  p.id = b.id ? *b.id : new_id("prod");
  p.product_type = "stock";
  p.unit = "pcs";
  p.status = "active";
  p.pack_size = 1;
  p.max_discount_percent = 100;
  p.is_active = true;
  return product_from_payload(std::move(p), b);
}

namespace {

db::ProductActor actor_of(const AuthContext& who) { return db::ProductActor{who.user_id, who.user_name}; }

void check_body_cursor(db::DbState& db, std::optional<std::int64_t> expected) {
  if (expected) answering(409, [&] { db::check_expected_cursor(db, expected); });
}

LanResponse save_reply(const LanServerState& state, db::DbState& db, db::Product product, const AuthContext& who) {
  // A record the rules refuse (a code another article holds, a service with
  // stock) is the caller's to change: 400 with its text. A phone reads a 500
  // as the PC out of reach and held every later document behind it. The
  // database's own failures stay 500.
  db::Product saved = answering(400, [&] { return db::save_product(db, std::move(product), actor_of(who)); });
  announce_inventory_update(state);
  return json_reply(db::product_to_json(saved));
}

// Whole catalogues written for the LAN at once. Each one keeps a core busy
// for its whole length: twenty phones pulling together would otherwise take
// every core from the tills' checkouts, and hold twenty copies in memory.
// The others wait their turn, answered in full as before.
std::counting_semaphore<>& catalogue_turns() {
  static std::counting_semaphore<> turns(std::max(1u, std::thread::hardware_concurrency() / 4));
  return turns;
}

LanResponse list_handler(const LanServerState& state, LanRequest&) {
  auto db = lan_db(state);
  auto& turns = catalogue_turns();
  turns.acquire();
  struct Release {
    std::counting_semaphore<>& turns;
    ~Release() { turns.release(); }
  } release{turns};
  // Written as it is read, with no list of every product built first.
  return json_reply(db::products_with_batch_prices_json(*db));
}

LanResponse get_handler(const LanServerState& state, LanRequest& req) {
  auto db = lan_db(state);
  auto p = db::product_by_id(*db, path_param(req, "id"), true);
  if (!p) refuse(404, "Product not found");
  return json_reply(db::product_to_json(*p));
}

LanResponse create_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  auto body = read_json_body<ProductPayload>(req);
  require_flag(who, auth::perm::kViewProducts);
  auto db = lan_db(state);
  check_body_cursor(*db, body.expected_cursor);
  auto product = new_product_from_payload(body);
  // An article deleted here is in the recycle bin: a phone's edit of it,
  // sent after the delete, would make it anew with the phone's stock as
  // opening stock beside its binned copy.
  const bool binned = answering(500, [&] {
    return db->run([&](db::Connection& c) {
      return c.exists(c.render("SELECT 1 FROM archived_products WHERE id = {p1}"), {product.id});
    });
  });
  if (binned) refuse(409, "Cet article a été supprimé sur le PC : restaurez-le depuis la corbeille");
  return save_reply(state, *db, std::move(product), who);
}

LanResponse update_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  const std::string& id = path_param(req, "id");
  auto body = read_json_body<ProductPayload>(req);
  require_flag(who, auth::perm::kViewProducts);
  auto db = lan_db(state);
  check_body_cursor(*db, body.expected_cursor);
  // The stored row, not the priced listing: a rename must not save a
  // batch average as the product's price. Read under the save's locks, so
  // that a purchase's new cost landing meanwhile is not written back over.
  auto saved = answering(400, [&] {
    return db::save_product_merged(
        *db, id, [&](db::Product stored) { return product_from_payload(std::move(stored), body); }, actor_of(who));
  });
  if (!saved) refuse(404, "Product not found");
  announce_inventory_update(state);
  return json_reply(db::product_to_json(*saved));
}

LanResponse delete_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  const std::string& id = path_param(req, "id");
  require_flag(who, auth::perm::kViewProducts);
  auto db = lan_db(state);
  answering(500, [&] { db::delete_product_to_bin(*db, id, who.user_name); });
  announce_inventory_update(state);
  return empty_reply(204);
}

}  // namespace

void register_product_routes(Router& r) {
  r.get("/products", Group::Protected, list_handler);
  r.get("/products/{id}", Group::Protected, get_handler);
  r.post("/products", Group::Protected, create_handler);
  r.patch("/products/{id}", Group::Protected, update_handler);
  r.del("/products/{id}", Group::Protected, delete_handler);
}

}  // namespace kr::app::server
