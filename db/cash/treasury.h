#pragma once
// The treasury screens' reads: the business days that saw anything, and the
// cash report of a scope cut down to what the caller may see.
#include <string>
#include <vector>

#include "db/cash/cash_report.h"
#include "db/cash/handover_records.h"
#include "db/frame/db_state.h"

namespace kr::cash {

// Distinct non-empty business dates of shifts, work sessions, cash
// movements, sales and closures, newest first.
std::vector<std::string> list_business_days(db::DbState& db);

// The report's figures: always the opening float, movement count and
// inferred flag; the sales group with `sales`, the expected-cash group with
// `expected`, the count and variance only with `day_treasury` (which opens
// every group).
TreasurySummary treasury_summary_of(const CashReport& r, bool sales, bool expected, bool day_treasury);

}  // namespace kr::cash
