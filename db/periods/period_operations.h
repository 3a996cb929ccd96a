#pragma once
// Opening and finalising accounting periods, and whether either could be
// done now. Both writes run in one transaction that takes the accounting key
// first (accounting_lock.h) and answer the detail as the transaction left
// it: once committed, the call has succeeded.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/frame/db_state.h"
#include "db/periods/period_records.h"
#include "db/sales/customer_return.h"
#include "db/sales/sale.h"

namespace kr::periods {

// Opens a period on today's local date with a snapshot of the stock, of what
// customers owe, of what the shop owes suppliers and of the cash in each
// place: as they stand, or, when its first day or a later one already holds
// postings (the till sold before the period was opened, an expense dated
// ahead), as the day before ended.
// Refusals, in order: the dates' (check_period_dates), "An accounting period
// must be opened on its start date", "A period name is required", "This date
// range overlaps an existing accounting period"; a second open period is
// refused by the database.
AccountingPeriodDetail open_accounting_period(db::DbState& db, const std::string& name, const std::string& start,
                                              const std::string& end, const std::string& actor_id,
                                              const std::string& actor_name);

// Finalises a period whose end has come and whose every dated row a day
// closure has sealed, with the closing position as its last day ended, the
// results and the sales, returns, stock corrections and expenses they come
// from. Refusals: "Accounting period not found", "Accounting period is
// already final", "The period cannot close before its end date", "Close
// every operational day in this period before finalizing it", "Close the
// period's last day before finalizing it" (that day is open, or is today and
// could still be opened: a sale would then land in a final period), "The
// period cannot close before its end date has passed in UTC, the time the
// books date sales by".
AccountingPeriodDetail finalize_accounting_period(db::DbState& db, const std::string& id, const std::string& note,
                                                  const std::string& actor_id, const std::string& actor_name);

// A sale's revenue before tax (its total less stamp duty, spread over its
// lines, less their VAT) and the cost of what it sold, each to the cent. What
// is refunded later is not taken off here but by its return.
std::pair<double, double> sale_revenue_and_cost(const sales::Sale& sale);

// What a customer return takes off the revenue before tax and off the cost
// of goods (both 0 or below), to the cent, `sold` being the lines of the sale
// it takes back from.
std::pair<double, double> return_revenue_and_cost(const sales::CustomerReturn& r,
                                                  const std::vector<sales::SaleItem>& sold);

// Whether start..end could be opened today and the period `period_id`
// finalised now, and why not, with the reasons in the order the writes
// refuse; "Accounting period not found" for an unknown id.
AccountingPeriodAvailability check_accounting_period_availability(db::DbState& db, const std::string& start,
                                                                  const std::string& end,
                                                                  const std::optional<std::string>& period_id);

}  // namespace kr::periods
