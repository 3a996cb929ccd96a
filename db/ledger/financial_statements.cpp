#include "db/ledger/financial_statements.h"

#include <array>
#include <cmath>
#include <map>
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

// The ids of the journals that touch each account, in journal order, and
// of those that touch any account of the result.
struct JournalIndex {
  std::map<std::string, std::vector<std::string>, std::less<>> by_account;
  std::vector<std::string> result;
};

JournalIndex index_journals(const std::vector<LedgerJournal>& journals, const std::vector<GlAccount>& chart,
                            const std::string& start, const std::string& end) {
  std::set<std::string, std::less<>> result_accounts;
  for (const auto& a : chart)
    if (a.accountType == "revenue" || a.accountType == "expense") result_accounts.insert(a.code);
  JournalIndex index;
  for (const auto& j : journals) {
    if (j.postingDate < start || end < j.postingDate) continue;
    bool in_result = false;
    for (std::size_t i = 0; i < j.lines.size(); ++i) {
      const auto& code = j.lines[i].accountCode;
      bool repeated = false;
      for (std::size_t k = 0; k < i; ++k) repeated = repeated || j.lines[k].accountCode == code;
      if (!repeated) index.by_account[code].push_back(j.id);
      in_result = in_result || result_accounts.contains(code);
    }
    if (in_result) index.result.push_back(j.id);
  }
  return index;
}

// Each account's list is handed out once per statement, so it is moved out.
std::vector<std::string> ids_of(JournalIndex& index, const std::string& code) {
  const auto it = index.by_account.find(code);
  return it == index.by_account.end() ? std::vector<std::string>{} : std::move(it->second);
}

void add_lines(std::vector<StatementLine>& out, const std::vector<GlAccount>& chart, std::string_view type,
               const GeneralLedgerReport& x, const GeneralLedgerReport& y, JournalIndex* xi,
               JournalIndex* yi) {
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
                            const GeneralLedgerReport& y, JournalIndex* xi, JournalIndex* yi) {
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
                           const GeneralLedgerReport& d, JournalIndex& ci, JournalIndex& di) {
  BalanceSheet b;
  add_lines(b.assets, chart, "asset", c, d, &ci, &di);
  add_lines(b.liabilities, chart, "liability", c, d, &ci, &di);
  add_lines(b.equity, chart, "equity", c, d, &ci, &di);
  // No closing entries are posted: the result to date is what balances the sheet.
  const double x = income_statement(chart, c, c, nullptr, nullptr).netProfit;
  const double g = income_statement(chart, d, d, nullptr, nullptr).netProfit;
  if (std::fabs(x) >= 0.005 || std::fabs(g) >= 0.005)
    b.equity.push_back({"current-result", "Résultat cumulé à la date de clôture", x, g, std::move(ci.result), std::move(di.result)});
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
  const auto now = cash_flow_section(current), then = cash_flow_section(comparative);
  CashFlow f;
  for (const auto& a : kActivities) {
    const auto n = now.find(a.key), t = then.find(a.key);
    if (n == now.end() && t == then.end()) continue;
    StatementLine line{std::string(a.key), std::string(a.title), 0, 0, {}, {}};
    if (n != now.end()) line.currentAmount = n->second.amount, line.currentJournalIds = n->second.ids;
    if (t != then.end()) line.comparativeAmount = t->second.amount, line.comparativeJournalIds = t->second.ids;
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

// Cash held before a range opens; nothing before the origin.
double opening_cash(const LedgerBook& book, const std::string& start) {
  if (start == kLedgerOrigin) return 0;
  const std::string before = parse_accounting_date(start);
  validate_accounting_range(kLedgerOrigin, before);
  return cash_balance(ledger_report_of(book, std::string(kLedgerOrigin), before));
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
  const LedgerBook book = read_ledger_book(db, origin, std::max(end, comparative_end));
  auto a = ledger_report_of(book, start, end);
  auto b = ledger_report_of(book, comparative_start, comparative_end);
  // The cumulative positions need their journals' ids only, indexed once.
  const auto c = ledger_report_of(book, origin, end, false);
  const auto d = ledger_report_of(book, origin, comparative_end, false);
  auto ai = index_journals(book.journals, book.chart, start, end);
  auto bi = index_journals(book.journals, book.chart, comparative_start, comparative_end);
  auto ci = index_journals(book.journals, book.chart, origin, end);
  auto di = index_journals(book.journals, book.chart, origin, comparative_end);
  FinancialStatements s;
  s.startDate = start;
  s.endDate = end;
  s.comparativeStartDate = comparative_start;
  s.comparativeEndDate = comparative_end;
  s.profitLoss = income_statement(book.chart, a, b, &ai, &bi);
  s.balanceSheet = balance_sheet(book.chart, c, d, ci, di);
  s.cashFlow = cash_flow_statement(a.journals, b.journals, opening_cash(book, start),
                                   opening_cash(book, comparative_start), cash_balance(c), cash_balance(d));
  s.currentJournals = std::move(a.journals);
  s.comparativeJournals = std::move(b.journals);
  return s;
}

std::string write_financial_statements_json(const FinancialStatements& s) { return json::to_json_text(s); }

}  // namespace kr::ledger
