#pragma once
// The register of accounting periods: named stretches of the books opened on
// their first day with a snapshot of the shop's position and finalised once
// with the closing position, the period's results and their sources. A
// final period locks what it covers: no dated row is written inside it
// (the schema's guards, final_period_guards.h) and no manual journal either.
//
// The operations check no access themselves: their callers check the
// session and the role first. "Today" is the PC's local date.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/periods/period_records.h"

namespace kr::periods {

// Every period, newest start date first.
std::vector<AccountingPeriod> list_accounting_periods(db::DbState& db);

// The period with its snapshots and sources; "Accounting period not found".
AccountingPeriodDetail load_accounting_period_detail(db::DbState& db, const std::string& id);
AccountingPeriodDetail load_accounting_period_detail(db::Connection& c, const std::string& id);

// "Start date must use YYYY-MM-DD", "End date must use YYYY-MM-DD" or
// "Period end cannot precede its start". The dates are stored and compared
// as texts, so only their exact form is taken.
void check_period_dates(std::string_view start, std::string_view end);

// Inside the caller's transaction. Whether anything is posted in the range
// (an opening float alone is not); how many dated rows of the range no day
// closure has sealed yet; how many periods share a day with the range.
bool count_period_postings(db::Connection& c, const std::string& start, const std::string& end);
std::int64_t count_unclosed_postings(db::Connection& c, const std::string& start, const std::string& end);
std::int64_t count_overlapping_periods(db::Connection& c, const std::string& start, const std::string& end);

// The places that hold the shop's cash, brought in line with the registers
// first, with what each holds now; archived ones are left out.
struct CashLocationEntry {
  std::string id, kind, name;
  double balance = 0;
};
// The two halves, for finalisation, which brings the places in line before
// it locks its period (every holder of the accounting key takes rows after it
// in that order).
void refresh_period_cash_locations(db::Connection& c);
std::vector<CashLocationEntry> active_cash_locations(db::Connection& c);
std::vector<CashLocationEntry> sync_cash_locations(db::Connection& c);

}  // namespace kr::periods
