#pragma once
// The sums by account of every derived journal but the sales' (customer
// returns, deliveries and returns to suppliers, expenses, supplier
// payments, customers' cash and cash moved by hand, floats and closures'
// counted differences, cash carried to the bank, stock corrections and
// assemblies), month by month, kept for the months before the current
// one beside the sales' own (sale_month_sums.h): a position at a date then
// adds a few rows per month of history instead of deriving years of
// records. Manual journals are always read: a report checks each balances.
//
// A month is the records whose day (the text each recipe dates it by)
// starts with its "YYYY-MM". Every write that can change one of those
// journals deletes the rows of the months it touches, by the database's
// own triggers: a write to the records themselves, to what their journals
// are made of (a delivery's lines and terms, a return's lines, the sale a
// customer returns, the contact a movement names, the pay a safe paid, the
// kind of a place cash is kept in). A month holding a record whose day is
// no date of that month, or a delivery dated by a count of seconds, is
// never kept.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/ledger/month_sums_store.h"

namespace kr::ledger {

// Raised whenever one of these journals is derived differently.
inline constexpr std::int64_t kOtherJournalRecipe = 5;

// The table and its triggers; run at every opening, inside the schema step,
// before the sales' (whose PostgreSQL triggers also forget these months).
void install_other_month_sums(db::Connection& c);

// The months before `before_month` whose sums are kept, read inside the
// caller's transaction.
KeptMonths kept_other_months(db::Connection& c, std::string_view before_month);

// Where a report reads these records before `boundary` and those of the
// `wanted` windows of days from: as plan_sale_reading, over the days these
// records are dated by.
MonthPlan plan_other_reading(db::Connection& c, const KeptMonths& kept, std::string_view boundary,
                             std::vector<TimestampWindow> wanted);

// Whether a write to `table` changes what these sums hold.
bool other_month_sums_follow(std::string_view table);

// Keeps every month before `before_month` (never the current UTC month or a
// later one) that has none yet; a failure is logged.
void keep_other_months(db::DbState& db, std::string_view before_month);

}  // namespace kr::ledger
