#pragma once
// The cash report: from the stored rows, how much cash a drawer should hold
// for a scope (register, business date, shift, work session; each optional).
// Computed afresh on every call; nothing is kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cash/handover_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::cash {

struct CashReportFilter {
  std::optional<std::string> register_id;
  std::optional<std::string> business_date;
  std::optional<std::string> shift_id;
  std::optional<std::string> session_id;
};

struct CashReport {
  std::optional<std::string> businessDate;
  double openingFloat = 0;
  // "Ventes encaissées": the sales taken, money paid back over the counter
  // (a sale below 0) left out, as it counts with the returns.
  double salesRevenue = 0;
  // Every sale's total, those below 0 included: what the sessions' running
  // sales figure adds up to.
  double salesTotal = 0;
  double cashSalesIn = 0;
  double deposits = 0;
  double withdrawals = 0;
  // The cash paid back out of the drawers ("return" movements).
  double returns = 0;
  // The rest of the value taken back ("Retours et remboursements" is both):
  // returns refunded otherwise than in cash, and the part of an exchange's
  // returned articles that the replacements paid for.
  double nonCashReturns = 0;
  // "Transactions nettes": salesRevenue less both kinds of returns.
  double netSales = 0;
  std::int64_t movementCount = 0;
  std::int64_t saleCount = 0;
  double theoreticalExpected = 0;
  double custodyExpected = 0;
  double handoverAdjustment = 0;
  std::optional<double> counted;
  std::optional<double> totalVariance;
  bool openingFloatInferred = false;
};

// The scopes the cash operations build.
CashReportFilter register_day_scope(std::string register_id, std::string business_date);
CashReportFilter session_scope(const WorkSession& s);
CashReportFilter shift_report_scope(const RegisterShift& shift);

// Runs on the caller's connection, inside whatever transaction it holds, so a
// writer sees its own earlier writes.
CashReport cash_report(db::Connection& c, const CashReportFilter& filter);

// Under the database lock, outside any transaction.
CashReport cash_report_dispatch(db::DbState& db, const CashReportFilter& filter);

// The report of the register's open shift (the latest, of that date or
// undated when a date is given); none without an open shift.
std::optional<RegisterCashSummary> shift_cash_summary(db::DbState& db, std::string_view register_id,
                                                      const std::optional<std::string>& business_date);

enum class CashControlMode { Off, Light, Full };

// The setting "cash_control_mode": "off" and "light" once trimmed and
// stripped of their quotes; anything else, and no row, is full.
CashControlMode cash_control_mode_read(db::Connection& c);

}  // namespace kr::cash
