#pragma once
// What the tables of kept month sums share (sale_month_sums.h for the
// sales' journals, other_month_sums.h for every other derived journal): a
// month's sums by account and their text, how a report plans which months
// it takes from their sums and which it derives, and how a month is kept so
// that no write can slip between its reading and its keeping.
//
// Each table is (month, recipe, token, sums). The database's own triggers
// delete the rows of the months a write touches; a month is kept in three
// steps: a placeholder goes in first (on PostgreSQL the writes under way to
// the tables it sums are then waited for), the month is derived in a
// snapshot taken after it, and its sums are stored only if that same
// placeholder is still there.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"
#include "db/ledger/general_ledger.h"

namespace kr::ledger {

struct MonthAccountSum {
  std::string code;
  double debit = 0, credit = 0;
};
using KeptMonths = std::map<std::string, std::vector<MonthAccountSum>, std::less<>>;

// A "YYYY-MM" of a month 01..12.
bool is_month_text(std::string_view m);

// The texts of month `m` are [m, month_end(m)); those of [month_end(m),
// next_month(m)) belong to no month.
std::string month_end(std::string_view month);
std::string next_month(std::string_view month);

// Every month from that of the first text (a day or timestamp) of the
// history to `before_month`, oldest first; none when either is no month, or
// the first is the origin's (which holds texts before the origin, which no
// report reads).
std::vector<std::string> months_from(const std::optional<std::string>& first, std::string_view before_month);

// A table of kept months, and the tables whose writes change what it sums
// (whose writers a keeping waits for on PostgreSQL).
struct MonthSumsTable {
  std::string_view table;
  std::int64_t recipe;
  std::vector<std::string_view> written;
};

// The months before `before_month` whose sums are kept, read inside the
// caller's transaction.
KeptMonths read_kept_months(db::Connection& c, const MonthSumsTable& t, std::string_view before_month);

// The sums of month `m` as stored, of every journal `derive` hands to the
// function it is given; none when one of them is dated by no date or by a
// day of another month (the month cannot be kept: every report derives it).
using MonthJournals = FunctionRef<void(FunctionRef<void(LedgerJournal&&)>)>;
std::optional<std::string> month_sums_of(std::string_view m, MonthJournals derive);

// What a report derives and what it takes from kept sums: the kept months
// that share no text with a wanted window, and windows of texts to derive,
// which do not overlap and cover every other text before the boundary and
// every wanted one. `months` are the history's months before `boundary`,
// oldest first.
struct MonthPlan {
  std::vector<TimestampWindow> windows;
  std::vector<const KeptMonths::value_type*> kept;  // oldest first
};
MonthPlan plan_month_reading(const std::vector<std::string>& months, const KeptMonths& kept,
                             std::string_view boundary, std::vector<TimestampWindow> wanted);

// Keeps the months among those `months_of` lists before `before_month`
// (never the current UTC month or a later one) that have no sums yet, each
// summed by `sums_of` (its encoded sums, or none when the month cannot be
// kept: every report then derives it). A failure is logged and leaves the
// table as it was: a report derives what is not kept.
void keep_months(db::DbState& db, const MonthSumsTable& t, std::string_view before_month,
                 FunctionRef<std::vector<std::string>(db::Connection&, const std::string& cap)> months_of,
                 FunctionRef<std::optional<std::string>(db::Connection&, const std::string& month)> sums_of);

}  // namespace kr::ledger
