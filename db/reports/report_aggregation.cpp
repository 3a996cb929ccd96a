#include "db/reports/report_aggregation.h"

#include <algorithm>
#include <array>
#include <memory>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "db/sales/money.h"
#include "db/util/calendar.h"
#include "db/vat/vat_included.h"

namespace kr::reports {
namespace {

using sales::SalesFigures;
using sales::SalesFiguresSummary;

constexpr double kTiny = 0.000001;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// The first ten bytes of a text, when byte 10 starts a character; the whole
// text otherwise (shorter texts, or a character cut in two).
std::string_view first_ten(std::string_view s) {
  if (s.size() <= 10) return s;
  const auto b = static_cast<unsigned char>(s[10]);
  if ((b & 0xC0) == 0x80) return s;
  return s.substr(0, 10);
}

template <class T>
std::optional<T> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::string day_text(std::int64_t days) {
  const auto d = civil_from_days(days);
  if (!d) return {};
  return fmt::format("{:04}-{:02}-{:02}", d->year, d->month, d->day);
}

// Monday-based: 1970-01-01 was a Thursday, three days after a Monday.
std::int64_t monday_of(std::int64_t days) {
  const std::int64_t since_monday = ((days + 3) % 7 + 7) % 7;
  return days - since_monday;
}

std::int64_t first_of_month(std::int64_t days) {
  const auto d = civil_from_days(days);
  if (!d) return days;
  return days - static_cast<std::int64_t>(d->day) + 1;
}

struct LineFigures {
  double netRevenue = 0;
  double cost = 0;
  bool refunded = false;
  // What the line earned before tax and stamp duty: its margin is this less
  // its cost, the books' margin.
  double beforeTax = 0;
};

struct SaleFigures {
  double grossRevenue = 0;
  double netRevenue = 0;
  double refunds = 0;
  double cost = 0;
  double margin = 0;
  bool countedTicket = false;
  std::vector<LineFigures> lines;
};

// The part of `value`, a share of the sale's total, that is neither stamp
// duty nor VAT at the line's rate.
double before_tax(const ReportSale& s, const ReportSaleItem& it, double value) {
  const double total = finite_or_zero(s.total);
  const double duty = finite_or_zero(s.stampDuty);
  const double taxable = std::abs(total) > kTiny ? value * (total - duty) / total : 0.0;
  const double rate = finite_or_zero(it.vatRate);
  return taxable - vat::vat_included(taxable, rate);
}

double line_cost(const ReportSaleItem& it) {
  const double unit = it.unitCost ? finite_or_zero(*it.unitCost) : 0.0;
  return unit * finite_or_zero(it.quantity);
}

SaleFigures sale_figures(const ReportSale& s) {
  SaleFigures f;
  const double a = finite_or_zero(s.total);
  f.lines.reserve(s.items.size());
  if (a < 0) {
    // Money paid back: spread the total over the lines by their weight,
    // else by their quantity.
    double all_w = 0;
    double all_q = 0;
    double signed_w = 0;
    for (const ReportSaleItem& it : s.items) {
      all_w += std::abs(finite_or_zero(it.quantity) * finite_or_zero(it.price));
      all_q += std::abs(finite_or_zero(it.quantity));
      signed_w += finite_or_zero(it.quantity) * finite_or_zero(it.price);
    }
    for (const ReportSaleItem& it : s.items) {
      const double value = finite_or_zero(it.quantity) * finite_or_zero(it.price);
      const double w = std::abs(value);
      const double share = all_w > kTiny ? w / all_w : all_q > kTiny ? std::abs(finite_or_zero(it.quantity)) / all_q : 0.0;
      // The margin is the books': each line's value with its sign, the VAT
      // at its own rate, as the ledger takes a ticket that sells one article
      // while giving more back.
      const double booked = signed_w < -kTiny ? value * (a / signed_w) : share * a;
      LineFigures l{share * a, line_cost(it), false, before_tax(s, it, booked)};
      f.cost += l.cost;
      f.margin += l.beforeTax - l.cost;
      f.lines.push_back(l);
    }
    f.netRevenue = a;
    f.refunds = std::abs(a);
    return f;
  }
  double all_w = 0, signed_w = 0;
  for (const ReportSaleItem& it : s.items) {
    all_w += std::max(finite_or_zero(it.quantity) * finite_or_zero(it.price), 0.0);
    signed_w += finite_or_zero(it.quantity) * finite_or_zero(it.price);
  }
  const double ratio = all_w > kTiny ? a / all_w : 0.0;
  // The margin is the books': each line's value with its sign, the VAT at
  // its own rate, as the ledger takes a ticket that also takes goods back.
  // The turnover keeps the lines sold.
  const double booked_ratio = all_w > kTiny && signed_w > kTiny ? a / signed_w : ratio;
  for (const ReportSaleItem& it : s.items) {
    const bool refunded =
        s.fullyRefunded ||
        (s.refundedItems && std::find(s.refundedItems->begin(), s.refundedItems->end(), it.id) != s.refundedItems->end());
    LineFigures l;
    l.refunded = refunded;
    if (!refunded) {
      l.netRevenue = std::max(finite_or_zero(it.quantity) * finite_or_zero(it.price), 0.0) * ratio;
      l.cost = line_cost(it);
      l.beforeTax = before_tax(s, it, finite_or_zero(it.quantity) * finite_or_zero(it.price) * booked_ratio);
    }
    f.netRevenue += l.netRevenue;
    f.cost += l.cost;
    f.margin += l.beforeTax - l.cost;
    f.lines.push_back(l);
  }
  f.grossRevenue = a;
  f.refunds = std::max(a - f.netRevenue, 0.0);
  f.countedTicket = f.netRevenue > kTiny && !s.ticketless;
  return f;
}

// A running sum of sale figures, finished into the summary record.
struct FiguresSum {
  SalesFiguresSummary s;
  void add(const SaleFigures& f) {
    s.grossRevenue += f.grossRevenue;
    s.netRevenue += f.netRevenue;
    s.refunds += f.refunds;
    s.cost += f.cost;
    s.margin += f.margin;
    if (f.countedTicket) ++s.ticketCount;
  }
  // The amounts on the cent, once summed: a report shows 1 190,94, never
  // the fraction of a cent that the lines' shares of VAT leave.
  SalesFiguresSummary finish() const {
    SalesFiguresSummary out = s;
    out.recognizedRevenue = out.netRevenue;
    out.profit = out.margin;
    out.averageTicket = out.ticketCount > 0 ? out.netRevenue / out.ticketCount : 0.0;
    // The margin is taken before VAT and stamp duty: so is the revenue it is
    // a share of (the margin and the cost together).
    const double sold_before_tax = out.margin + out.cost;
    out.marginPercent = out.netRevenue > 0 && sold_before_tax > 0 ? out.margin / sold_before_tax * 100.0 : 0.0;
    for (double* v : {&out.grossRevenue, &out.netRevenue, &out.recognizedRevenue, &out.refunds, &out.cost,
                      &out.margin, &out.profit, &out.averageTicket})
      *v = sales::round_cents(*v);
    return out;
  }
};

// The date a sale is reported on: the first ten bytes of its business date,
// else of its timestamp.
std::string_view report_date_of(const ReportSale& s) {
  return first_ten(s.businessDate && !s.businessDate->empty() ? std::string_view(*s.businessDate)
                                                             : std::string_view(s.timestamp));
}

// The buckets of one granularity, every key of the range's days once, in
// calendar order (a week may start before the range).
struct PeriodSums {
  std::vector<std::string> keys;
  std::vector<FiguresSum> sums;
  std::unordered_map<std::string, std::size_t> at;
  Aggregation g = Aggregation::Day;
  PeriodSums(const std::vector<std::string>& days, Aggregation granularity) : g(granularity) {
    for (const std::string& d : days) {
      std::string key = report_bucket_key(g, d);
      if (at.contains(key)) continue;
      at.emplace(key, keys.size());
      keys.push_back(std::move(key));
      sums.emplace_back();
    }
  }
  // A sale whose key is none of the range's is in no period.
  void add(std::string_view date, const SaleFigures& f) {
    const auto it = at.find(report_bucket_key(g, date));
    if (it != at.end()) sums[it->second].add(f);
  }
  std::vector<sales::SalesFiguresPeriod> finish() const {
    std::vector<sales::SalesFiguresPeriod> out;
    for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(sales::SalesFiguresPeriod{keys[i], sums[i].finish()});
    return out;
  }
};

// Lines grouped by a label, in order of first appearance; refunded lines
// are left out, lines of money paid back count with their negative revenue.
struct LineGroups {
  std::vector<sales::SalesFiguresBreakdown> rows;
  std::unordered_map<std::string, std::size_t> at;
  void add(const std::string& label, const ReportSaleItem& item, const LineFigures& l) {
    auto it = at.find(label);
    if (it == at.end()) {
      it = at.emplace(label, rows.size()).first;
      rows.push_back(sales::SalesFiguresBreakdown{label, 0, 0, 0, 0});
    }
    auto& row = rows[it->second];
    row.quantity += item.quantity;
    row.revenue += l.netRevenue;
    row.cost += l.cost;
    row.margin += l.beforeTax - l.cost;
  }
  // The rows with their amounts on the cent.
  std::vector<sales::SalesFiguresBreakdown> finish() {
    for (auto& row : rows)
      for (double* v : {&row.revenue, &row.cost, &row.margin}) *v = sales::round_cents(*v);
    return std::move(rows);
  }
};

Aggregation automatic(std::size_t day_count) {
  if (day_count == 0 || day_count < 46) return Aggregation::Day;
  if (day_count < 371) return Aggregation::Week;
  return Aggregation::Month;
}

}  // namespace

std::optional<std::int64_t> report_date_prefix(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  const std::string_view head = text.substr(0, 10);
  std::string_view parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    if (start > head.size()) return std::nullopt;
    const std::size_t dash = head.find('-', start);
    const std::size_t end = dash == std::string_view::npos ? head.size() : dash;
    parts[i] = head.substr(start, end - start);
    start = dash == std::string_view::npos ? head.size() + 1 : dash + 1;
  }
  const auto year = parse_number<std::int32_t>(parts[0]);
  const auto month = parse_number<std::uint32_t>(parts[1]);
  const auto day = parse_number<std::uint32_t>(parts[2]);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return days_from_civil(CalendarDate{*year, *month, *day});
}

