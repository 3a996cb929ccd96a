/*
 * Looks the table up in a fixed list and builds the SQL expression from that entry's columns; the
 * caller's text is compared but never copied into the result.
 */
#include "db/util/table_date_column.h"

#include <fmt/format.h>

namespace kr {

namespace {
struct DatedTable {
  std::string_view table;
  std::string_view date_column;
  std::string_view time_column;
};

constexpr DatedTable kDatedTables[] = {
    {"sales", "business_date", "timestamp"},
    {"expenses", "business_date", "timestamp"},
    {"supplier_payments", "business_date", "timestamp"},
    {"cash_movements", "business_date", "timestamp"},
    {"shifts", "business_date", "opened_at"},
    {"work_sessions", "business_date", "start_time"},
    {"purchase_receipts", "document_date", "created_at"},
    // An empty document date counts as none.
    {"purchase_returns", "NULLIF(document_date, '')", "created_at"},
};
}  // namespace

std::string table_date_column(std::string_view table) {
  // These stay for a table not in the list, which leaves posting_day as the only possible source.
  std::string_view date = "NULL", time = "NULL";
  for (const auto& t : kDatedTables) {
    if (t.table == table) {
      date = t.date_column;
      time = t.time_column;
      break;
    }
  }
  // For "shifts" this gives COALESCE(posting_day, business_date, substr(opened_at, 1, 10)).
  return fmt::format("COALESCE(posting_day, {}, substr({}, 1, 10))", date, time);
}

}  // namespace kr
