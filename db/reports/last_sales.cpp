/*
 * Refuses a malformed end instant before any database work, then reads the kept times inside one
 * read-only call.
 */
#include "db/reports/last_sales.h"

#include "db/error.h"
#include "db/read/reader.h"
#include "db/reports/item_last_sales.h"
#include "db/util/date_format.h"

namespace kr::reports {
namespace {

// Exactly 24 bytes, as "2024-05-31T23:59:59.999Z"; without the milliseconds it has 20 and is
// refused.
bool is_instant_text(std::string_view t) {
  return t.size() == 24 && is_date_text(t.substr(0, 10)) && t[10] == 'T' && t[13] == ':' && t[16] == ':' &&
         t[19] == '.' && t[23] == 'Z';
}

}  // namespace

std::vector<LastSale> last_sales_until(db::DbState& db, const std::string& until) {
  if (!is_instant_text(until)) fail("Date de fin invalide");
  return db::read_only(db, [&](db::Connection& c) { return kept_last_sales_until(c, until); });
}

}  // namespace kr::reports
