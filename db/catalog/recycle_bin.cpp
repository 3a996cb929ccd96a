#include "db/catalog/recycle_bin.h"

#include <nlohmann/json.hpp>

#include "db/catalog/product_codes.h"
#include "db/catalog/product_rows.h"
#include "db/catalog/product_write.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/json/write.h"
#include "db/stock/stock_locks.h"
#include "db/util/ids.h"

namespace kr::db {
namespace {

constexpr const char* kArchive =
    "INSERT INTO archived_products (id, name, category, barcode, price, cost, stock, archived_at, archived_by, "
    "payload) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}) ON CONFLICT(id) DO UPDATE SET "
    "name = excluded.name, category = excluded.category, barcode = excluded.barcode, price = excluded.price, "
    "cost = excluded.cost, stock = excluded.stock, archived_at = excluded.archived_at, "
    "archived_by = excluded.archived_by, payload = excluded.payload";

nlohmann::ordered_json archived_json(const ArchivedProduct& a) {
  nlohmann::ordered_json o;
  o["id"] = a.id;
  o["name"] = a.name;
  o["category"] = a.category;
  o["barcode"] = a.barcode;
  o["price"] = a.price;
  o["cost"] = a.cost;
  o["stock"] = a.stock;
  o["archivedAt"] = a.archived_at;
  o["archivedBy"] = a.archived_by;
  o["payload"] = a.payload;
  return o;
}

std::string dump(const nlohmann::ordered_json& v) {
  try {
    return kr::json::json_value_text(v);
  } catch (const Error& e) {
    fail(std::string("JSON error: ") + e.what());
  }
}

// The caller holds the article's stock lock: a sale on another till lands
// first, and the bin keeps the stock it left.
void delete_one(Connection& c, const std::string& id, const std::string& archived_by) {
  archive_product_row(c, id, archived_by);
  // The layers of stock the article was given (its first stock, goods that
  // came back) belong to no document: they go with it, as its stock does.
  // Those of a purchase, a correction or an assembly still hold it back.
  c.execute(c.render("DELETE FROM inventory_batches WHERE product_id = {p1} AND buying_mode IN ('opening', 'return') "
                     "AND NOT EXISTS (SELECT 1 FROM purchase_batch_links l WHERE l.batch_id = inventory_batches.id)"),
            {id});
  c.execute(c.render("DELETE FROM products WHERE id = {p1}"), {id});
}

}  // namespace

std::string archived_product_to_json(const ArchivedProduct& a) { return dump(archived_json(a)); }

std::string archived_products_to_json(const std::vector<ArchivedProduct>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& a : list) arr.push_back(archived_json(a));
  return dump(arr);
}

void archive_product_row(Connection& c, const std::string& id, const std::string& archived_by) {
  const auto product = c.optional(
      c.render(std::string("SELECT ") + std::string(product_select_columns) + " FROM products WHERE id = {p1}"), {id},
      [](const Row& r) { return product_from_row(r); });
  if (!product) return;
  const std::string payload = product_to_json(*product);
  const std::string barcode = product->barcodes.empty() ? std::string() : product->barcodes.front();
  c.execute(c.render(kArchive), {product->id, product->name, product->category, barcode, product->price,
                                 product->cost, product->stock, now_timestamp_text(), archived_by, payload});
}

void delete_product_to_bin(DbState& db, const std::string& id, const std::string& archived_by) {
  db.transact([&](Connection& c) {
    stock::lock_products_for_stock(c, {id});
    delete_one(c, id, archived_by);
  });
  record_domain_event_after_commit(db, {event_kind::kProductDeleted, id, std::nullopt});
}

std::int64_t bulk_delete_products_to_bin(DbState& db, const std::vector<std::string>& ids,
                                         const std::string& archived_by) {
  return db.transact([&](Connection& c) {
    stock::lock_products_for_stock(c, ids);
    std::int64_t count = 0;
    for (const auto& id : ids) {
      delete_one(c, id, archived_by);
      ++count;
    }
    return count;
  });
}

std::vector<ArchivedProduct> list_archived_products(DbState& db) {
  return db.run([](Connection& c) {
    return c.list(
        "SELECT id, name, category, barcode, price, cost, stock, archived_at, archived_by, payload "
        "FROM archived_products ORDER BY archived_at DESC LIMIT 2000",
        {}, [](const Row& r) {
          return ArchivedProduct{r.text(0), r.text(1), r.text(2), r.text(3), r.real(4),
                                 r.real(5),  r.real(6), r.text(7), r.text(8), r.text(9)};
        });
  });
}

Product restore_archived_product(DbState& db, const std::string& id) {
  return db.run([&](Connection& c) {
    Transaction tx(c);
    // Serialises this code writer with the other tills before owners are read.
    lock_product_codes(c);
    stock::lock_products_for_stock(c, {id});
    // The bin's record read under those locks: read before them, a second
    // restore of the same article waited and then wrote its old record over
    // the article the first brought back (or back from a later deletion).
    const auto payload = c.optional(c.render("SELECT payload FROM archived_products WHERE id = {p1}"), {id},
                                    [](const Row& r) { return r.text(0); });
    if (!payload) fail("Archived product not found");
    Product p = product_from_json(*payload);
    load_product_family(c, p);
    ProductCodeOwners owners = load_owners_of_codes(c, p);
    dedupe_product_barcodes(owners, p);
    write_product_row(c, p);
    // Over a live row of the same id the write keeps that row's stock: reply
    // what is stored.
    p.stock = c.one(c.render("SELECT stock FROM products WHERE id = {p1}"), {p.id},
                    [](const Row& r) { return r.real(0); });
    c.execute(c.render("DELETE FROM archived_products WHERE id = {p1}"), {id});
    tx.commit();
    return p;
  });
}

void purge_archived_product(DbState& db, const std::string& id) {
  db.run([&](Connection& c) { c.execute(c.render("DELETE FROM archived_products WHERE id = {p1}"), {id}); });
}

}  // namespace kr::db
