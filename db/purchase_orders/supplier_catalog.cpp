/*
 * Checks one supplier's terms for a product, stores them as a single row per supplier and product
 * pair, and reads rows back with both names joined in. A save validates its input before opening
 * the transaction. Inside it, the save looks up the supplier and the product, clears competing
 * preferred marks, upserts the row, and reads back what the table now holds. Loading and saving
 * share one SELECT and one row reader, so both answer the same shape. Deactivating is a plain
 * update that keeps the row.
 */
#include "db/purchase_orders/supplier_catalog.h"

#include <cmath>

#include "db/error.h"
#include "db/open/time_text.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::purchase_orders {
namespace {

// The column order is a contract with read_item, which reads by position: a column added in the
// middle shifts every index after it. Both joins are inner, so an entry whose contact or product
// row is missing does not come back at all.
constexpr std::string_view kSelect =
    "SELECT c.id,c.supplier_id,s.name,c.product_id,p.name,c.supplier_sku,c.units_per_pack,c.minimum_order_packs,"
    "c.lead_time_days,c.unit_cost,c.price_valid_until,c.target_stock,c.preferred,c.active,c.updated_at "
    "FROM supplier_catalog_items c JOIN contacts s ON s.id=c.supplier_id JOIN products p ON p.id=c.product_id";

SupplierCatalogItem read_item(const db::Row& r) {
  SupplierCatalogItem i;
  i.id = r.text(0);
  i.supplier_id = r.text(1);
  i.supplier_name = r.text(2);
  i.product_id = r.text(3);
  i.product_name = r.text(4);
  i.supplier_sku = r.text(5);
  i.units_per_pack = r.real(6);
  i.minimum_order_packs = r.real(7);
  i.lead_time_days = r.i64(8);
  i.unit_cost = r.real(9);
  i.price_valid_until = r.opt_text(10);
  i.target_stock = r.real(11);
  i.preferred = r.boolean(12);
  i.active = r.boolean(13);
  i.updated_at = r.text(14);
  return i;
}

// The finite test matters for infinity, which would pass x > 0; NaN already fails the comparison.
bool positive(double x) { return std::isfinite(x) && x > 0; }
// Zero passes here, so a unit cost or target stock of 0 is accepted, while a pack size of 0 is
// refused by positive.
bool not_negative(double x) { return std::isfinite(x) && x >= 0; }

// Runs before any database work. The broad checks come first, so a blank supplier or a negative
// cost gets its own message before the general bounds helpers see the values. A lead time of 0
// days is valid.
void check_input(const SupplierCatalogInput& in) {
  if (trim_unicode_white_space(in.supplier_id).empty() || trim_unicode_white_space(in.product_id).empty())
    fail("Le fournisseur et le produit sont obligatoires");
  if (!positive(in.units_per_pack) || !positive(in.minimum_order_packs) || in.lead_time_days < 0 ||
      !not_negative(in.unit_cost) || !not_negative(in.target_stock))
    fail("Pack, minimum, délai, coût et stock cible doivent être valides");
  require_quantity(in.units_per_pack);
  require_quantity(in.minimum_order_packs);
  require_quantity(in.target_stock);
  require_amount(in.unit_cost);
  if (in.id) require_id(*in.id);
  require_name(in.supplier_sku);
  if (in.price_valid_until) require_name(*in.price_valid_until);
}

}  // namespace

SupplierCatalogInput read_supplier_catalog_input(const nlohmann::json& value) {
  return json::read_value_as<SupplierCatalogInput>(value);
}

std::string write_supplier_catalog_item(const SupplierCatalogItem& item) { return json::to_json_text(item); }

std::string write_supplier_catalog_items(const std::vector<SupplierCatalogItem>& items) {
  return json::to_json_text(items);
}

std::vector<SupplierCatalogItem> supplier_catalog_load(db::DbState& db) {
  return db.run([](db::Connection& c) { return c.list(std::string(kSelect) + " ORDER BY s.name,p.name", {}, read_item); });
}

