#include "db/ledger/financial_statements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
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

// A journal of the ranges as the statements need it once the book's order
// is known: its date and id to sort by, its lines by account, its cash
// movement and its activity. The journal itself is dropped as soon as it is
// derived, so a long range holds a few dozen bytes a journal instead of the
// whole journal.
struct Kept {
  std::uint32_t date = 0;  // slot in Gathered::dates
  std::uint32_t id = 0;    // place in the id table
  std::uint32_t first_line = 0, line_count = 0;
  double movement = 0;       // on the cash accounts, in cents
  std::uint8_t activity = 0;  // index in kActivities
  bool now = false, then = false;
};
struct KeptLine {
  double debit = 0, credit = 0;
  std::uint32_t code = 0;  // slot in Gathered::codes
};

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

// The journals of both ranges as they are derived, kept as Kept records.
class Gathered {
 public:
  explicit Gathered(const std::vector<GlAccount>& chart) {
    for (const auto& a : chart)
      if (a.accountType == "revenue" || a.accountType == "expense") result_accounts_.insert(a.code);
  }

  void take(const LedgerJournal& j, bool now, bool then) {
    Kept k;
    const auto [date, fresh] = date_slots_.try_emplace(j.postingDate, static_cast<std::uint32_t>(dates_.size()));
    if (fresh) dates_.push_back(j.postingDate);
    k.date = date->second;
    k.id = ids_->add(j.id);
    k.first_line = static_cast<std::uint32_t>(lines_.size());
    k.line_count = static_cast<std::uint32_t>(j.lines.size());
    for (const auto& l : j.lines) lines_.push_back({l.debit, l.credit, code_slot(l.accountCode)});
    k.movement = cash_movement(j);
    k.activity = activity_of(j);
    k.now = now;
    k.then = then;
    kept_.push_back(k);
  }

  // Each range's tally, every journal folded in the book's order (by date,
  // then id, then as derived); the records are freed.
  std::pair<RangeTally, RangeTally> fold() {
    std::vector<std::uint32_t> order(kept_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
      const Kept &a = kept_[x], &b = kept_[y];
      if (a.date != b.date) return dates_[a.date] < dates_[b.date];
      if (const int d = ids_->at(a.id).compare(ids_->at(b.id)); d != 0) return d < 0;
      return x < y;
    });
    std::pair<RangeTally, RangeTally> out;
    for (auto* r : {&out.first, &out.second}) {
      r->codes = codes_;
      r->ids = ids_;
      r->by_code.resize(codes_.size());
      r->flows.resize(kActivities.size());
    }
    std::vector<std::uint32_t> slots;  // of the journal at hand, each once
    for (const std::uint32_t i : order) {
      const Kept& k = kept_[i];
      slots.clear();
      bool result = false;
      for (std::uint32_t n = 0; n < k.line_count; ++n) {
        const std::uint32_t code = lines_[k.first_line + n].code;
        if (std::find(slots.begin(), slots.end(), code) == slots.end()) slots.push_back(code);
        result = result || in_result_[code];
      }
      for (auto [r, in] : {std::pair{&out.first, k.now}, std::pair{&out.second, k.then}}) {
        if (!in) continue;
        for (std::uint32_t n = 0; n < k.line_count; ++n) {
          const KeptLine& l = lines_[k.first_line + n];
          r->sums.add(codes_[l.code], l.debit, l.credit);
        }
        for (const std::uint32_t code : slots) r->by_code[code].push_back(k.id);
        if (result) r->result.push_back(k.id);
        if (std::fabs(k.movement) >= 0.005) {
          Flow& f = r->flows[k.activity];
          f.met = true;
          f.amount = cents(f.amount + k.movement);
          f.ids.push_back(k.id);
        }
      }
    }
    kept_ = {};
    lines_ = {};
    return out;
  }

 private:
  std::uint32_t code_slot(const std::string& code) {
    if (last_code_ < codes_.size() && codes_[last_code_] == code) return last_code_;
    std::uint32_t slot = 0;
    while (slot < codes_.size() && codes_[slot] != code) ++slot;
    if (slot == codes_.size()) {
      codes_.push_back(code);
      in_result_.push_back(result_accounts_.contains(code));
    }
    last_code_ = slot;
    return slot;
  }

  std::set<std::string, std::less<>> result_accounts_;
  std::vector<std::string> codes_;
  std::vector<bool> in_result_;
  std::uint32_t last_code_ = 0;
  std::unordered_map<std::string, std::uint32_t> date_slots_;
  std::vector<std::string> dates_;
  std::shared_ptr<JournalIdTable> ids_ = std::make_shared<JournalIdTable>();
  // Grown in blocks: a vector's doubling would hold its old and new copies
  // at once, twice the records at the peak.
  std::deque<Kept> kept_;
  std::deque<KeptLine> lines_;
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
  const std::string last = std::max(end, comparative_end);
  const auto in_current = [&](const std::string& day) { return start <= day && day <= end; };
  const auto in_comparative = [&](const std::string& day) {
    return comparative_start <= day && day <= comparative_end;
  };
  // The whole history to the later end is derived once: what lies before a
  // range is summed into the position it opens with, and a journal of the
  // ranges leaves only what the lines and the cash flow fold in once the
  // book's order is known. No journal outlives its derivation, so a long
  // history costs its derivation and no memory, and a long range a few
  // dozen bytes a journal.
  std::vector<GlAccount> chart;
  std::optional<RangeTally> ai, bi;
  AccountTally opening_sums, comparative_opening_sums;
  FinancialStatements s;
  // Before either range opens: a range that ends before the origin holds nothing.
  const auto before = day_before(start), comparative_before = day_before(comparative_start);
  // The sales of past months come from their kept sums, so the history
  // before the ranges costs a few rows a month; what is not kept yet is
  // kept first, once.
  const std::string boundary = std::max(start.substr(0, 7), comparative_start.substr(0, 7));
  keep_sale_months(db, boundary);
  db::read_only(db, [&](db::Connection& c) {
    chart = load_gl_accounts(c);
    Gathered gathered(chart);
    // Without a page the reply lists every journal of both ranges: they are
    // kept from this one derivation instead of being derived a second time.
    std::deque<LedgerJournal> listed_now, listed_then;
    const auto take = [&](LedgerJournal&& j) {
      if (before && j.postingDate <= *before) opening_sums.add(j);
      if (comparative_before && j.postingDate <= *comparative_before) comparative_opening_sums.add(j);
      const bool now = in_current(j.postingDate), then = in_comparative(j.postingDate);
      if (!now && !then) return;
      gathered.take(j, now, then);
      if (page) return;
      if (now && then) listed_now.push_back(j);
      (now && !then ? listed_now : listed_then).push_back(std::move(j));
    };
    const auto after = timestamps_end(end), comparative_after = timestamps_end(comparative_end);
    if (!after || !comparative_after) {
      each_ledger_journal(c, origin, last, take);
    } else {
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
    }
    auto [now, then] = gathered.fold();
    ai.emplace(std::move(now));
    bi.emplace(std::move(then));
    if (!page) {
      s.currentJournals = in_book_order(listed_now);
      s.comparativeJournals = in_book_order(listed_then);
      return;
    }
    // A page's journals are read again from the range's own days in the
    // book's order, as far as the page goes: a page costs about itself,
    // and no range's journals are held for it.
    s.currentJournals = first_journals(c, start, end, *page + 1);
    s.comparativeJournals = first_journals(c, comparative_start, comparative_end, *page + 1);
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
