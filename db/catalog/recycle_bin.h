#pragma once
// The recycle bin of products: a deleted product's whole record is copied to
// archived_products in the same transaction that removes its row, so a
// deletion can be undone by a restore until the bin row is purged.
#include <optional>
#include <string>
#include <vector>

#include "db/catalog/product_record.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db {

// One bin row; the summary columns only serve the listing, a restore reads
// nothing but `payload` (the Product JSON text).
struct ArchivedProduct {
  std::string id;
  std::string name;
  std::string category;
  std::string barcode;  // first entry of the product's `barcodes`, or ""
  double price = 0;
  double cost = 0;
  double stock = 0;
  std::string archived_at;  // UTC, three fractional digits, suffix Z
  std::string archived_by;
  std::string payload;
};

// Compact JSON object: id, name, category, barcode, price, cost, stock,
// archivedAt, archivedBy, payload (the Product JSON as one string).
std::string archived_product_to_json(const ArchivedProduct& a);
std::string archived_products_to_json(const std::vector<ArchivedProduct>& list);

// On the caller's transaction: copies the product (when it exists) into the
// bin, replacing a bin row of the same id. An unknown id archives nothing.
void archive_product_row(Connection& c, const std::string& id, const std::string& archived_by);

// Archives then deletes one product in one transaction; an unknown id is no
// error. The article's layers of its first stock and of goods that came back
// go with it. A row that other tables still name (the stock batches of a
// purchase, a correction or an assembly, recipes, supplier catalogue items)
// fails with the database's foreign-key error and nothing is archived. Records products/deleted after the commit (a failure
// there is only logged: the deletion stands).
void delete_product_to_bin(DbState& db, const std::string& id, const std::string& archived_by);

// The same for a list, all or nothing; returns the number of ids processed
// (unknown and repeated ids included). No domain event.
std::int64_t bulk_delete_products_to_bin(DbState& db, const std::vector<std::string>& ids,
                                         const std::string& archived_by);

// The 2000 most recently archived rows, newest first; payloads not parsed.
std::vector<ArchivedProduct> list_archived_products(DbState& db);

// Writes the stored record back as a live product (family re-resolved, codes
// checked against the other products under the code lock) and removes the
// bin row, in one transaction. "Archived product not found" for an id not in
// the bin; the JSON reader's text for an unreadable payload; the "Code-barres"
// refusal when another product now holds one of its codes.
Product restore_archived_product(DbState& db, const std::string& id);

// Removes the bin row; an unknown id is no error.
void purge_archived_product(DbState& db, const std::string& id);

}  // namespace kr::db
