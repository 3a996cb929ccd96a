#pragma once
// The sales history an older front end kept in the window's own storage,
// handed over once: the sales the database lacks are written, and the whole
// list of sales comes back. The mark "legacy-localstorage-sales-v1" makes
// the import happen once per database; after it the history is not looked
// at and the list is only read.
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/sales/sale.h"

namespace kr::legacy {

inline constexpr std::string_view kLocalStorageSalesMark = "legacy-localstorage-sales-v1";
inline constexpr std::size_t kMaxLegacyHistory = 100000;

// Every sale, newest first, after the import. An empty history writes no
// mark. Refusals: "Legacy sales history is unexpectedly large" (more than
// 100,000 sales), "Legacy sales history contains an invalid sale" (an id or
// a timestamp blank after trimming), the sales import's and the bounds'
// texts; the sales written before a refusal stay, without the mark, so the
// history may be sent again.
std::vector<sales::Sale> import_legacy_localstorage_sales(db::DbState& db, const std::vector<sales::Sale>& history);

}  // namespace kr::legacy