// The result is read from the table rather than built from the input, because the id generated
// here may go unused: when the pair already has a row, that row keeps its own id.
SupplierCatalogItem supplier_catalog_upsert(db::DbState& db, const SupplierCatalogInput& in) {
  check_input(in);
  // An empty id would be stored as such and block the next one: blank means
  // none.
  const std::string id = in.id && !trim_unicode_white_space(*in.id).empty() ? *in.id : new_id("sci");
  const std::string at = db::rfc3339_auto_now();
  return db.transact([&](db::Connection& c) {
    // The lock must come before the reads and updates below, and PostgreSQL releases it when the
    // transaction ends. It is keyed on the product, the scope within which only one entry may be
    // preferred. The exists call serves merely to run the SELECT.
    if (c.is_postgres())
      c.exists("SELECT pg_advisory_xact_lock(hashtext('kr:supplier-catalog:' || $1)::bigint)", {in.product_id});
    // The type condition refuses a contact that exists but is not a supplier.
    const bool supplier =
        c.exists(c.render("SELECT 1 FROM contacts WHERE id={p1} AND type='supplier'"), {in.supplier_id});
    const bool product = c.exists(c.render("SELECT 1 FROM products WHERE id={p1}"), {in.product_id});
    if (!supplier || !product) fail("Fournisseur ou produit introuvable");
    // Runs before the upsert. If the pair's row is "sci-1" and a blank input id produced "sci-2",
    // this also clears the mark on "sci-1"; the conflict branch below then sets it again from the
    // input.
    if (in.preferred)
      c.execute(c.pick("UPDATE supplier_catalog_items SET preferred=0 WHERE product_id=?1 AND id<>?2",
                       "UPDATE supplier_catalog_items SET preferred=FALSE WHERE product_id=$1 AND id<>$2"),
                {in.product_id, id});
    // The SET list omits id, so an existing row keeps it. It does include active, so saving an
    // archived entry with active left at its default of true brings it back into use.
    c.execute(c.render("INSERT INTO supplier_catalog_items (id,supplier_id,product_id,supplier_sku,units_per_pack,"
                       "minimum_order_packs,lead_time_days,unit_cost,price_valid_until,target_stock,preferred,active,"
                       "updated_at) VALUES ({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10},{p11},{p12},{p13}) "
                       "ON CONFLICT(supplier_id,product_id) DO UPDATE SET supplier_sku=excluded.supplier_sku,"
                       "units_per_pack=excluded.units_per_pack,minimum_order_packs=excluded.minimum_order_packs,"
                       "lead_time_days=excluded.lead_time_days,unit_cost=excluded.unit_cost,"
                       "price_valid_until=excluded.price_valid_until,target_stock=excluded.target_stock,"
                       "preferred=excluded.preferred,active=excluded.active,updated_at=excluded.updated_at"),
              {id, in.supplier_id, in.product_id, in.supplier_sku, in.units_per_pack, in.minimum_order_packs,
               in.lead_time_days, in.unit_cost, in.price_valid_until, in.target_stock, in.preferred, in.active, at});
    // Looks up by pair, since the local id may not be the stored one.
    const auto stored = c.optional(c.render(std::string(kSelect) + " WHERE c.supplier_id={p1} AND c.product_id={p2}"),
                                   {in.supplier_id, in.product_id}, read_item);
    if (!stored) fail("Référence fournisseur introuvable");
    return *stored;
  });
}

void supplier_catalog_deactivate(db::DbState& db, const std::string& id) {
  require_id(id);
  const std::string at = db::rfc3339_auto_now();
  // One statement clears both flags, so an archived entry is not left preferred. Archiving an
  // entry twice succeeds and refreshes updated_at again, because the row still matches by id.
  const std::int64_t changed = db.run([&](db::Connection& c) {
    return c.execute(c.pick("UPDATE supplier_catalog_items SET active=0,preferred=0,updated_at=?1 WHERE id=?2",
                            "UPDATE supplier_catalog_items SET active=FALSE,preferred=FALSE,updated_at=$1 WHERE id=$2"),
                     {at, id});
  });
  if (changed == 0) fail("Référence fournisseur introuvable");
}

}  // namespace kr::purchase_orders
