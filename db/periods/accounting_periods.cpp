/*
 * Reads the stored periods with their snapshots, and answers what opening and finalising ask
 * before they write: whether the dates are well formed, whether periods overlap, which dated rows
 * lie in the range and what the cash places hold. Functions that take a Connection work within the
 * caller's transaction, so a check and the write that follows it can share one; those that take a
 * DbState go through db::read_only. Dates stay text throughout, since YYYY-MM-DD sorts as the
 * calendar does.
 */
#include "db/periods/accounting_periods.h"

#include <fmt/format.h>

#include "db/cash/cash_transfers.h"
#include "db/error.h"
#include "db/open/posting_guards.h"
#include "db/periods/period_rows.h"
#include "db/read/reader.h"
#include "db/util/date_format.h"

namespace kr::periods {

// Reads by position, so the order must match kPeriodColumns: a column put in the middle there
// shifts every index after it here. The optional fields are ones that opening leaves unset and
// finalising fills.
AccountingPeriod accounting_period_row(const db::Row& r) {
  AccountingPeriod p;
  p.id = r.text(0);
  p.name = r.text(1);
  p.startDate = r.text(2);
  p.endDate = r.text(3);
  p.state = r.text(4);
  p.openedAt = r.text(5);
  p.openedByName = r.text(6);
  p.closedAt = r.opt_text(7);
  p.closedByName = r.opt_text(8);
  p.note = r.text(9);
  p.openingInventoryValue = r.real(10);
  p.closingInventoryValue = r.opt_real(11);
  p.openingCustomerReceivables = r.real(12);
  p.closingCustomerReceivables = r.opt_real(13);
  p.openingSupplierPayables = r.real(14);
  p.closingSupplierPayables = r.opt_real(15);
  p.openingCashTotal = r.real(16);
  p.closingCashTotal = r.opt_real(17);
  p.salesRevenue = r.opt_real(18);
  p.costOfGoodsSold = r.opt_real(19);
  p.grossProfit = r.opt_real(20);
  p.expenses = r.opt_real(21);
  p.netProfit = r.opt_real(22);
  p.saleCount = r.i64(23);
  p.expenseCount = r.i64(24);
  return p;
}

std::optional<AccountingPeriod> period_by_id(db::Connection& c, const std::string& id, bool lock) {
  // The doubled braces leave {p1} after fmt, for render to turn into the dialect's placeholder.
  // FOR UPDATE, which SQLite does not have, keeps other transactions from changing the row until
  // the caller's ends.
  return c.optional(c.render(fmt::format("SELECT {} FROM accounting_periods WHERE id={{p1}}", kPeriodColumns)) +
                        (lock && c.is_postgres() ? " FOR UPDATE" : ""),
                    {id}, accounting_period_row);
}

std::vector<AccountingPeriod> list_accounting_periods(db::DbState& db) {
  return db::read_only(db, [](db::Connection& c) {
    return c.list(fmt::format("SELECT {} FROM accounting_periods ORDER BY start_date DESC,id DESC", kPeriodColumns), {},
                  accounting_period_row);
  });
}

// Opening and finalising both end with this call inside their transaction, so the detail they
// return already holds the rows they have just written.
AccountingPeriodDetail load_accounting_period_detail(db::Connection& c, const std::string& id) {
  auto period = period_by_id(c, id, false);
  if (!period) fail("Accounting period not found");
  AccountingPeriodDetail d;
  d.period = std::move(*period);
  d.inventory = c.list(c.render("SELECT phase,product_id,product_name,quantity,unit_cost,value FROM "
                                "accounting_period_inventory WHERE period_id={p1} ORDER BY phase,product_name,product_id"),
                       {id}, [](const db::Row& r) {
                         return AccountingPeriodInventoryLine{r.text(0), r.text(1), r.text(2),
                                                              r.real(3), r.real(4), r.real(5)};
                       });
  d.balances = c.list(c.render("SELECT phase,kind,entity_id,entity_name,subkind,amount FROM accounting_period_balances "
                               "WHERE period_id={p1} ORDER BY phase,kind,entity_name,entity_id"),
                      {id}, [](const db::Row& r) {
                        return AccountingPeriodBalanceLine{r.text(0), r.text(1), r.text(2),
                                                           r.text(3), r.opt_text(4), r.real(5)};
                      });
  // A sale of 100 that cost 60 is stored as amount 100, cost 60, net 40; an expense of 30 as
  // amount 30, cost 0, net -30.
  d.sources = c.list(c.render("SELECT kind,source_id,posting_day,label,amount,cost,net FROM accounting_period_sources "
                              "WHERE period_id={p1} ORDER BY posting_day,kind,source_id"),
                     {id}, [](const db::Row& r) {
                       return AccountingPeriodSourceLine{r.text(0), r.text(1), r.text(2), r.text(3),
                                                         r.real(4), r.real(5), r.real(6)};
                     });
  return d;
}

AccountingPeriodDetail load_accounting_period_detail(db::DbState& db, const std::string& id) {
  return db::read_only(db, [&](db::Connection& c) { return load_accounting_period_detail(c, id); });
}

void check_period_dates(std::string_view start, std::string_view end) {
  if (!is_date_text(start)) fail("Start date must use YYYY-MM-DD");
  if (!is_date_text(end)) fail("End date must use YYYY-MM-DD");
  // Meaningful only once both forms are checked, as it compares texts. Equal dates pass: a period
  // may last one day.
  if (end < start) fail("Period end cannot precede its start");
}

namespace {

// The table, day and extra condition go into the SQL as they stand, so they must be the program's
// own fragments; only the dates are bound. Both ends count, and a row whose day is null does not.
std::int64_t count_in_range(db::Connection& c, std::string_view table, const std::string& day,
                            std::string_view also, const std::string& start, const std::string& end) {
  return c.one(c.render(fmt::format("SELECT COUNT(*) FROM {} WHERE {} BETWEEN {{p1}} AND {{p2}}{}", table, day, also)),
               {start, end}, [](const db::Row& r) { return r.i64(0); });
}

}  // namespace

bool count_period_postings(db::Connection& c, const std::string& start, const std::string& end) {
  // A row's day as the day guards read it: its posting day, else its
  // business or document date, else its time's date.
  for (const auto& t : db::posting_tables()) {
    // A shift or work session alone does not make the range posted, whereas
    // count_unclosed_postings skips no table.
    if (t.table == "shifts" || t.table == "work_sessions") continue;
    // An opening float is the day's own cash, not a posting.
    const std::string_view also = t.table == "cash_movements" ? " AND type NOT IN ('float','opening_float')" : "";
    // Stops at the first table with a row, since only yes or no is wanted.
    if (count_in_range(c, t.table, db::posting_day_expression(t), also, start, end) > 0) return true;
  }
  return false;
}

// Opening floats count here too, unlike above: finalising needs this to be zero, so each row must
// carry its closure.
std::int64_t count_unclosed_postings(db::Connection& c, const std::string& start, const std::string& end) {
  std::int64_t n = 0;
  for (const auto& t : db::posting_tables())
    n += count_in_range(c, t.table, db::posting_day_expression(t), " AND closure_id IS NULL", start, end);
  return n;
}

std::int64_t count_overlapping_periods(db::Connection& c, const std::string& start, const std::string& end) {
  // Two ranges are apart only when one ends before the other starts. A stored January ending
  // 2024-01-31 overlaps a range starting that day, but not one starting 2024-02-01. Open and final
  // periods count alike.
  return c.one(c.render("SELECT COUNT(*) FROM accounting_periods WHERE NOT(end_date<{p1} OR start_date>{p2})"),
               {start, end}, [](const db::Row& r) { return r.i64(0); });
}

void refresh_period_cash_locations(db::Connection& c) { cash::refresh_cash_locations(c); }

std::vector<CashLocationEntry> active_cash_locations(db::Connection& c) {
  auto out = c.list("SELECT id,kind,name FROM cash_locations WHERE archived_at IS NULL ORDER BY kind,name", {},
                    [](const db::Row& r) { return CashLocationEntry{r.text(0), r.text(1), r.text(2), 0}; });
  // Balances are filled in once the list is complete; a register has its own reader, and every
  // other kind shares payment_location_balance.
  for (auto& l : out)
    l.balance = l.kind == "register" ? cash::register_opening_balance(c, l.id) : cash::payment_location_balance(c, l.id);
  return out;
}

std::vector<CashLocationEntry> sync_cash_locations(db::Connection& c) {
  // First, so that the list below is read from places already matching the registers.
  refresh_period_cash_locations(c);
  return active_cash_locations(c);
}

}  // namespace kr::periods
