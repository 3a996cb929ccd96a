#pragma once
// A final accounting period locks the days it covers, for every writer on
// every till: no row of a posting table, of customer_returns, or of the
// back-office writes that need no open day (stock corrections, assemblies,
// transfers of cash between drawer, safe and bank) is inserted on one of its
// days, and no row is moved onto one ("La période comptable est clôturée"). On PostgreSQL the guard reads the covering period FOR
// SHARE, so a row written while that period is being finalised waits for the
// finalisation, then is refused. Dropped and re-created at every opening,
// beside the day guards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"

namespace kr::db {

inline constexpr const char* kPeriodClosed = "La période comptable est clôturée";

// A guarded table's day as an expression over a row prefix ("NEW.", "n.")
// and the columns it reads; nothing for a table the guards leave alone.
struct FinalPeriodDay {
  std::string day;
  std::vector<std::string> columns;
};
std::optional<FinalPeriodDay> final_period_day(std::string_view table, std::string_view prefix);

// When a back-office write that needs no open day (stock_adjustments,
// assembly_documents, cash_transfers) is booked, over a row prefix: the
// local day it was made on, or for a row written before that day was kept,
// its time. Its first ten bytes are its day; compared whole, it keeps to the
// index the opening makes on it. Throws for any other table.
std::string timed_row_when(std::string_view table, std::string_view prefix = {});

// Refuses with kPeriodClosed when the day of `date` (its first ten bytes, as
// the books read it) lies in a final period. For writers whose row the
// guards date by another day than the books do (a posting day taken from
// the open business day). On PostgreSQL the covering period is read FOR
// SHARE, as the guards read it, so that a write made while that period is
// being finalised waits for the finalisation, then is refused.
void require_day_not_final(Connection& c, std::string_view date);

void sqlite_final_period_guards(Connection& c);
void pg_final_period_guards(Connection& c);

}  // namespace kr::db
