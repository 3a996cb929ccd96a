#include "db/ledger/financial_statements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
#include "db/ledger/other_month_sums.h"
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

struct Flow {
  bool met = false;
  double amount = 0;
  std::vector<std::uint32_t> ids;
};

// One range's sums in the book's order, the journals that touch each
// account and those that touch any account of the result (places in the id
// table, in the book's order), and its cash flow by activity.
struct RangeTally {
  AccountTally sums;
  std::vector<std::string> codes;  // one slot per account met in either range
  std::shared_ptr<const JournalIdTable> ids;
  std::vector<std::vector<std::uint32_t>> by_code;  // by slot in codes
  std::vector<std::uint32_t> result;
  std::vector<Flow> flows;  // by activity
};

GeneralLedgerReport report_of(const AccountTally& sums, const std::vector<GlAccount>& chart, std::string_view start,
                              std::string_view end) {
  return trial_balance_of(chart, sums.sums(), std::string(start), std::string(end));
}

JournalIds ids_at(const RangeTally& index, const std::vector<std::uint32_t>& places) {
  return JournalIds(index.ids, places);
}

JournalIds ids_of(const RangeTally& index, const std::string& code) {
  const auto it = std::find(index.codes.begin(), index.codes.end(), code);
  const auto slot = static_cast<std::size_t>(it - index.codes.begin());
  if (slot >= index.by_code.size()) return {};
  return ids_at(index, index.by_code[slot]);
}

