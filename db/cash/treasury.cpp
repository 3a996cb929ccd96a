/*
 * Gives the treasury screens two things: the list of dates that have records, gathered by one
 * query over five tables, and a copy of a cash report that carries only the groups of figures the
 * caller's three flags open.
 */
#include "db/cash/treasury.h"

namespace kr::cash {

std::vector<std::string> list_business_days(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // UNION drops duplicates, so a date with both sales and shifts comes back once.
    return c.list("SELECT d FROM (SELECT business_date AS d FROM shifts UNION SELECT business_date FROM work_sessions "
                  "UNION SELECT business_date FROM cash_movements UNION SELECT business_date FROM sales "
                  "UNION SELECT business_date FROM closures) days WHERE d IS NOT NULL AND d <> '' ORDER BY d DESC",
                  {}, [](const db::Row& r) { return r.text(0); });
  });
}

TreasurySummary treasury_summary_of(const CashReport& r, bool sales, bool expected, bool day_treasury) {
  TreasurySummary s;
  s.businessDate = r.businessDate;
  s.openingFloat = r.openingFloat;
  s.movementCount = r.movementCount;
  s.openingFloatInferred = r.openingFloatInferred;
  if (sales || day_treasury) {
    s.salesRevenue = r.salesRevenue;
    s.cashSalesIn = r.cashSalesIn;
    s.nonCashReturns = r.nonCashReturns;
    s.netSales = r.netSales;
    s.saleCount = r.saleCount;
  }
  // With `expected` alone, the sales figures, count and variance keep the values a new
  // TreasurySummary starts with.
  if (expected || day_treasury) {
    s.deposits = r.deposits;
    s.withdrawals = r.withdrawals;
    s.returns = r.returns;
    s.theoreticalExpected = r.theoreticalExpected;
    s.custodyExpected = r.custodyExpected;
    s.handoverAdjustment = r.handoverAdjustment;
  }
  if (day_treasury) {
    s.counted = r.counted;
    s.totalVariance = r.totalVariance;
  }
  return s;
}

}  // namespace kr::cash
