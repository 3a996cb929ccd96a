#include "db/cash/cash_locks.h"
#include "db/periods/period_operations.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "db/cash/business_day.h"
#include "db/error.h"
#include "db/ledger/accounting_lock.h"
#include "db/ledger/bank_account.h"
#include "db/open/final_period_guards.h"
#include "db/open/posting_guards.h"
#include "db/periods/accounting_periods.h"
#include "db/periods/period_position.h"
#include "db/periods/period_rows.h"
#include "db/read/reader.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/money.h"
#include "db/sales/returned_value.h"
#include "db/sales/sale_row.h"
#include "db/sales/sale_store.h"
#include "db/stock/stock_opening.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"
#include "db/util/day_of.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"
#include "db/vat/vat_included.h"

namespace kr::periods {

namespace {

const db::PostingTable& posting_table(std::string_view name) {
  for (const auto& t : db::posting_tables())
    if (t.table == name) return t;
  fail("not a posting table");
}

struct SaleSource {
  sales::Sale sale;
  std::string day;
};

std::vector<SaleSource> sales_of(db::Connection& c, const std::string& start, const std::string& end) {
  const std::string day = db::posting_day_expression(posting_table("sales"));
  const auto read = c.is_sqlite() ? sales::read_sale_row : sales::read_sale_row_pg;
  return c.list(c.render(fmt::format("SELECT {0}, {1} FROM sales WHERE {1} BETWEEN {{p1}} AND {{p2}} ORDER BY {1}, id",
                                     sales::kSaleColumns, day)),
                {start, end}, [&](const db::Row& r) { return SaleSource{read(r), r.text(19)}; });
}

struct ReturnSource {
  sales::CustomerReturn document;
  std::string day;
  std::vector<sales::SaleItem> sold;
};

// The customer returns of the range by their own day, each with the lines of
// the sale it takes back from; one whose sale is gone takes back nothing, as
// in the ledger.
std::vector<ReturnSource> returns_of(db::Connection& c, const std::string& start, const std::string& end) {
  std::vector<ReturnSource> out;
  for (auto& r : sales::customer_returns_read_tx(c)) {
    std::string day = r.businessDate ? *r.businessDate : day_of(r.issuedAt);
    if (day < start || day > end) continue;
    auto sale = sales::sale_get(c, r.sourceSaleId);
    if (!sale) continue;
    out.push_back({std::move(r), std::move(day), std::move(sale->items)});
  }
  std::sort(out.begin(), out.end(), [](const ReturnSource& a, const ReturnSource& b) {
    return a.day != b.day ? a.day < b.day : a.document.id < b.document.id;
  });
  return out;
}

struct ExpenseSource {
  std::string id, day, category;
  double amount = 0;
};

std::vector<ExpenseSource> expenses_of(db::Connection& c, const std::string& start, const std::string& end) {
  const std::string day = db::posting_day_expression(posting_table("expenses"));
  return c.list(c.render(fmt::format("SELECT id, {0}, category, CASE WHEN reversal_of IS NULL THEN amount ELSE -amount "
                                     "END FROM expenses WHERE {0} BETWEEN {{p1}} AND {{p2}} ORDER BY {0}, id",
                                     day)),
                {start, end}, [](const db::Row& r) { return ExpenseSource{r.text(0), r.text(1), r.text(2), r.real(3)}; });
}

// A stock correction or a stocktake's gain or loss of the range: the cost of
// goods takes what the stock lost and gives back what it found, as the
// ledger books it (at the value the movement recorded, on the cent). Stock
// brought in as the shop's opening stock is no cost of the period.
struct CorrectionSource {
  std::string id, day, label;
  double cost = 0;
};

std::vector<CorrectionSource> corrections_of(db::Connection& c, const std::string& start, const std::string& end) {
  return c.list(
      c.render(fmt::format("SELECT id, {0}, product_name, reason, stocktake_id, delta, "
                           "CAST(COALESCE(cost_value, 0) AS DOUBLE PRECISION) FROM stock_adjustments "
                           "WHERE {0} BETWEEN {{p1}} AND {{p2}} AND (stocktake_id IS NOT NULL OR reason <> {{p3}}) "
                           "ORDER BY created_at, id",
                           "substr(" + db::timed_row_when("stock_adjustments") + ", 1, 10)")),
      {start, end, std::string(stock::kOpeningStockReason)}, [](const db::Row& r) {
        const bool stocktake = r.opt_text(4).has_value();
        const bool found = r.real(5) > 0;
        const double value = sales::round_cents(std::fabs(r.real(6)));
        return CorrectionSource{r.text(0), r.text(1),
                                std::string(stocktake ? "Inventaire · " : "Correction de stock · ") + r.text(2),
                                found ? -value : value};
      });
}

// Whether `day` or a later one already holds what a period's figures count:
// its postings, and the stock corrections and customer returns that
// finalising reads besides them. Counted in the period, they must not be in
// its opening too. Later days count as well: an expense or a receipt may be
// dated ahead of today, and the opening must leave it to the period (or to
// the one that holds its day) rather than count it as already there.
bool moved_since(db::Connection& c, const std::string& day) {
  constexpr const char* kLastDay = "9999-12-31";
  if (count_period_postings(c, day, kLastDay)) return true;
  // The books, and the bank's account with them, date a sale by its time in
  // UTC: west of UTC the evening sales of the day before already stand on
  // the first day there, where the period before closed without them.
  if (c.exists(c.render("SELECT 1 FROM sales WHERE timestamp >= {p1}"), {day})) return true;
  if (c.exists(c.render(fmt::format("SELECT 1 FROM stock_adjustments WHERE {} >= {{p1}} AND (stocktake_id IS NOT NULL "
                                    "OR reason <> {{p2}})",
                                    "substr(" + db::timed_row_when("stock_adjustments") + ", 1, 10)")),
               {day, std::string(stock::kOpeningStockReason)}))
    return true;
  const auto returned = db::dated_row_day("customer_returns", "");
  return returned &&
         c.exists(c.render(fmt::format("SELECT 1 FROM customer_returns WHERE {} >= {{p1}}", returned->day)), {day});
}

std::string day_before(const std::string& day) {
  const auto before = civil_from_days(days_from_civil(parse_date_with_format(day, "%Y-%m-%d")) - 1);
  return before ? date_text(*before) : std::string();
}

// Whether a day of the range is still open: another register's closure
// stamps that day's rows, but the day is its own drawers' to close, and the
// closure it is still owed would book into the period.
bool day_open_within(db::Connection& c, const std::string& start, const std::string& end) {
  return c.exists(
      c.render("SELECT 1 FROM business_days WHERE state <> 'closed' AND business_date BETWEEN {p1} AND {p2}"),
      {start, end});
}

// Whether the period's last day can still take a sale: it was opened and is
// not closed yet, or it is today and has not been opened (it still can be).
bool last_day_can_sell(db::Connection& c, const std::string& end, const std::string& today) {
  const auto state = c.optional(c.render("SELECT state FROM business_days WHERE business_date = {p1}"), {end},
                                [](const db::Row& r) { return r.text(0); });
  return state ? *state == "open" : end == today;
}

// PostgreSQL: the closing position is what stands now less what moved after
// the end, read a statement at a time, so a till's write committed between
// two of them was undone without having been counted (or counted without
// being undone). The keys of the days after the end that can still take a
// write, those open and today, taken alone in their order hold the tills'
// writes of those days back until the commit and wait for those in flight;
// stock corrections and assemblies take no day's key, so their tables are
// held in share mode. So are the receipts and returns to suppliers: with no
// day open they take the key of their document's day, which may be none of
// those (a day the shop never opened), or none at all (an undated receipt).
// Taken before the accounting key, as the opening takes its day's key.
void hold_writes_after(db::Connection& c, const std::string& end, const std::string& today) {
  if (!c.is_postgres()) return;
  const auto days = c.list(
      "SELECT d FROM (SELECT business_date AS d FROM business_days WHERE state = 'open' UNION SELECT business_date "
      "FROM shifts WHERE status = 'open' UNION SELECT $2::text) days WHERE d > $1 ORDER BY d",
      {end, today}, [](const db::Row& r) { return r.text(0); });
  for (const auto& day : days) cash::lock_key(c, "closure:" + day, cash::KeyTaken::Now);
  c.batch("LOCK TABLE stock_adjustments, assembly_documents, purchase_receipts, purchase_returns IN SHARE MODE");
}

}  // namespace

std::pair<double, double> sale_revenue_and_cost(const sales::Sale& s) {
  // The books' figures: the price before tax, the VAT of each sale rounded
  // to the cent once as the ledger rounds it, so that a period's revenue and
  // result are those of the income statement for its days. The lines keep
  // their signs, as the ledger's do: a ticket that sells one article and
  // takes another back owes the VAT of the first less that of the second,
  // each at its own rate. Refunded lines stay in: the ledger takes them back
  // on the return's own day, and so does the period that holds that day.
  double all_cost = 0, gross = 0, sold = 0;
  for (const auto& it : s.items) {
    all_cost += it.quantity * it.cost;
    gross += it.quantity * it.price;
    sold += std::max(it.quantity * it.price, 0.0);
  }
  // A sale whose lines are worth nothing brings in nothing, whatever total
  // it carries.
  if (s.total >= 0 && !(sold > 0.000001)) return {0.0, sales::round_cents(all_cost)};
  const double share = std::fabs(gross) > 0.000001 ? (s.total - s.stampDuty) / gross : 0;
  double vat = 0;
  for (const auto& it : s.items) vat += vat::vat_included(it.quantity * it.price * share, it.vatRate);
  return {sales::round_cents(sales::round_cents(s.total - s.stampDuty) - sales::round_cents(vat)),
          sales::round_cents(all_cost)};
}

std::pair<double, double> return_revenue_and_cost(const sales::CustomerReturn& r,
                                                  const std::vector<sales::SaleItem>& sold) {
  const auto [vat, cost] = sales::returned_value(r, sold);
  return {-sales::round_cents(sales::round_cents(r.total) - sales::round_cents(vat)), -sales::round_cents(cost)};
}

AccountingPeriodDetail open_accounting_period(db::DbState& db, const std::string& name, const std::string& start,
                                              const std::string& end, const std::string& actor_id,
                                              const std::string& actor_name) {
  check_period_dates(start, end);
  if (start != local_date_today()) fail("An accounting period must be opened on its start date");
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) fail("A period name is required");
  // Kept for good with the books, as every other stored name.
  require_name(trimmed);
  const std::string id = new_id("period");
  const std::string opened_at = now_timestamp_text();
  // The bank's place reads the ledger's bank account: its past months first.
  ledger::keep_months_before(db, start);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // PostgreSQL: the first day's key, held by every till writing that day
    // until it commits, first and alone: a sale committed between the
    // check of the first day and the read of the position was counted in
    // the opening and again in the period. SQLite's one writer does the same.
    cash::lock_key(c, "closure:" + start, cash::KeyTaken::Now);
    // A stock correction or an assembly takes no day's key, only its
    // articles' rows: the opening waits for those in flight (and holds new
    // ones back until it commits), so each is seen by the first day's check
    // below, and an assembly is either wholly undone from the position or
    // not at all (read between its product and its parts, the kit stood
    // built beside the parts it was made of). Receipts and returns to
    // suppliers with no day open take their document's day's key, or none
    // when undated, and are held the same way.
    if (c.is_postgres())
      c.batch("LOCK TABLE stock_adjustments, assembly_documents, purchase_receipts, purchase_returns IN SHARE MODE");
    ledger::take_accounting_lock(c);
    if (count_overlapping_periods(c, start, end) > 0) fail("This date range overlaps an existing accounting period");
    auto cash = sync_cash_locations(c);
    // What the first day already holds (the till sold before the period
    // was opened), and what is dated after it, is the period's own (or a
    // later one's): its opening position is the one the day before ended on.
    const Position position =
        moved_since(c, start) ? read_position_at(c, day_before(start)) : read_position(c, std::move(cash));
    c.execute(c.render("INSERT INTO accounting_periods(id,name,start_date,end_date,state,opened_at,opened_by,"
                       "opened_by_name,opening_inventory_value,opening_customer_receivables,opening_supplier_payables,"
                       "opening_cash_total) VALUES({p1},{p2},{p3},{p4},'open',{p5},{p6},{p7},{p8},{p9},{p10},{p11})"),
              {id, trimmed, start, end, opened_at, actor_id, actor_name, position.inventory_value(),
               position.customer_receivables(), position.supplier_payables(), position.cash_total()});
    write_position(c, id, "opening", position);
    return load_accounting_period_detail(c, id);
  });
}