void add_lines(std::vector<StatementLine>& out, const std::vector<GlAccount>& chart, std::string_view type,
               const GeneralLedgerReport& x, const GeneralLedgerReport& y, const RangeTally* xi,
               const RangeTally* yi) {
  for (const auto& a : chart) {
    if (a.accountType != type) continue;
    const double current = statement_amount(x, a), comparative = statement_amount(y, a);
    if (std::fabs(current) < 0.005 && std::fabs(comparative) < 0.005) continue;
    out.push_back({a.code, a.code + " — " + a.name, current, comparative, xi ? ids_of(*xi, a.code) : JournalIds{},
                   yi ? ids_of(*yi, a.code) : JournalIds{}});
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

std::uint8_t activity_of(const LedgerJournal& j) {
  const auto key = [&]() -> std::string_view {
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
  }();
  std::uint8_t i = 0;
  while (kActivities[i].key != key) ++i;
  return i;
}

double cash_movement(const LedgerJournal& j) {
  double movement = 0;
  for (const auto& l : j.lines)
    if (l.accountCode == "101000" || l.accountCode == "102000") movement += l.debit - l.credit;
  return cents(movement);
}

CashFlow cash_flow_statement(RangeTally& now, RangeTally& then, double opening, double comparative_opening,
                             double closing, double comparative_closing) {
  CashFlow f;
  for (std::size_t i = 0; i < kActivities.size(); ++i) {
    const auto& a = kActivities[i];
    Flow& n = now.flows[i];
    Flow& t = then.flows[i];
    if (!n.met && !t.met) continue;
    StatementLine line{std::string(a.key), std::string(a.title), 0, 0, {}, {}};
    if (n.met) {
      line.currentAmount = n.amount;
      line.currentJournalIds = JournalIds(now.ids, std::move(n.ids));
    }
    if (t.met) {
      line.comparativeAmount = t.amount;
      line.comparativeJournalIds = JournalIds(then.ids, std::move(t.ids));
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

// One range's journals folded as they come in the book's order: what each
// leaves is its sums and its place in the lists of the lines it makes up.
class RangeFold {
 public:
  explicit RangeFold(const std::vector<GlAccount>& chart) {
    for (const auto& a : chart)
      if (a.accountType == "revenue" || a.accountType == "expense") result_accounts_.insert(a.code);
    tally_.ids = ids_;
    tally_.flows.resize(kActivities.size());
  }

  void take(const LedgerJournal& j) {
    const std::uint32_t id = ids_->add(j.id);
    slots_.clear();
    bool result = false;
    for (const auto& l : j.lines) {
      const std::uint32_t code = code_slot(l.accountCode);
      if (std::find(slots_.begin(), slots_.end(), code) == slots_.end()) slots_.push_back(code);
      result = result || in_result_[code];
      tally_.sums.add(tally_.codes[code], l.debit, l.credit);
    }
    for (const std::uint32_t code : slots_) tally_.by_code[code].push_back(id);
    if (result) tally_.result.push_back(id);
    const double movement = cash_movement(j);
    if (std::fabs(movement) >= 0.005) {
      Flow& f = tally_.flows[activity_of(j)];
      f.met = true;
      f.amount = cents(f.amount + movement);
      f.ids.push_back(id);
    }
  }

  RangeTally finish() { return std::move(tally_); }

 private:
  std::uint32_t code_slot(const std::string& code) {
    auto& codes = tally_.codes;
    if (last_code_ < codes.size() && codes[last_code_] == code) return last_code_;
    std::uint32_t slot = 0;
    while (slot < codes.size() && codes[slot] != code) ++slot;
    if (slot == codes.size()) {
      codes.push_back(code);
      tally_.by_code.emplace_back();
      in_result_.push_back(result_accounts_.contains(code));
    }
    last_code_ = slot;
    return slot;
  }

  std::set<std::string, std::less<>> result_accounts_;
  std::shared_ptr<JournalIdTable> ids_ = std::make_shared<JournalIdTable>();
  RangeTally tally_;
  std::vector<bool> in_result_;
  std::vector<std::uint32_t> slots_;  // of the journal at hand, each once
  std::uint32_t last_code_ = 0;
};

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
                                               const std::string& comparative_end,
                                               std::optional<std::int64_t> page) {
  validate_accounting_range(start, end);
  validate_accounting_range(comparative_start, comparative_end);
  const std::string origin(kLedgerOrigin);
  // Each range is read in the book's order, a window of days at a time,
  // and each of its journals folded as it comes: a range holds a few bytes
  // a journal (its id, and its places in the lists of the lines it makes
  // up) besides the page it lists, and nothing is sorted. What lies before
  // a range is the position it opens with, summed in no order: past months
  // come from their kept sums, so the history before the ranges costs a few
  // rows a month; what is not kept yet is kept first, once.
  std::vector<GlAccount> chart;
  std::optional<RangeTally> ai, bi;
  AccountTally opening_sums, comparative_opening_sums;
  FinancialStatements s;
  // Before either range opens: a range that ends before the origin holds nothing.
  const auto before = day_before(start), comparative_before = day_before(comparative_start);
  const std::string boundary = std::max(start.substr(0, 7), comparative_start.substr(0, 7));
  keep_sale_months(db, boundary);
  keep_other_months(db, boundary);
  db::read_only(db, [&](db::Connection& c) {
    chart = load_gl_accounts(c);
    if (before) opening_sums = position_at(c, *before);
    if (comparative_before) comparative_opening_sums = position_at(c, *comparative_before);
    // Without a page a range lists every journal, with one its first ones.
    const auto fold = [&](const std::string& from, const std::string& to, std::vector<LedgerJournal>& listed) {
      RangeFold range(chart);
      each_journal_in_book_order(c, from, to, [&](LedgerJournal&& j) {
        range.take(j);
        if (!page || static_cast<std::int64_t>(listed.size()) <= *page) listed.push_back(std::move(j));
        return true;
      });
      return range.finish();
    };
    ai.emplace(fold(start, end, s.currentJournals));
    bi.emplace(fold(comparative_start, comparative_end, s.comparativeJournals));
  });
  if (page) {
    s.currentJournalsCursor = keep_first_page(s.currentJournals, *page);
    s.comparativeJournalsCursor = keep_first_page(s.comparativeJournals, *page);
  }
  // The positions at the end dates: what came before each range and the range itself.
  AccountTally closing_sums, comparative_closing_sums;
  closing_sums.add(opening_sums);
  closing_sums.add(ai->sums);
  comparative_closing_sums.add(comparative_opening_sums);
  comparative_closing_sums.add(bi->sums);
  const auto a = report_of(ai->sums, chart, start, end);
  const auto b = report_of(bi->sums, chart, comparative_start, comparative_end);
  const auto c = report_of(closing_sums, chart, origin, end);
  const auto d = report_of(comparative_closing_sums, chart, origin, comparative_end);
  const double opening = before ? cash_balance(report_of(opening_sums, chart, origin, *before)) : 0;
  const double comparative_opening =
      comparative_before ? cash_balance(report_of(comparative_opening_sums, chart, origin, *comparative_before)) : 0;
  s.startDate = start;
  s.endDate = end;
  s.comparativeStartDate = comparative_start;
  s.comparativeEndDate = comparative_end;
  s.profitLoss = income_statement(chart, a, b, &*ai, &*bi);
  s.balanceSheet = balance_sheet(chart, c, d, *ai, *bi);
  s.cashFlow = cash_flow_statement(*ai, *bi, opening, comparative_opening, cash_balance(c), cash_balance(d));
  return s;
}

JournalIds::JournalIds(const std::vector<std::string>& ids) {
  auto table = std::make_shared<JournalIdTable>();
  places_.reserve(ids.size());
  for (const auto& id : ids) places_.push_back(table->add(id));
  table_ = std::move(table);
}

std::vector<std::string> JournalIds::strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

namespace {
template <class List>
bool same_ids(const JournalIds& x, const List& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != std::string_view(y[i])) return false;
  return true;
}
}  // namespace

bool JournalIds::operator==(const JournalIds& other) const { return same_ids(*this, other); }
bool JournalIds::operator==(const std::vector<std::string>& ids) const { return same_ids(*this, ids); }

void PrintTo(const JournalIds& ids, std::ostream* out) {
  *out << '{';
  for (std::size_t i = 0; i < ids.size(); ++i) *out << (i == 0 ? "\"" : ", \"") << ids[i] << '"';
  *out << '}';
}

namespace {

// About the length of the reply's text, a little over for its escapes: a
// reply of a long range is tens of megabytes of ids, and a text grown by
// doubling holds its old and new copies at once. Room reserved and never
// written costs no memory; a text that outgrows it grows as before.
std::size_t reply_size_bound(const FinancialStatements& s) {
  std::size_t n = 1 << 16;
  for (const auto* lines : {&s.profitLoss.revenue, &s.profitLoss.expenses, &s.balanceSheet.assets,
                            &s.balanceSheet.liabilities, &s.balanceSheet.equity, &s.cashFlow.activities})
    for (const auto& l : *lines) {
      n += 256 + l.key.size() + l.label.size();
      for (const auto* ids : {&l.currentJournalIds, &l.comparativeJournalIds})
        for (std::size_t i = 0; i < ids->size(); ++i) n += (*ids)[i].size() + 3;
    }
  for (const auto* journals : {&s.currentJournals, &s.comparativeJournals})
    for (const auto& j : *journals) {
      n += 256 + (j.id.size() + j.postingDate.size() + j.sourceKind.size() + j.sourceId.size() +
                  j.reference.size() + j.description.size() + j.actorName.size());
      for (const auto& l : j.lines)
        n += 192 + l.accountCode.size() + l.accountName.size() + l.label.size();
    }
  return n + n / 4;
}

}  // namespace

std::string write_financial_statements_json(const FinancialStatements& s) {
  std::string out;
  out.reserve(reply_size_bound(s));
  json::Codec<FinancialStatements>::write(out, s);
  return out;
}

}  // namespace kr::ledger
