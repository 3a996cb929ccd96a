#include "db/ledger/financial_statements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/sale_month_sums.h"
#include "db/read/reader.h"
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

// One range's sums and the journals of its book that touch each account (in
// journal order) and those that touch any account of the result, as
// positions in the book.
struct RangeTally {
  const std::vector<LedgerJournal>* journals = nullptr;
  AccountTally sums;
  std::vector<std::string_view> codes;  // one slot per account met
  std::vector<std::vector<std::uint32_t>> by_slot;
  std::vector<std::uint32_t> result;
};

RangeTally tally_journals(const std::vector<LedgerJournal>& journals, const std::vector<GlAccount>& chart) {
  std::set<std::string_view> result_accounts;
  for (const auto& a : chart)
    if (a.accountType == "revenue" || a.accountType == "expense") result_accounts.insert(a.code);
  RangeTally x;
  x.journals = &journals;
  std::vector<bool> in_result;
  std::vector<std::size_t> slots;  // of the journal at hand, each once
  for (std::uint32_t p = 0; p < journals.size(); ++p) {
    const auto& j = journals[p];
    x.sums.add(j);
    slots.clear();
    bool result = false;
    for (const auto& l : j.lines) {
      std::size_t slot = 0;
      while (slot < x.codes.size() && x.codes[slot] != l.accountCode) ++slot;
      if (slot == x.codes.size()) {
        x.codes.push_back(l.accountCode);
        x.by_slot.emplace_back();
        in_result.push_back(result_accounts.contains(l.accountCode));
      }
      if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
      result = result || in_result[slot];
    }
    for (const std::size_t slot : slots) x.by_slot[slot].push_back(p);
    if (result) x.result.push_back(p);
  }
  return x;
}

GeneralLedgerReport report_of(const AccountTally& sums, const std::vector<GlAccount>& chart, std::string_view start,
                              std::string_view end) {
  return trial_balance_of(chart, sums.sums(), std::string(start), std::string(end));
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

// The positions are those at each end date; the journals behind a line are
// those of its range that touch it (ci and di are the ranges' tallies).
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

std::map<std::string_view, Flow> cash_flow_section(const std::vector<LedgerJournal>& journals) {
  std::map<std::string_view, Flow> out;
  for (const auto& j : journals) {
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

CashFlow cash_flow_statement(const std::vector<LedgerJournal>& current, const std::vector<LedgerJournal>& comparative,
                             double opening, double comparative_opening, double closing, double comparative_closing) {
  auto now = cash_flow_section(current);
  auto then = cash_flow_section(comparative);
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
  const std::string last = std::max(end, comparative_end);
  const auto in_current = [&](const std::string& day) { return start <= day && day <= end; };
  const auto in_comparative = [&](const std::string& day) {
    return comparative_start <= day && day <= comparative_end;
  };
  // The whole history to the later end is derived once, but only the two
  // ranges' journals are kept: what lies before a range is summed into the
  // position it opens with and dropped, so a long history costs its
  // derivation and no memory.
  std::vector<GlAccount> chart;
  std::deque<LedgerJournal> kept;
  AccountTally opening_sums, comparative_opening_sums;
  // Before either range opens: a range that ends before the origin holds nothing.
  const auto before = day_before(start), comparative_before = day_before(comparative_start);
  // The sales of past months come from their kept sums, so the history
  // before the ranges costs a few rows a month; what is not kept yet is
  // kept first, once.
  const std::string boundary = std::max(start.substr(0, 7), comparative_start.substr(0, 7));
  keep_sale_months(db, boundary);
  db::read_only(db, [&](db::Connection& c) {
    check_report_size(c, {{start, end}, {comparative_start, comparative_end}});
    chart = load_gl_accounts(c);
    const auto take = [&](LedgerJournal&& j) {
      if (before && j.postingDate <= *before) opening_sums.add(j);
      if (comparative_before && j.postingDate <= *comparative_before) comparative_opening_sums.add(j);
      if (in_current(j.postingDate) || in_comparative(j.postingDate)) kept.push_back(std::move(j));
    };
    const auto after = timestamps_end(end), comparative_after = timestamps_end(comparative_end);
    if (!after || !comparative_after) {
      each_ledger_journal(c, origin, last, take);
      return;
    }
    // The ranges' sales, and those of the ranges' own months before them.
    const KeptMonths months = kept_sale_months(c, boundary);
    const SalePlan plan = plan_sale_reading(c, months, boundary,
                                            {{start, *after},
                                             {comparative_start, *comparative_after},
                                             {start.substr(0, 7), start},
                                             {comparative_start.substr(0, 7), comparative_start}});
    each_ledger_journal_of_windows(c, origin, last, plan.windows, take);
    // A kept month lies wholly before a range it opens or wholly after it.
    for (const auto* month : plan.kept) {
      for (const auto& x : month->second) {
        if (before && month->first < start.substr(0, 7)) opening_sums.add(x.code, x.debit, x.credit);
        if (comparative_before && month->first < comparative_start.substr(0, 7))
          comparative_opening_sums.add(x.code, x.debit, x.credit);
      }
    }
  });
  // Each range's journals in the book's order; one that both ranges hold is
  // copied, the others moved. The lists are sized first and the shells each
  // move leaves are freed at once, so a long range holds its journals once.
  std::vector<LedgerJournal> current, comparative;
  {
    std::vector<LedgerJournal> sorted = in_book_order(kept);
    kept = {};
    std::size_t now_count = 0, then_count = 0;
    for (const auto& j : sorted) {
      now_count += in_current(j.postingDate) ? 1 : 0;
      then_count += in_comparative(j.postingDate) ? 1 : 0;
    }
    current.reserve(now_count);
    comparative.reserve(then_count);
    for (auto& j : sorted) {
      const bool now = in_current(j.postingDate), then = in_comparative(j.postingDate);
      if (now && then) comparative.push_back(j);
      else if (then) comparative.push_back(std::move(j));
      if (now) current.push_back(std::move(j));
    }
  }
  const RangeTally ai = tally_journals(current, chart), bi = tally_journals(comparative, chart);
  // The positions at the end dates: what came before each range and the range itself.
  AccountTally closing_sums, comparative_closing_sums;
  closing_sums.add(opening_sums);
  closing_sums.add(ai.sums);
  comparative_closing_sums.add(comparative_opening_sums);
  comparative_closing_sums.add(bi.sums);
  const auto a = report_of(ai.sums, chart, start, end);
  const auto b = report_of(bi.sums, chart, comparative_start, comparative_end);
  const auto c = report_of(closing_sums, chart, origin, end);
  const auto d = report_of(comparative_closing_sums, chart, origin, comparative_end);
  const double opening = before ? cash_balance(report_of(opening_sums, chart, origin, *before)) : 0;
  const double comparative_opening =
      comparative_before ? cash_balance(report_of(comparative_opening_sums, chart, origin, *comparative_before)) : 0;
  FinancialStatements s;
  s.startDate = start;
  s.endDate = end;
  s.comparativeStartDate = comparative_start;
  s.comparativeEndDate = comparative_end;
  s.profitLoss = income_statement(chart, a, b, &ai, &bi);
  s.balanceSheet = balance_sheet(chart, c, d, ai, bi);
  s.cashFlow =
      cash_flow_statement(current, comparative, opening, comparative_opening, cash_balance(c), cash_balance(d));
  s.currentJournals = std::move(current);
  s.comparativeJournals = std::move(comparative);
  return s;
}

std::string write_financial_statements_json(const FinancialStatements& s) { return json::to_json_text(s); }

}  // namespace kr::ledger
