#pragma once
// The income statement, balance sheet and cash-flow statement of a range
// beside a comparative range, all cut from one reading of the ledger so that
// a write landing meanwhile cannot unbalance them.
//
// A line's journal ids are those of its own range's journals (the reply's
// currentJournals or comparativeJournals) that make it up; a balance-sheet
// position sums the whole history to its date, but the journals it names
// are the range's, so the reply grows with the range and not with the years
// before it.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

struct StatementLine {
  std::string key;
  std::string label;
  double currentAmount = 0;
  double comparativeAmount = 0;
  std::vector<std::string> currentJournalIds;
  std::vector<std::string> comparativeJournalIds;
};

struct ProfitLoss {
  std::vector<StatementLine> revenue;
  std::vector<StatementLine> expenses;
  double totalRevenue = 0, comparativeTotalRevenue = 0;
  double totalExpenses = 0, comparativeTotalExpenses = 0;
  double netProfit = 0, comparativeNetProfit = 0;
};

struct BalanceSheet {
  std::vector<StatementLine> assets;
  std::vector<StatementLine> liabilities;
  std::vector<StatementLine> equity;
  double totalAssets = 0, comparativeTotalAssets = 0;
  double totalLiabilities = 0, comparativeTotalLiabilities = 0;
  double totalEquity = 0, comparativeTotalEquity = 0;
  bool balanced = true, comparativeBalanced = true;
};

struct CashFlow {
  std::vector<StatementLine> activities;
  double openingCash = 0, comparativeOpeningCash = 0;
  double netCashChange = 0, comparativeNetCashChange = 0;
  double closingCash = 0, comparativeClosingCash = 0;
  bool reconciled = true, comparativeReconciled = true;
};

struct FinancialStatements {
  std::string startDate, endDate, comparativeStartDate, comparativeEndDate;
  ProfitLoss profitLoss;
  BalanceSheet balanceSheet;
  CashFlow cashFlow;
  std::vector<LedgerJournal> currentJournals;
  std::vector<LedgerJournal> comparativeJournals;
  // Set when a range holds more journals than one reply lists (as the
  // ledger's journalsCursor of that range).
  std::optional<std::string> currentJournalsCursor;
  std::optional<std::string> comparativeJournalsCursor;
};

// The day before a "%Y-%m-%d" date; refuses "Date comptable invalide" and
// "Date comptable hors plage".
std::string parse_accounting_date(const std::string& date);

// Refuses the range errors (current range first) and the ledger's own.
FinancialStatements build_financial_statements(db::DbState& db, const std::string& start, const std::string& end,
                                               const std::string& comparative_start,
                                               const std::string& comparative_end);

std::string write_financial_statements_json(const FinancialStatements& s);

}  // namespace kr::ledger

template <>
struct kr::json::Schema<kr::ledger::StatementLine> {
  using R = kr::ledger::StatementLine;
  static constexpr std::string_view name = "StatementLine";
  static constexpr std::array fields = {
      field<&R::key>("key"),
      field<&R::label>("label"),
      field<&R::currentAmount>("currentAmount"),
      field<&R::comparativeAmount>("comparativeAmount"),
      field<&R::currentJournalIds>("currentJournalIds"),
      field<&R::comparativeJournalIds>("comparativeJournalIds"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::ProfitLoss> {
  using R = kr::ledger::ProfitLoss;
  static constexpr std::string_view name = "ProfitLoss";
  static constexpr std::array fields = {
      field<&R::revenue>("revenue"),
      field<&R::expenses>("expenses"),
      field<&R::totalRevenue>("totalRevenue"),
      field<&R::comparativeTotalRevenue>("comparativeTotalRevenue"),
      field<&R::totalExpenses>("totalExpenses"),
      field<&R::comparativeTotalExpenses>("comparativeTotalExpenses"),
      field<&R::netProfit>("netProfit"),
      field<&R::comparativeNetProfit>("comparativeNetProfit"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::BalanceSheet> {
  using R = kr::ledger::BalanceSheet;
  static constexpr std::string_view name = "BalanceSheet";
  static constexpr std::array fields = {
      field<&R::assets>("assets"),
      field<&R::liabilities>("liabilities"),
      field<&R::equity>("equity"),
      field<&R::totalAssets>("totalAssets"),
      field<&R::comparativeTotalAssets>("comparativeTotalAssets"),
      field<&R::totalLiabilities>("totalLiabilities"),
      field<&R::comparativeTotalLiabilities>("comparativeTotalLiabilities"),
      field<&R::totalEquity>("totalEquity"),
      field<&R::comparativeTotalEquity>("comparativeTotalEquity"),
      field<&R::balanced>("balanced"),
      field<&R::comparativeBalanced>("comparativeBalanced"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::CashFlow> {
  using R = kr::ledger::CashFlow;
  static constexpr std::string_view name = "CashFlow";
  static constexpr std::array fields = {
      field<&R::activities>("activities"),
      field<&R::openingCash>("openingCash"),
      field<&R::comparativeOpeningCash>("comparativeOpeningCash"),
      field<&R::netCashChange>("netCashChange"),
      field<&R::comparativeNetCashChange>("comparativeNetCashChange"),
      field<&R::closingCash>("closingCash"),
      field<&R::comparativeClosingCash>("comparativeClosingCash"),
      field<&R::reconciled>("reconciled"),
      field<&R::comparativeReconciled>("comparativeReconciled"),
  };
};

template <>
struct kr::json::Schema<kr::ledger::FinancialStatements> {
  using R = kr::ledger::FinancialStatements;
  static constexpr std::string_view name = "FinancialStatements";
  static constexpr std::array fields = {
      field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),
      field<&R::comparativeStartDate>("comparativeStartDate"),
      field<&R::comparativeEndDate>("comparativeEndDate"),
      field<&R::profitLoss>("profitLoss"),
      field<&R::balanceSheet>("balanceSheet"),
      field<&R::cashFlow>("cashFlow"),
      field<&R::currentJournals>("currentJournals"),
      field<&R::comparativeJournals>("comparativeJournals"),
      field<&R::currentJournalsCursor>("currentJournalsCursor", {.emit = Emit::WhenSet}),
      field<&R::comparativeJournalsCursor>("comparativeJournalsCursor", {.emit = Emit::WhenSet}),
  };
};