AccountingPeriodDetail finalize_accounting_period(db::DbState& db, const std::string& id, const std::string& note,
                                                  const std::string& actor_id, const std::string& actor_name) {
  const std::string today = local_date_today();
  const std::string closed_at = now_timestamp_text();
  const std::string trimmed_note(trim_unicode_white_space(note));
  require_name(trimmed_note);
  ledger::keep_months_before(db, today);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // A period's dates never change: read before any lock for the days to hold.
    if (c.is_postgres())
      if (const auto seen = period_by_id(c, id, false)) hold_writes_after(c, seen->endDate, today);
    // The key, then the cash places, then the period's row: the order every
    // holder of the key takes them in, so no two tills wait on each other.
    ledger::take_accounting_lock(c);
    refresh_period_cash_locations(c);
    const auto period = period_by_id(c, id, true);
    if (!period) fail("Accounting period not found");
    if (period->state == "final") fail("Accounting period is already final");
    if (today < period->endDate) fail("The period cannot close before its end date");
    if (count_unclosed_postings(c, period->startDate, period->endDate) > 0)
      fail("Close every operational day in this period before finalizing it");
    if (last_day_can_sell(c, period->endDate, today)) fail("Close the period's last day before finalizing it");
    if (day_open_within(c, period->startDate, period->endDate))
      fail("Close every operational day in this period before finalizing it");
    // The books date a sale by its time in UTC: east of it, the next day's
    // first sales still fall on the period's last day until midnight UTC,
    // and a period final by then refuses every till until that hour.
    if (closed_at.substr(0, 10) <= period->endDate)
      fail("The period cannot close before its end date has passed in UTC, the time the books date sales by");
    // As the period's last day ended, whatever was done since.
    const Position position = read_position_at(c, period->endDate);
    const auto sold = sales_of(c, period->startDate, period->endDate);
    const auto spent = expenses_of(c, period->startDate, period->endDate);

    double revenue = 0, cogs = 0, expenses = 0;
    const std::string sale_sql =
        c.render("INSERT INTO accounting_period_sources VALUES({p1},'sale',{p2},{p3},{p4},{p5},{p6},{p7})");
    for (const auto& s : sold) {
      const auto [r, k] = sale_revenue_and_cost(s.sale);
      revenue += r;
      cogs += k;
      c.execute(sale_sql, {id, s.sale.id, s.day, s.sale.cashierName, r, k, sales::round_cents(r - k)});
    }
    // A return lowers the revenue and the cost of the sales of its own day,
    // listed with them.
    for (const auto& back : returns_of(c, period->startDate, period->endDate)) {
      const auto [r, k] = return_revenue_and_cost(back.document, back.sold);
      revenue += r;
      cogs += k;
      c.execute(sale_sql, {id, back.document.id, back.day, "Retour " + back.document.number, r, k,
                           sales::round_cents(r - k)});
    }
    // What the stock lost or found outside the sales, on its own day.
    for (const auto& k : corrections_of(c, period->startDate, period->endDate)) {
      cogs += k.cost;
      c.execute(sale_sql, {id, k.id, k.day, k.label, 0.0, k.cost, -k.cost});
    }
    const std::string expense_sql =
        c.render("INSERT INTO accounting_period_sources VALUES({p1},'expense',{p2},{p3},{p4},{p5},0,{p6})");
    for (const auto& e : spent) {
      expenses += e.amount;
      c.execute(expense_sql, {id, e.id, e.day, e.category, e.amount, -e.amount});
    }
    write_position(c, id, "closing", position);
    // Sums of cents drift in binary: every stored figure is put back on the cent.
    revenue = sales::round_cents(revenue);
    cogs = sales::round_cents(cogs);
    expenses = sales::round_cents(expenses);
    const double gross = sales::round_cents(revenue - cogs);
    c.execute(c.render("UPDATE accounting_periods SET state='final',closed_at={p2},closed_by={p3},closed_by_name={p4},"
                       "note={p5},closing_inventory_value={p6},closing_customer_receivables={p7},"
                       "closing_supplier_payables={p8},closing_cash_total={p9},sales_revenue={p10},"
                       "cost_of_goods_sold={p11},gross_profit={p12},expenses={p13},net_profit={p14},sale_count={p15},"
                       "expense_count={p16} WHERE id={p1}"),
              {id, closed_at, actor_id, actor_name, trimmed_note, position.inventory_value(),
               position.customer_receivables(), position.supplier_payables(), position.cash_total(), revenue, cogs,
               gross, expenses, sales::round_cents(gross - expenses), static_cast<std::int64_t>(sold.size()),
               static_cast<std::int64_t>(spent.size())});
    return load_accounting_period_detail(c, id);
  });
}

