#pragma once
// Reading the article master: the whole catalogue (with batch-weighted sale
// prices when the shop prices by weighted average) and products by id.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/catalog/product_record.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db {

// Every product, in the database's order; prices replaced by the
// batch-weighted average (2 decimals, halves away from zero) for products
// with stock left in batches when `weightedAveragePricing` is on. Read on a
// reader (db/read/reader.h): one committed state, as the lock gave, without
// taking it.
std::vector<Product> products_with_batch_prices(DbState& db);

// The same catalogue as its JSON text, byte for byte what writing
// products_with_batch_prices would give, written row by row as the reader's
// statement yields them: no list of the whole catalogue is ever built, and no
// lock is held.
std::string products_with_batch_prices_json(DbState& db);

// The products of `ids` (unknown ids left out; SQLite follows the order given
// and repeats a repeated id, PostgreSQL gives each once), or nothing when
// `weightedAveragePricing` is on.
std::optional<std::vector<Product>> load_products_by_ids(DbState& db, const std::vector<std::string>& ids);

// One product by its exact id, or nothing. `priced`: with the batch-weighted
// price that the whole listing would show it with; otherwise as stored.
std::optional<Product> product_by_id(DbState& db, const std::string& id, bool priced);
// One product as stored, on the caller's connection (inside its transaction).
std::optional<Product> stored_product(Connection& c, const std::string& id);

// The product holding the trimmed code `code` among its codes (its barcodes
// and barcode), priced as the listing shows it, or nothing: one indexed read
// of the codes' index, for a till that scans before its catalogue is loaded.
// Of several holders (codes kept before writers refused a taken one), the
// smallest id.
std::optional<Product> product_by_code(DbState& db, const std::string& code);

// The first `limit` active products by name (ASCII case set aside, then id),
// priced as the listing shows them: what a sell screen shows while the whole
// catalogue is on its way. `limit` is 1 to 200.
std::vector<Product> first_products_by_name(DbState& db, std::int64_t limit);

// Product id -> weighted average sale price of its batches with stock left.
std::unordered_map<std::string, double> batch_weighted_sale_prices(Connection& c);

// The price the listing shows one product at while weighted-average pricing
// is on: the average of its batches with stock left, to the cent; none when
// it holds no such batch.
std::optional<double> batch_weighted_sale_price(Connection& c, const std::string& id);

}  // namespace kr::db