std::vector<std::string> report_range_days(std::string_view lo, std::string_view hi) {
  const auto first = report_date_prefix(lo);
  const auto last = report_date_prefix(hi);
  std::vector<std::string> days;
  if (!first || !last || *first > *last) return days;
  days.reserve(static_cast<std::size_t>(*last - *first + 1));
  for (std::int64_t d = *first; d <= *last; ++d) days.push_back(day_text(d));
  return days;
}

std::string report_bucket_key(Aggregation aggregation, std::string_view date_text) {
  if (aggregation == Aggregation::Day) return std::string(date_text);
  const auto days = report_date_prefix(date_text);
  if (!days) return std::string(date_text);
  return day_text(aggregation == Aggregation::Week ? monday_of(*days) : first_of_month(*days));
}

struct ReportAggregator::State {
  std::string lo, hi;
  FiguresSum all;
  PeriodSums periods, daily;
  LineGroups categories, product_lines;
  std::vector<sales::SalesFiguresCashier> cashiers;
  std::vector<FiguresSum> cashier_sums;
  std::unordered_map<std::string, std::size_t> cashier_at;
  std::array<FiguresSum, 3> payments;
  State(std::string_view l, std::string_view h, const std::vector<std::string>& days, Aggregation chosen)
      : lo(l), hi(h), periods(days, chosen), daily(days, Aggregation::Day) {}
};