AccountingPeriodAvailability check_accounting_period_availability(db::DbState& db, const std::string& start,
                                                                  const std::string& end,
                                                                  const std::optional<std::string>& period_id) {
  AccountingPeriodAvailability a;
  a.today = local_date_today();
  try {
    check_period_dates(start, end);
    if (start != a.today) a.openReason = "start_date";
  } catch (const Error&) {
    a.openReason = "invalid_dates";
  }
  db::read_only(db, [&](db::Connection& c) {
    if (!a.openReason) {
      if (count_overlapping_periods(c, start, end) > 0) a.openReason = "overlap";
    }
    if (!period_id) return;
    const auto period = period_by_id(c, *period_id, false);
    if (!period) fail("Accounting period not found");
    if (period->state == "final") {
      a.closeReason = "final";
      return;
    }
    a.unclosedPostings = count_unclosed_postings(c, period->startDate, period->endDate);
    if (a.today < period->endDate) a.closeReason = "before_end";
    else if (a.unclosedPostings > 0) a.closeReason = "unclosed_days";
    else if (last_day_can_sell(c, period->endDate, a.today)) a.closeReason = "last_day_open";
    else if (day_open_within(c, period->startDate, period->endDate)) a.closeReason = "unclosed_days";
    else if (now_timestamp_text().substr(0, 10) <= period->endDate) a.closeReason = "utc_day";
  });
  return a;
}

}  // namespace kr::periods
