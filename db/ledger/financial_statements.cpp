#include "db/ledger/financial_statements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/sales/money.h"
#include "db/util/date_format.h"

namespace kr::ledger {

namespace {

double cents(double x) { return sales::round_cents(x); }

double statement_amount(const GeneralLedgerReport& r, const GlAccount& a) {
  double balance = 0;
  for (const auto& row : r.trialBalance)
    if (row.accountCode == a.code) balance = row.balance;
  const bool credit_side = a.accountType == "equity" || a.accountType == "revenue" || a.accountType == "liability";
  return cents(credit_side ? -balance : balance);
}

// One range's trial balance sums and, when asked, the journals that touch
// each account (in journal order) and those that touch any account of the
// result, as positions in the book.
struct RangeTally {
  const std::vector<LedgerJournal>* journals = nullptr;
  std::vector<std::string_view> codes;  // one slot per account met
  std::vector<AccountSum> sums;         // by slot
  std::vector<std::vector<std::uint32_t>> by_slot;
  std::vector<std::uint32_t> result;
};

struct DayRange {
  std::string_view start, end;
  bool with_ids = true;
  bool holds(const std::string& day) const { return start <= day && day <= end; }
};

// The tallies of several ranges, from one pass over the book.
template <std::size_t N>
std::array<RangeTally, N> tally_journals(const std::vector<LedgerJournal>& journals,
                                           const std::vector<GlAccount>& chart, const std::array<DayRange, N>& ranges) {
  std::set<std::string_view> result_accounts;
  for (const auto& a : chart)
    if (a.accountType == "revenue" || a.accountType == "expense") result_accounts.insert(a.code);
  std::array<RangeTally, N> index;
  std::vector<std::string_view> codes;
  std::vector<bool> in_result;
  std::vector<std::size_t> line_slots, slots;  // of the journal at hand: per line, and each once
  for (std::uint32_t p = 0; p < journals.size(); ++p) {
    const auto& j = journals[p];
    std::array<bool, N> in{};
    bool any = false;
    for (std::size_t r = 0; r < N; ++r) any = (in[r] = ranges[r].holds(j.postingDate)) || any;
    if (!any) continue;
    line_slots.clear();
    slots.clear();
    bool result = false;
    for (const auto& l : j.lines) {
      std::size_t slot = 0;
      while (slot < codes.size() && codes[slot] != l.accountCode) ++slot;
      if (slot == codes.size()) {
        codes.push_back(l.accountCode);
        in_result.push_back(result_accounts.contains(l.accountCode));
      }
      line_slots.push_back(slot);
      if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
      result = result || in_result[slot];
    }
    for (std::size_t r = 0; r < N; ++r) {
      if (!in[r]) continue;
      auto& x = index[r];
      if (x.sums.size() < codes.size()) {
        x.sums.resize(codes.size());
        x.by_slot.resize(codes.size());
      }
      for (std::size_t i = 0; i < j.lines.size(); ++i) {
        x.sums[line_slots[i]].debit += j.lines[i].debit;
        x.sums[line_slots[i]].credit += j.lines[i].credit;
      }
      if (!ranges[r].with_ids) continue;
      for (const std::size_t slot : slots) x.by_slot[slot].push_back(p);
      if (result) x.result.push_back(p);
    }
  }
  for (auto& x : index) {
    x.journals = &journals;
    x.codes = codes;
    x.sums.resize(codes.size());
    x.by_slot.resize(codes.size());
    for (std::size_t slot = 0; slot < codes.size(); ++slot) x.sums[slot].code = codes[slot];
  }
  return index;
}

GeneralLedgerReport report_of(const RangeTally& index, const std::vector<GlAccount>& chart, const DayRange& range) {
  return trial_balance_of(chart, index.sums, std::string(range.start), std::string(range.end));
}

std::vector<std::string> ids_at(const RangeTally& index, const std::vector<std::uint32_t>& positions) {
  std::vector<std::string> out;
  out.reserve(positions.size());
  for (const std::uint32_t p : positions) out.push_back((*index.journals)[p].id);
  return out;
}

std::vector<std::string> ids_of(const RangeTally& index, const std::string& code) {
  const auto it = std::find(index.codes.begin(), index.codes.end(), code);
  if (it == index.codes.end()) return {};
  return ids_at(index, index.by_slot[static_cast<std::size_t>(it - index.codes.begin())]);
}

void add_lines(std::vector<StatementLine>& out, const std::vector<GlAccount>& chart, std::string_view type,
               const GeneralLedgerReport& x, const GeneralLedgerReport& y, const RangeTally* xi,
               const RangeTally* yi) {
  for (const auto& a : chart) {
    if (a.accountType != type) continue;
    const double current = statement_amount(x, a), comparative = statement_amount(y, a);
    if (std::fabs(current) < 0.005 && std::fabs(comparative) < 0.005) continue;
    out.push_back({a.code, a.code + " — " + a.name, current, comparative, xi ? ids_of(*xi, a.code) : std::vector<std::string>{},
                   yi ? ids_of(*yi, a.code) : std::vector<std::string>{}});
  }
}

double sum_current(const std::vector<StatementLine>& lines) {
  double s = 0;
  for (const auto& l : lines) s += l.currentAmount;
  return cents(s);
}
double sum_comparative(const std::vector<StatementLine>& lines) {
  double s = 0;
  for (const auto& l : lines) s += l.comparativeAmount;
  return cents(s);
}

ProfitLoss income_statement(const std::vector<GlAccount>& chart, const GeneralLedgerReport& x,
                            const GeneralLedgerReport& y, const RangeTally* xi, const RangeTally* yi) {
  ProfitLoss p;
  add_lines(p.revenue, chart, "revenue", x, y, xi, yi);
  add_lines(p.expenses, chart, "expense", x, y, xi, yi);
  p.totalRevenue = sum_current(p.revenue);
  p.comparativeTotalRevenue = sum_comparative(p.revenue);
  p.totalExpenses = sum_current(p.expenses);
  p.comparativeTotalExpenses = sum_comparative(p.expenses);
  p.netProfit = cents(p.totalRevenue - p.totalExpenses);
  p.comparativeNetProfit = cents(p.comparativeTotalRevenue - p.comparativeTotalExpenses);
  return p;
}

BalanceSheet balance_sheet(const std::vector<GlAccount>& chart, const GeneralLedgerReport& c,
                           const GeneralLedgerReport& d, const RangeTally& ci, const RangeTally& di) {
  BalanceSheet b;
  add_lines(b.assets, chart, "asset", c, d, &ci, &di);
  add_lines(b.liabilities, chart, "liability", c, d, &ci, &di);
  add_lines(b.equity, chart, "equity", c, d, &ci, &di);
  // No closing entries are posted: the result to date is what balances the sheet.
  const double x = income_statement(chart, c, c, nullptr, nullptr).netProfit;
  const double g = income_statement(chart, d, d, nullptr, nullptr).netProfit;
  if (std::fabs(x) >= 0.005 || std::fabs(g) >= 0.005)
    b.equity.push_back({"current-result", "Résultat cumulé à la date de clôture", x, g, ids_at(ci, ci.result),
                        ids_at(di, di.result)});
  b.totalAssets = sum_current(b.assets);
  b.comparativeTotalAssets = sum_comparative(b.assets);
  b.totalLiabilities = sum_current(b.liabilities);
  b.comparativeTotalLiabilities = sum_comparative(b.liabilities);
  b.totalEquity = sum_current(b.equity);
  b.comparativeTotalEquity = sum_comparative(b.equity);
  b.balanced = std::fabs(b.totalAssets - b.totalLiabilities - b.totalEquity) < 0.01;
  b.comparativeBalanced =
      std::fabs(b.comparativeTotalAssets - b.comparativeTotalLiabilities - b.comparativeTotalEquity) < 0.01;
  return b;
}

double cash_balance(const GeneralLedgerReport& r) {
  double cash = 0;
  for (const auto& row : r.trialBalance)
    if (row.accountCode == "101000" || row.accountCode == "102000") cash += cents(row.balance);
  return cents(cash);
}

struct Activity {
  std::string_view key, title;
};
constexpr std::array<Activity, 6> kActivities = {{
    {"customers", "Encaissements clients nets"},
    {"suppliers", "Décaissements fournisseurs nets"},
    {"overheads", "Charges d’exploitation payées"},
    {"other-operating", "Autres flux d’exploitation"},
    {"investing", "Flux d’investissement"},
    {"financing", "Flux de financement"},
}};

std::string_view activity_of(const LedgerJournal& j) {
  const auto& k = j.sourceKind;
  if (k == "sale" || k == "direct_refund" || k == "customer_return" || k == "customer_payment") return "customers";
  if (k == "purchase" || k == "purchase_return" || k == "supplier_payment") return "suppliers";
  if (k == "expense" || k == "expense_reversal") return "overheads";
  if (k != "manual") return "other-operating";
  for (const auto& l : j.lines)
    if (!l.accountCode.empty() && l.accountCode[0] == '2') return "investing";
  for (const auto& l : j.lines)
    if (l.accountCode == "401000" || l.accountCode == "445700" || l.accountCode == "890000") return "financing";
  return "other-operating";
}

struct Flow {
  double amount = 0;
  std::vector<std::string> ids;
};

std::map<std::string_view, Flow> cash_flow_section(const std::vector<LedgerJournal>& journals, const std::string& start,
                                                   const std::string& end) {
  std::map<std::string_view, Flow> out;
  for (const auto& j : journals) {
    if (j.postingDate < start || end < j.postingDate) continue;
    double movement = 0;
    for (const auto& l : j.lines)
      if (l.accountCode == "101000" || l.accountCode == "102000") movement += l.debit - l.credit;
    const double d = cents(movement);
    if (std::fabs(d) < 0.005) continue;
    auto& f = out[activity_of(j)];
    f.amount = cents(f.amount + d);
    f.ids.push_back(j.id);
  }
  return out;
}

CashFlow cash_flow_statement(const std::vector<LedgerJournal>& journals, const std::string& start,
                             const std::string& end, const std::string& comparative_start,
                             const std::string& comparative_end, double opening, double comparative_opening,
                             double closing, double comparative_closing) {
  auto now = cash_flow_section(journals, start, end);
  auto then = cash_flow_section(journals, comparative_start, comparative_end);
  CashFlow f;
  for (const auto& a : kActivities) {
    const auto n = now.find(a.key), t = then.find(a.key);
    if (n == now.end() && t == then.end()) continue;
    StatementLine line{std::string(a.key), std::string(a.title), 0, 0, {}, {}};
    if (n != now.end()) {
      line.currentAmount = n->second.amount;
      line.currentJournalIds = std::move(n->second.ids);
    }
    if (t != then.end()) {
      line.comparativeAmount = t->second.amount;
      line.comparativeJournalIds = std::move(t->second.ids);
    }
    f.activities.push_back(std::move(line));
  }
  f.netCashChange = sum_current(f.activities);
  f.comparativeNetCashChange = sum_comparative(f.activities);
  f.openingCash = opening;
  f.comparativeOpeningCash = comparative_opening;
  f.closingCash = closing;
  f.comparativeClosingCash = comparative_closing;
  f.reconciled = std::fabs(opening + f.netCashChange - closing) < 0.01;
  f.comparativeReconciled = std::fabs(comparative_opening + f.comparativeNetCashChange - comparative_closing) < 0.01;
  return f;
}

// The last day before a range opens; none from the origin, which opens with
// no cash.
std::optional<std::string> day_before(const std::string& start) {
  if (start == kLedgerOrigin) return std::nullopt;
  std::string before = parse_accounting_date(start);
  validate_accounting_range(kLedgerOrigin, before);
  return before;
}

}  // namespace

std::string parse_accounting_date(const std::string& date) {
  CalendarDate d;
  try {
    d = parse_date_with_format(date, "%Y-%m-%d");
  } catch (const Error&) {
    fail("Date comptable invalide");
  }
  const auto before = civil_from_days(days_from_civil(d) - 1);
  if (!before) fail("Date comptable hors plage");
  return date_text(*before);
}

FinancialStatements build_financial_statements(db::DbState& db, const std::string& start, const std::string& end,
                                               const std::string& comparative_start,
                                               const std::string& comparative_end) {
  validate_accounting_range(start, end);
  validate_accounting_range(comparative_start, comparative_end);
  const std::string origin(kLedgerOrigin);
  LedgerBook book = read_ledger_book(db, origin, std::max(end, comparative_end));
  // Before either range opens: a range that ends before the origin holds nothing.
  const auto before = day_before(start), comparative_before = day_before(comparative_start);
  const std::array<DayRange, 6> ranges{{{start, end},
                                        {comparative_start, comparative_end},
                                        {origin, end},
                                        {origin, comparative_end},
                                        {origin, before ? std::string_view(*before) : std::string_view(), false},
                                        {origin, comparative_before ? std::string_view(*comparative_before)
                                                                    : std::string_view(),
                                         false}}};
  const auto index = tally_journals<6>(book.journals, book.chart, ranges);
  const auto& [ai, bi, ci, di, oi, pi] = index;
  const auto a = report_of(ai, book.chart, ranges[0]);
  const auto b = report_of(bi, book.chart, ranges[1]);
  const auto c = report_of(ci, book.chart, ranges[2]);
  const auto d = report_of(di, book.chart, ranges[3]);
  const double opening = before ? cash_balance(report_of(oi, book.chart, ranges[4])) : 0;
  const double comparative_opening = comparative_before ? cash_balance(report_of(pi, book.chart, ranges[5])) : 0;
  FinancialStatements s;
  s.startDate = start;
  s.endDate = end;
  s.comparativeStartDate = comparative_start;
  s.comparativeEndDate = comparative_end;
  s.profitLoss = income_statement(book.chart, a, b, &ai, &bi);
  s.balanceSheet = balance_sheet(book.chart, c, d, ci, di);
  s.cashFlow = cash_flow_statement(book.journals, start, end, comparative_start, comparative_end,
                                   opening, comparative_opening, cash_balance(c), cash_balance(d));
  // The book is not needed any more: its journals move into the reply, and
  // only one that both ranges hold is copied.
  const auto in_current = [&](const LedgerJournal& j) { return start <= j.postingDate && j.postingDate <= end; };
  const auto in_comparative = [&](const LedgerJournal& j) {
    return comparative_start <= j.postingDate && j.postingDate <= comparative_end;
  };
  const auto& all = book.journals;
  s.currentJournals.reserve(static_cast<std::size_t>(std::count_if(all.begin(), all.end(), in_current)));
  s.comparativeJournals.reserve(static_cast<std::size_t>(std::count_if(all.begin(), all.end(), in_comparative)));
  for (auto& j : book.journals) {
    const bool current = in_current(j), comparative = in_comparative(j);
    if (current && comparative) s.comparativeJournals.push_back(j);
    else if (comparative) s.comparativeJournals.push_back(std::move(j));
    if (current) s.currentJournals.push_back(std::move(j));
  }
  return s;
}

std::string write_financial_statements_json(const FinancialStatements& s) { return json::to_json_text(s); }

}  // namespace kr::ledger
