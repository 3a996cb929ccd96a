#pragma once
// The sums by account of the sales' journals, month by month, kept for the
// months before the current one: a position at a date (what a statements'
// range opens with) then adds a few rows per month of history instead of
// deriving every sale before it.
//
// A kept month is right by construction. Every write that can change a
// sale's journal (an insert, an update of what the journal is made of, a
// delete, emptying the table) deletes the rows of the months it touches, by
// the database's own triggers, for every writer on every till; on
// PostgreSQL they fire even while rows are copied in with the other
// triggers off. A month is kept in three steps so that no write can slip
// between the reading and the keeping: a placeholder goes in first (on
// PostgreSQL the writes to the sales under way then are waited for), the
// month is derived in a snapshot taken after it, and its sums are stored
// only if that same placeholder is still there.
//
// A month is the sales whose timestamps start with its "YYYY-MM". One whose
// sales do not all carry a "%Y-%m-%d" day of that month is marked so and
// always derived.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/month_sums_store.h"

namespace kr::ledger {

// Raised whenever a sale's journal is derived differently: rows of another
// recipe are never read, and are kept again.
inline constexpr std::int64_t kSaleJournalRecipe = 3;

// The table and its triggers; run at every opening, inside the schema step.
void install_sale_month_sums(db::Connection& c);

// The months before `before_month` whose sums are kept, read inside the
// caller's transaction.
KeptMonths kept_sale_months(db::Connection& c, std::string_view before_month);

// The months of the sales before `before_month`, oldest first: from the
// month of the first sale on, every month, each a valid "YYYY-MM". Empty
// when there is no sale before it or the first one's month is no month.
std::vector<std::string> history_months(db::Connection& c, std::string_view before_month);

// Where a report reads the sales before `boundary` (a "YYYY-MM") and those
// of the `wanted` windows from: the kept months that share no timestamp
// with a wanted window, and windows of timestamps to derive sale by sale,
// which do not overlap and cover every other sale before the boundary and
// every wanted one. A sale is in one or the other, never in both.
using SalePlan = MonthPlan;
SalePlan plan_sale_reading(db::Connection& c, const KeptMonths& kept, std::string_view boundary,
                           std::vector<TimestampWindow> wanted);

// Keeps the sums of every month of the history before `before_month` (never
// the current UTC month or a later one) that has none yet. A failure is
// logged and leaves the table as it was: a report derives what is not kept.
void keep_sale_months(db::DbState& db, std::string_view before_month);

}  // namespace kr::ledger
