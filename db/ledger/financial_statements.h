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
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

// The ids of the journals the statements name, each held once: a range of
// years names millions of ids across its lines, a few hundred thousand of
// them distinct.
struct JournalIdTable {
  std::string chars;                // the ids end to end
  std::vector<std::uint32_t> ends;  // where each id ends in chars
  std::string_view at(std::uint32_t i) const {
    const std::uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(chars).substr(from, ends[i] - from);
  }
  std::uint32_t add(std::string_view id) {
    chars += id;
    ends.push_back(static_cast<std::uint32_t>(chars.size()));
    return static_cast<std::uint32_t>(ends.size() - 1);
  }
};

// A line's list of journal ids, as places in a shared table; written and
// compared as the list of ids it stands for.
class JournalIds {
 public:
  JournalIds() = default;
  JournalIds(std::shared_ptr<const JournalIdTable> table, std::vector<std::uint32_t> places)
      : table_(std::move(table)), places_(std::move(places)) {}
  explicit JournalIds(const std::vector<std::string>& ids);
  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  std::string_view operator[](std::size_t i) const { return table_->at(places_[i]); }
  std::vector<std::string> strings() const;
  bool operator==(const JournalIds& other) const;
  bool operator==(const std::vector<std::string>& ids) const;

 private:
  std::shared_ptr<const JournalIdTable> table_;
  std::vector<std::uint32_t> places_;
};
void PrintTo(const JournalIds& ids, std::ostream* out);

struct StatementLine {
  std::string key;
  std::string label;
  double currentAmount = 0;
  double comparativeAmount = 0;
  JournalIds currentJournalIds;
  JournalIds comparativeJournalIds;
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
// With `page`, each range lists its first `page` journals and its cursor
// when more follow; without, all of them.
FinancialStatements build_financial_statements(db::DbState& db, const std::string& start, const std::string& end,
                                               const std::string& comparative_start,
                                               const std::string& comparative_end,
                                               std::optional<std::int64_t> page = std::nullopt);

std::string write_financial_statements_json(const FinancialStatements& s);

}  // namespace kr::ledger

template <>
struct kr::json::Codec<kr::ledger::JournalIds> {
  using Ids = std::vector<std::string>;
  static kr::ledger::JournalIds from_value(const nlohmann::json& v) {
    return kr::ledger::JournalIds(Codec<Ids>::from_value(v));
  }
  static kr::ledger::JournalIds from_text(TextReader& t) { return kr::ledger::JournalIds(Codec<Ids>::from_text(t)); }
  static void write(std::string& out, const kr::ledger::JournalIds& ids) {
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i != 0) out += ',';
      write_string(out, ids[i]);
    }
    out += ']';
  }
};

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
