/*
 * Merges a handed-over sales history into the stored sales by id, with one set of ids covering
 * both the database and the history itself.
 */
#include "db/legacy/localstorage_sales.h"

#include <set>
#include <string>

#include "db/config/text.h"
#include "db/error.h"
#include "db/legacy/legacy_import.h"
#include "db/sales/sale_reads.h"
#include "db/users/users_bootstrap.h"
#include "db/util/ids.h"

namespace kr::legacy {

std::vector<sales::Sale> import_legacy_localstorage_sales(db::DbState& db, const std::vector<sales::Sale>& history) {
  if (history.empty() || users::migration_applied(db, kLocalStorageSalesMark)) return sales::list_sale_rows(db);
  if (history.size() > kMaxLegacyHistory) fail("Legacy sales history is unexpectedly large");
  std::set<std::string> seen = stored_sale_ids(db);
  for (const auto& sale : history) {
    if (db::trim_white_space(sale.id).empty() || db::trim_white_space(sale.timestamp).empty())
      fail("Legacy sales history contains an invalid sale");
    // A repeated id is skipped without an error, so the first of two entries wins.
    if (!seen.insert(sale.id).second) continue;
    sales_import_missing(db, sale);
  }
  // Comes after the loop, so a retry after a failure passes over the sales already stored.
  users::record_migration(db, kLocalStorageSalesMark, now_timestamp_text());
  return sales::list_sale_rows(db);
}

}  // namespace kr::legacy