ReportAggregator::ReportAggregator(std::string_view from, std::string_view to, std::optional<Aggregation> aggregation) {
  std::string_view lo = from;
  std::string_view hi = to;
  if (lo > hi) std::swap(lo, hi);
  const std::vector<std::string> days = report_range_days(lo, hi);
  state_ = std::make_unique<State>(lo, hi, days, aggregation.value_or(automatic(days.size())));
}

ReportAggregator::~ReportAggregator() = default;

void ReportAggregator::add(const ReportSale& s, CategoryOf category_of) {
  State& st = *state_;
  const std::string_view date = report_date_of(s);
  if (!(st.lo <= date && date <= st.hi)) return;
  const SaleFigures f = sale_figures(s);
  st.all.add(f);
  st.periods.add(date, f);
  st.daily.add(date, f);
  const std::size_t n = std::min(s.items.size(), f.lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (f.lines[i].refunded) continue;
    st.categories.add(category_of(s.items[i]), s.items[i], f.lines[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (f.lines[i].refunded) continue;
    st.product_lines.add(s.items[i].name, s.items[i], f.lines[i]);
  }
  const std::string& key = s.cashierId.empty() ? s.cashierName : s.cashierId;
  auto it = st.cashier_at.find(key);
  if (it == st.cashier_at.end()) {
    it = st.cashier_at.emplace(key, st.cashiers.size()).first;
    st.cashiers.push_back(sales::SalesFiguresCashier{key, s.cashierName, {}});
    st.cashier_sums.emplace_back();
  }
  st.cashier_sums[it->second].add(f);
  static constexpr std::string_view kMethods[] = {"cash", "card", "credit"};
  for (std::size_t m = 0; m < 3; ++m)
    if (s.paymentMethod == kMethods[m]) st.payments[m].add(f);
}

SalesFigures ReportAggregator::finish() {
  State& st = *state_;
  SalesFigures out;
  out.summary = st.all.finish();
  out.periods = st.periods.finish();
  out.dailyPeriods = st.daily.finish();
  out.categories = st.categories.finish();
  out.productLines = st.product_lines.finish();
  for (std::size_t i = 0; i < st.cashiers.size(); ++i) st.cashiers[i].figures = st.cashier_sums[i].finish();
  out.cashiers = std::move(st.cashiers);
  static constexpr std::string_view kMethods[] = {"cash", "card", "credit"};
  for (std::size_t m = 0; m < 3; ++m)
    out.payments.push_back(sales::SalesFiguresPayment{std::string(kMethods[m]), st.payments[m].finish()});
  return out;
}

SalesFigures aggregate_report_days(const std::vector<ReportSale>& sales, const std::vector<ReportProduct>& products,
                                   std::string_view from, std::string_view to,
                                   std::optional<Aggregation> aggregation) {
  // Later products win a shared id or name.
  std::unordered_map<std::string_view, const ReportProduct*> by_id;
  std::unordered_map<std::string_view, const ReportProduct*> by_name;
  for (const ReportProduct& p : products) {
    by_id[p.id] = &p;
    by_name[p.name] = &p;
  }
  static const std::string kNone;
  const auto category_of = [&](const ReportSaleItem& it) -> const std::string& {
    auto found = by_id.find(it.id);
    const ReportProduct* p = found != by_id.end() ? found->second : nullptr;
    if (!p) {
      found = by_name.find(it.name);
      if (found != by_name.end()) p = found->second;
    }
    return p && p->category ? *p->category : kNone;
  };
  ReportAggregator report(from, to, aggregation);
  for (const ReportSale& s : sales) report.add(s, category_of);
  return report.finish();
}

}  // namespace kr::reports
