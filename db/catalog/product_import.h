#pragma once
// Importing a list of products: every row checked and written as a single
// save would (family, brand and aisle resolved, codes checked against every
// other product and against the earlier rows), all or nothing. Unlike a
// save, an imported row's stock replaces the stored one: the phones' copy of
// the catalogue is stored through this path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/catalog/product_record.h"
#include "db/catalog/product_write.h"
#include "db/frame/db_state.h"

namespace kr::db {

// Rows per statement of a PostgreSQL import batch.
inline constexpr std::size_t kImportBatchRows = 500;

// Who the rows come from. A user's import is checked as a save would be. A
// phone's copy of its shop's catalogue is the PC's listing, the shop's own
// data as the PC holds it: codes shared between articles, an older negative
// cost, prices, VAT rates, texts and packs stored before their bounds and a
// stock above one line's bound stay as they are, since refusing them would
// fail every copy and leave the phone on its old catalogue for good; an
// article the phone binned comes out of its bin as the PC's row.
enum class ImportSource { User, ShopCopy };

// Returns the number of rows. The first failing row's message ends the call
// (no row number) and nothing is stored. A changed cost or price of a stored
// product is journaled with the source "import" under `actor`. No domain
// event. With a `request_id`, the same import sent again (its reply lost)
// writes nothing and answers its count: each row's stock would otherwise be
// set again, undoing what was sold or received since, as a correction.
std::int64_t import_products(DbState& db, std::vector<Product> rows, const ProductActor& actor,
                             const std::optional<std::string>& request_id = std::nullopt,
                             ImportSource source = ImportSource::User);

// Consecutive runs of at most kImportBatchRows rows in which no id occurs
// twice (a repeated id starts the next run, so the last row of an id wins):
// each run is [begin, end) of `ids`.
std::vector<std::pair<std::size_t, std::size_t>> import_batches(const std::vector<std::string>& ids);

}  // namespace kr::db
