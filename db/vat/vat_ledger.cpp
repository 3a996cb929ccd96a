/*
 * Builds the VAT lines of a date range from sales, customer returns, purchases, purchase returns
 * and adjustments, and reads back periods already filed. Each document's amounts are grouped by
 * rate, and each group becomes one line, rounded only at that point. The preview gathers the lines
 * of all sources, sorts them, numbers them and sums them through VatTotals. A range that matches a
 * filed period exactly is answered from the stored rows instead of being computed.
 */
#include "db/vat/vat_ledger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "db/error.h"
#include "db/ledger/book_sources.h"
#include "db/ledger/general_ledger.h"
#include "db/purchases/purchase_reads.h"
#include "db/read/reader.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/money.h"
#include "db/sales/returned_value.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/day_of.h"
#include "db/vat/vat_included.h"

namespace kr::vat {

namespace {

double cents(double x) { return sales::round_cents(x); }

// A rate in hundredths of a percent, saturating; 0 for a rate that is not a number.
std::int64_t rate_key(double rate) {
  // Keying by whole hundredths keeps rates that differ only by floating-point noise in one group:
  // 5.5 gives 550.
  if (std::isnan(rate)) return 0;
  const double k = std::round(rate * 100);
  // Converting a double outside the 64-bit range is undefined in C++, so such values are caught
  // before the cast.
  if (k >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (k <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(k);
}

// A line's amount: rounded to cents, and a zero that came out negative (the
// VAT of a 0 % line of a return) written as 0.
double line_amount(double x) { return cents(x) + 0.0; }

// Taxable and tax sums of one document, by rate.
using RateGroups = std::map<std::int64_t, std::pair<double, double>>;

// What the lines of one document have in common; add_lines adds the rate and the amounts.
struct Source {
  std::string direction, kind, id, number, day, description;
};

void add_lines(std::vector<VatLine>& out, const Source& s, const RateGroups& groups) {
  // Returns arrive with positive sums and are turned negative here, so they lower the output or
  // input tax they belong to.
  const double sign = s.kind == "customer_return" || s.kind == "purchase_return" ? -1 : 1;
  for (const auto& [key, sums] : groups) {
    const auto [taxable, tax] = sums;
    // The total is rounded from the unrounded sums, so it can differ by a cent from the two
    // rounded parts: 1.004 and 1.004 give 1.00, 1.00 and 2.01. The line number stays 0 until the
    // preview has sorted its lines.
    out.push_back({0, s.direction, s.kind, s.id, s.number, s.day, s.description, static_cast<double>(key) / 100,
                   line_amount(taxable * sign), line_amount(tax * sign), line_amount((taxable + tax) * sign)});
  }
}

// Holds references, so the two texts must outlive it. Both ends belong to the range.
struct Range {
  const std::string& start;
  const std::string& end;
  bool holds(const std::string& day) const { return start <= day && day <= end; }
};

// The invoice number of each sale of the timestamps [from, before) that has
// one: the newest invoice issued.
std::unordered_map<std::string, std::string> invoice_numbers(db::Connection& c, const std::string& from,
                                                             const std::string& before) {
  std::unordered_map<std::string, std::string> out;
  c.each(c.render("SELECT source_sale_id,number FROM fiscal_documents WHERE kind='invoice' AND source_sale_id IN "
                  "(SELECT id FROM sales WHERE timestamp >= {p1} AND timestamp < {p2}) "
                  "ORDER BY issued_at DESC,number DESC"),
         {from, before}, [&](const db::Row& r) { out.try_emplace(r.text(0), r.text(1)); });
  return out;
}

void sale_lines(db::Connection& c, const Range& range, std::vector<VatLine>& out) {
  // A sale's day is its timestamp's: the range is [start, the day after end).
  const std::string before = day_after_bound(parse_date_with_format(range.end, "%Y-%m-%d"));
  std::unordered_map<std::string, std::string> invoices;
  try {
    invoices = invoice_numbers(c, range.start, before);
  } catch (const Error&) {
    // Without the invoices a sale is known by its id (on PostgreSQL the
    // failed read ends the transaction, and the preview with it).
  }
  sales::each_sale_in_timestamps(c, range.start, before, [&](sales::Sale&& s) {
    const std::string day = day_of(s.timestamp);
    // A sale whose total is practically zero gives no lines.
    if (!range.holds(day) || std::fabs(s.total) < 0.000001) return;
    double gross = 0;
    for (const auto& it : s.items) gross += it.quantity * it.price;
    // Spreads what was really charged, without stamp duty, over the items. Two items of 60 make a
    // gross of 120; with a total of 109 and a duty of 1 the ratio is 108 / 120 = 0.9, so each item
    // counts as 54. A gross near zero gives ratio 0 instead of a division by zero.
    const double ratio = std::fabs(gross) > 0.000001 ? (s.total - s.stampDuty) / gross : 0;
    RateGroups groups;
    for (const auto& it : s.items) {
      const double amount = it.price * it.quantity * ratio;
      const double rate = it.vatRate > 0 ? it.vatRate : 0;
      // The price includes its tax: of 54 at 20 %, 9 is tax and 45 is taxable.
      const double tax = vat_included(amount, rate);
      auto& g = groups[rate_key(rate)];
      g.first += amount - tax;
      g.second += tax;
    }
    const auto invoice = invoices.find(s.id);
    const bool sale = s.total >= 0;
    // A direct refund is already negative through its total, so add_lines does not turn its sign.
    // Without an invoice, the sale's id serves as its number.
    add_lines(out,
              {"output", sale ? "sale" : "direct_refund", s.id, invoice == invoices.end() ? s.id : invoice->second, day,
               sale ? "Vente client" : "Remboursement direct"},
              groups);
  });
}

void customer_return_lines(db::Connection& c, const Range& range, std::vector<VatLine>& out) {
  const ledger::DaySpan span = ledger::day_span(range.start, range.end);
  // The span only narrows what is read; the test on the day decides which returns belong to the
  // range.
  for (const auto& r : sales::customer_returns_issued_in(c, span.from, span.before)) {
    const std::string day = day_of(r.issuedAt);
    if (!range.holds(day)) continue;
    // The return's lines carry no rate used here: it comes from the items of the original sale.
    const auto sale = sales::sale_get(c, r.sourceSaleId);
    if (!sale) continue;
    RateGroups groups;
    for (const auto& line : r.lines) {
      // The line it returns (a sale may list one article at two rates), as
      // the books take it back.
      const sales::SaleItem* item = sales::returned_line_of(line, sale->items);
      // A returned line with no matching item, or with a rate not above 0, counts as fully taxable
      // amount with no tax.
      const double rate = item && item->vatRate > 0 ? item->vatRate : 0;
      const double tax = vat_included(line.total, rate);
      auto& g = groups[rate_key(rate)];
      g.first += line.total - tax;
      g.second += tax;
    }
    add_lines(out, {"output", "customer_return", r.id, r.number, day, r.reason}, groups);
  }
}

void purchase_lines(db::Connection& c, const Range& range, std::vector<VatLine>& out) {
  const ledger::DaySpan span = ledger::day_span(range.start, range.end);
  for (const auto& p : ledger::book_purchases(c, span)) {
    const std::string day = day_of(p.day_text);
    // Written as a negated comparison so that a rate that is not a number is skipped too.
    if (!range.holds(day) || !(p.terms.tax_rate > 0)) continue;
    double items = 0;
    for (const double total : p.item_totals) items += total;
    // A discount larger than the items gives a base of 0, not a negative one.
    const double base = std::max(items - p.discount, 0.0);
    // Purchase prices are taken without tax, unlike sale prices, so the tax comes on top: items of
    // 100 less a discount of 10 give a base of 90, and 18 of tax at 20 %.
    RateGroups groups{{rate_key(p.terms.tax_rate), {base, p.terms.tax_rate * base / 100}}};
    add_lines(out,
              {"input", "purchase", p.id, p.terms.invoice_number.empty() ? p.id : p.terms.invoice_number, day,
               p.supplier_name ? *p.supplier_name : "Achat fournisseur"},
              groups);
  }
  for (const auto& r : ledger::book_purchase_returns(c, span)) {
    const std::string day = day_of(r.day_text);
    if (!range.holds(day) || !r.source_rate || !(*r.source_rate > 0)) continue;
    const double rate = *r.source_rate;
    // Its total holds the VAT it takes back (see the ledger's return).
    const double base = ledger::vat_base_of(r.total, rate);
    // Taking the tax as the remainder makes base and tax add up to the return's total again.
    RateGroups groups{{rate_key(rate), {base, r.total - base}}};
    add_lines(out,
              {"input", "purchase_return", r.id, r.id, day, r.supplier_name ? *r.supplier_name : "Retour fournisseur"},
              groups);
  }
}

void adjustment_lines(db::Connection& c, const Range& range, std::vector<VatLine>& out) {
  c.each(c.render("SELECT id,posting_date,direction,vat_rate,taxable_amount,tax_amount,description FROM "
                  "vat_adjustments WHERE posting_date BETWEEN {p1} AND {p2} ORDER BY posting_date,id"),
         {range.start, range.end}, [&](const db::Row& r) {
           // Amounts are passed on as stored, with the sign they were entered with; only the total
           // is computed.
           out.push_back({0, r.text(2), "adjustment", r.text(0), r.text(0), r.text(1), r.text(6), r.real(3), r.real(4),
                          r.real(5), r.real(4) + r.real(5)});
         });
}

constexpr std::string_view kPeriods =
    "SELECT id,start_date,end_date,status,filed_at,filed_by,filed_by_name,output_tax,input_tax,adjustment_tax,"
    "net_tax FROM vat_periods";
// Contains a {p1} placeholder, so it has to go through render before use.
constexpr std::string_view kLines =
    "SELECT line_no,direction,source_kind,source_id,source_number,posting_date,description,vat_rate,"
    "taxable_amount,tax_amount,total_amount FROM vat_period_lines WHERE period_id={p1} ORDER BY line_no";

// Reads by position, so it must follow the column order of kPeriods. The lines are left empty for
// the caller to fill.
VatPeriod period_row(const db::Row& r) {
  return VatPeriod{r.text(0), r.text(1), r.text(2), r.text(3),  r.text(4), r.text(5), r.text(6),
                   r.real(7), r.real(8), r.real(9), r.real(10), {}, std::nullopt};
}

// Also positional: kLines and the query in filed_vat_lines must list the same columns in the same
// order.
VatLine line_row(const db::Row& r) {
  return {r.i64(0),  r.text(1), r.text(2), r.text(3),  r.text(4),  r.text(5),
          r.text(6), r.real(7), r.real(8), r.real(9), r.real(10)};
}

}  // namespace

void validate_vat_range(std::string_view start, std::string_view end) {
  if (!is_date_text(start)) fail("Date de début TVA invalide");
  if (!is_date_text(end)) fail("Date de fin TVA invalide");
  // Comparing the texts gives date order only because both were checked as dates just above. A
  // range of a single day is accepted.
  if (end < start) fail("La fin de période TVA précède son début");
}

std::vector<VatPeriod> list_vat_period_heads(db::Connection& c) {
  return c.list(std::string(kPeriods) + " ORDER BY start_date DESC", {}, period_row);
}

std::vector<VatPeriod> list_vat_periods(db::Connection& c) {
  auto periods = list_vat_period_heads(c);
  const std::string lines_sql = c.render(kLines);
  // One query per period, with the SQL rendered once before the loop.
  for (auto& p : periods) p.lines = c.list(lines_sql, {p.id}, line_row);
  return periods;
}

std::vector<VatPeriod> list_vat_periods(db::DbState& db) {
  return db::read_only(db, [](db::Connection& c) { return list_vat_periods(c); });
}

// Both dates must match exactly; a range that merely lies inside a filed period finds nothing.
std::optional<VatPeriod> filed_vat_period(db::Connection& c, const std::string& start, const std::string& end) {
  return c.optional(c.render(std::string(kPeriods) + " WHERE start_date={p1} AND end_date={p2}"), {start, end},
                    period_row);
}

std::vector<VatLine> filed_vat_lines(db::Connection& c, const std::string& period_id, std::int64_t after_line,
                                     std::int64_t limit) {
  // Pages by line number, not by offset: the caller passes the last number it received to get the
  // next lines.
  return c.list(c.render("SELECT line_no,direction,source_kind,source_id,source_number,posting_date,description,"
                         "vat_rate,taxable_amount,tax_amount,total_amount FROM vat_period_lines WHERE "
                         "period_id={p1} AND line_no>{p2} ORDER BY line_no LIMIT {p3}"),
                {period_id, after_line, limit}, line_row);
}

VatPeriod compute_vat_preview(db::Connection& c, const std::string& start, const std::string& end) {
  const Range range{start, end};
  std::vector<VatLine> lines;
  sale_lines(c, range, lines);
  customer_return_lines(c, range, lines);
  purchase_lines(c, range, lines);
  adjustment_lines(c, range, lines);
  // Orders by day, then kind, source id and rate, so the numbering does not depend on the order in
  // which the sources were read. Kinds sort as text, which puts "adjustment" before "sale" on the
  // same day.
  std::stable_sort(lines.begin(), lines.end(), [](const VatLine& a, const VatLine& b) {
    if (a.postingDate != b.postingDate) return a.postingDate < b.postingDate;
    if (a.sourceKind != b.sourceKind) return a.sourceKind < b.sourceKind;
    if (a.sourceId != b.sourceId) return a.sourceId < b.sourceId;
    return a.vatRate < b.vatRate;
  });
  VatTotals totals;
  std::int64_t n = 0;
  for (auto& l : lines) {
    // Numbered from 1 after the sort, so the numbers follow the final order.
    l.lineNo = ++n;
    totals.add(l);
  }
  VatPeriod p{"preview", start, end, "draft", std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0,
              std::move(lines), std::nullopt};
  totals.set(p);
  return p;
}

void VatTotals::add(const VatLine& l) {
  // Adjustments are kept apart from both other sums: one on output adds to the tax due, one on
  // input lowers it.
  if (l.sourceKind == "adjustment") adjustment += l.direction == "output" ? l.taxAmount : -l.taxAmount;
  else if (l.direction == "output") output += l.taxAmount;
  else if (l.direction == "input") input += l.taxAmount;
}

void VatTotals::set(VatPeriod& p) const {
  p.outputTax = cents(output);
  p.inputTax = cents(input);
  p.adjustmentTax = cents(adjustment);
  // Computed from the rounded figures, so the net agrees with the three amounts shown: 200 output,
  // 50 input and -10 adjustment give 140. The last rounding removes floating-point residue.
  p.netTax = cents(p.outputTax - p.inputTax + p.adjustmentTax);
}

VatPeriod preview_vat_period(db::DbState& db, const std::string& start, const std::string& end) {
  validate_vat_range(start, end);
  return db::read_only(db, [&](db::Connection& c) {
    // A filed period never changes: its range answers what was filed.
    auto filed = filed_vat_period(c, start, end);
    // Nothing is stored here; the computed period carries the id "preview" and the status "draft".
    if (!filed) return compute_vat_preview(c, start, end);
    filed->lines = c.list(c.render(kLines), {filed->id}, line_row);
    return std::move(*filed);
  });
}

}  // namespace kr::vat
