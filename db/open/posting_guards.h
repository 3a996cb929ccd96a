#pragma once
// Guards of the eight posting tables, kept by the database itself so they
// hold for every writer on every till:
//  - day state: no new row is inserted into a business day whose state is
//    not 'open' ("journee close ou en cours de cloture"); an upsert meeting
//    its stored row is an update and left to the seal;
//  - seal: once a row carries a closure_id, its date column, posting_day and
//    closure_id no longer change and the row can no longer be deleted
//    ("document scelle par une cloture");
//  - whole seal: a work session, shift, cash movement or sale of a closed
//    day keeps every column as the closure sealed it, except what a later
//    refund or exchange marks on a sale (its refunded lines) and what the
//    opening fills in that was never known (a session's opening cash);
//  - customer returns, append-only, are kept out of a day that is not open
//    by the day guard's text, as the posting tables are.
// Dropped and re-created at every opening, inside the schema transaction, so
// an opened database always carries the current definitions.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"

namespace kr::db {

inline constexpr std::string_view kDayClosed = "journee close ou en cours de cloture";

// The days whose rows a till's own closure sealed, as the merge of its file
// names them for its own transaction ("2025-03-01,2025-03-02"): those rows
// are that till's closed history, not new operations, and pass the day
// guard although the shop closed the same days. Only the merge sets it,
// with set_config(..., true), so it ends with the merge's transaction.
inline constexpr std::string_view kMergeSealedDaysSetting = "kr.merge_sealed_days";
// True when `day` (an SQL expression) is one of those days; false outside
// a merge.
std::string merge_sealed_day_sql(std::string_view day);

struct PostingTable {
  std::string_view table;
  std::string_view date_column;    // sealed with posting_day and closure_id
  std::string_view business_date;  // the business-date expression
  std::string_view time_column;
};

// In the order every step visits them.
std::span<const PostingTable> posting_tables();

// COALESCE(posting_day, business date, substr(time column, 1, 10)) over the
// row's own columns, each prefixed with `prefix` ("" or "NEW.").
std::string posting_day_expression(const PostingTable& t, std::string_view prefix = "");
// The columns that expression reads.
std::vector<std::string> posting_day_columns(const PostingTable& t);
// The expression for the new row of an insert; throws for a table that is
// not a posting table (a programming fault).
std::string day_guard_sql(std::string_view table);

// The day of a row of a dated table (a posting table, or customer_returns:
// its business date, else its issue time's date) over a row prefix, with the
// columns it reads; nothing for another table.
struct RowDay {
  std::string day;
  std::vector<std::string> columns;
};
std::optional<RowDay> dated_row_day(std::string_view table, std::string_view prefix);

void sqlite_posting_guards(Connection& c);
void pg_posting_guards(Connection& c);

}  // namespace kr::db
