#pragma once
// The reads of stored sales behind the front end's sales history, customer
// purchases, receipt search, product view and sales cache, plus the one
// small write the till makes to cost a quantity by its batches. Each call
// takes the database lock itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"
#include "db/sales/receipt_code.h"
#include "db/sales/sale.h"
#include "db/sales/sales_figures.h"

namespace kr::sales {

// Every sale, newest timestamp first.
std::vector<Sale> list_sale_rows(db::DbState& db);

// At most `limit` sales, newest first (timestamp, then id, descending),
// those after the sale (timestamp, id) `after` when given. Each page is one hold of the lock, so a
// reader walking the whole history lets the tills write between pages.
std::vector<Sale> sale_rows_page(db::DbState& db, const std::optional<std::pair<std::string, std::string>>& after, std::int64_t limit);

// The two reads above on a connection the caller holds, inside its
// transaction, for reports that read several tables as one state.
std::vector<Sale> list_sale_rows(db::Connection& c);
std::vector<Sale> sale_rows_page(db::Connection& c, const std::optional<std::pair<std::string, std::string>>& after,
                                 std::int64_t limit);
// The sales whose timestamp text lies in [from, before), through the
// timestamps' index, one at a time, in no order to rely on; a range of
// years is read in pages, never held at once.
void each_sale_in_timestamps(db::Connection& c, std::string_view from, std::string_view before,
                             FunctionRef<void(Sale&&)> fn);
// The sales of the days from..to, bounds put in order, chosen as
// sales_between_dates chooses them (by business date, or by timestamp for a
// sale without one), a page of at most `limit` at a time through the index of
// the sales' days: newest day first, then newest timestamp, then highest id;
// the page after `after` (the cursor the previous page ended with), and the
// cursor of the next page when more follow. Refuses "sales:bad-range" for a
// bound that is no date and "Curseur de page invalide" for a cursor that is
// none of these; a page costs about its own sales, however long the range.
struct SalesPage {
  std::vector<Sale> sales;
  std::optional<std::string> salesCursor;
};
SalesPage sales_page_of_days(db::DbState& db, std::string from, std::string to,
                             const std::optional<std::string>& after, std::int64_t limit);
// The sales timed in [from, before) (RFC 3339 texts, compared as the
// timestamps are stored), a page of at most `limit` at a time through the
// timestamps' index, newest first, then highest id; the page after `after`
// and the cursor of the next page when more follow. Refuses "sales:bad-range"
// for a bound that is no time and "Curseur de page invalide" for a cursor
// that is none of these.
SalesPage sales_page_of_times(db::DbState& db, const std::string& from, const std::string& before,
                              const std::optional<std::string>& after, std::int64_t limit);
std::string write_sales_page_json(const SalesPage& page);

// The sales sales_between_dates gives, in its order, one at a time and
// never held at once (on PostgreSQL through a cursor of the server, on
// SQLite as the statement steps), until `fn` answers false. Reads inside
// the caller's transaction (a read transaction on PostgreSQL).
void each_sale_between_dates(db::Connection& c, std::string from, std::string to, FunctionRef<bool(Sale&&)> fn);
// The stored sales of these ids, in no order to rely on, in one statement
// (an id no sale holds is left out).
std::vector<Sale> sales_of_ids(db::Connection& c, const std::vector<std::string>& ids);
// Every sale on account to a customer once, in no order to rely on, one at
// a time.
void each_credit_sale(db::Connection& c, FunctionRef<void(Sale&&)> fn);
// The sales on account to one customer whose timestamp text is before
// `before`, newest timestamp first (then highest id), a few at a time
// through the index of each customer's sales on account, until `fn`
// answers false.
void each_credit_sale_of(db::Connection& c, const std::string& client_id, const std::string& before,
                         FunctionRef<bool(Sale&&)> fn);
// That index; run at every opening, inside the schema step.
void install_credit_sales_index(db::Connection& c);
// The index of the sales by business day, then time and id, that the pages of
// sales_page_of_days read; run at every opening, inside the schema step.
void install_sale_day_index(db::Connection& c);
// Every sale once, in no particular order, handed over one at a time so that
// a report over years of sales never holds them all.
void each_sale_row(db::Connection& c, FunctionRef<void(Sale&&)> fn);

// The sales of the days from..to, both inclusive (swapped when from > to):
// by business date, or by timestamp for a sale without one. A bound that is
// not a "%Y-%m-%d" date gives every sale.
std::vector<Sale> sales_between_dates(db::DbState& db, std::string from, std::string to);

// The same range holding a line whose id is exactly `product_id`; a bound
// that is not a date fails with "sales:bad-range".
std::vector<Sale> sales_with_product_rows(db::DbState& db, const std::string& product_id, std::string from,
                                          std::string to);

// The customer's newest sales, `limit` clamped to 1..1000.
std::vector<Sale> sales_of_customer_rows(db::DbState& db, const std::string& customer_id, std::int64_t limit);


// By id when one is given (even empty), else by receipt (trimmed,
// upper-cased, "R" + ten digits or null): the newest sale of that code, found
// through the stored codes' index; null when nothing matches.
std::optional<Sale> sale_find_row(db::DbState& db, const std::optional<std::string>& id,
                                  const std::optional<std::string>& receipt);

// The change feed's head revision when the sales table is journaled;
// null otherwise and on any failure.
std::optional<std::int64_t> sales_cursor_read(db::DbState& db);

// The sales changed after `after`: null when the feed was reset (its head
// is below `after`), when more than 400 sales changed, or when a changed
// key is not an array starting with the sale id.
std::optional<SalesChangeSet> changed_sale_ids_since(db::DbState& db, std::int64_t after);

// Costs `quantity` of the product by its batches, oldest first, and takes
// it out of stock, in one transaction; returns the total cost.
double resolve_sale_cost_post(db::DbState& db, const std::string& product_id, double quantity);

}  // namespace kr::sales
