#include "db/ledger/general_ledger.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "db/cash/cash_movements.h"
#include "db/cash/cash_transfers.h"
#include "db/error.h"
#include "db/expenses/expenses.h"
#include "db/frame/function_ref.h"
#include "db/ledger/book_sources.h"
#include "db/ledger/manual_journals.h"
#include "db/ledger/other_month_sums.h"
#include "db/ledger/sale_month_sums.h"
#include "db/open/final_period_guards.h"
#include "db/purchases/purchase_reads.h"
#include "db/read/reader.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/money.h"
#include "db/sales/returned_value.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "db/staff/payroll_records.h"
#include "db/stock/stock_opening.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/day_of.h"
#include "db/vat/vat_included.h"

namespace kr::ledger {

namespace {

double cents(double x) { return sales::round_cents(x); }

// Derived lines carry the chart's names as shipped, whatever the table holds.
std::string builtin_account_name(std::string_view code) {
  static const std::map<std::string_view, std::string_view> names = {
      {"101000", "Caisse"},
      {"102000", "Banque / carte"},
      {"120000", "Créances clients"},
      {"300000", "Stock marchandises"},
      {"401000", "Fournisseurs"},
      {"445600", "TVA déductible"},
      {"445700", "TVA collectée"},
      {"447000", "Droit de timbre à reverser"},
      {"600000", "Coût des marchandises vendues"},
      {"610000", "Charges d’exploitation"},
      {"700000", "Ventes de marchandises"},
      {"709000", "Retours et rabais sur ventes"},
      {"890000", "Compte d’équilibrage / ouverture"},
  };
  const auto it = names.find(code);
  return std::string(it == names.end() ? std::string_view("Compte") : it->second);
}

enum class Side { Debit, Credit };

// The lines of one journal as it is built. An amount is rounded to cents
// when the line is made; a negative one goes to the other side, so a
// balancing line that comes out below zero still balances its journal.
class Lines {
 public:
  Lines() { lines_.reserve(6); }
  void add(std::string_view account, Side side, double amount, std::string label) {
    double a = cents(amount);
    if (a < 0) {
      a = -a;
      side = side == Side::Debit ? Side::Credit : Side::Debit;
    }
    LedgerLine l;
    l.accountCode = std::string(account);
    l.accountName = builtin_account_name(account);
    l.label = std::move(label);
    (side == Side::Debit ? l.debit : l.credit) = a;
    lines_.push_back(std::move(l));
  }
  // Lines that carry nothing are dropped; the rest are numbered from 1.
  std::vector<LedgerLine> take() {
    std::erase_if(lines_, [](const LedgerLine& l) { return std::fabs(l.debit) <= 0.004 && std::fabs(l.credit) <= 0.004; });
    std::uint64_t n = 0;
    for (auto& l : lines_) l.lineNo = ++n;
    return std::move(lines_);
  }

 private:
  std::vector<LedgerLine> lines_;
};

// Journals as they are derived: a deque never moves those already made
// when it grows, and the sort by date then id moves each one once.
using Journals = std::deque<LedgerJournal>;
// Where each derived journal goes: kept in a book, or summed and dropped.
using Emit = FunctionRef<void(LedgerJournal&&)>;

// The days start..end, bytewise; with `before`, only those before it.
struct Range {
  std::string_view start, end;
  std::string_view before = {};
  bool holds(const std::string& day) const {
    return !day.empty() && start <= day && day <= end && (before.empty() || day < before);
  }
  DaySpan span() const {
    DaySpan s = day_span(start, end);
    if (!before.empty() && (!s.before || before < *s.before)) s.before = std::string(before);
    return s;
  }
};

LedgerJournal journal(std::string id, std::string day, std::string kind, std::string source_id, std::string reference,
                      std::string description, std::string actor, Lines& lines) {
  return LedgerJournal{std::move(id),          std::move(day),  std::move(kind), std::move(source_id),
                       std::move(reference),   std::move(description), std::move(actor), lines.take()};
}

// What a customer return needs of its sale: that it exists, and the VAT
// rate and cost of each of its lines.
struct SoldLines {
  bool seen = false;
  std::vector<sales::SaleItem> items;
};
using ReturnedLines = std::unordered_map<std::string, SoldLines>;

void derive_sale(const sales::Sale& s, const Range& range, Emit out) {
  const std::string day = day_of(s.timestamp);
  if (!range.holds(day) || std::fabs(s.total) < 0.005) return;
  double gross = 0, vat_raw = 0, cost_raw = 0;
  for (const auto& it : s.items) gross += it.quantity * it.price;
  const double taxable = s.total - s.stampDuty;
  const double share = std::fabs(gross) > 0.000001 ? taxable / gross : 0;
  for (const auto& it : s.items) {
    vat_raw += vat::vat_included(it.quantity * it.price * share, it.vatRate);
    cost_raw += it.quantity * it.cost;
  }
  const double vat = cents(vat_raw);
  const double cost = cents(cost_raw);
  const std::string settle = settlement_account(s.paymentMethod);
  Lines lines;
  if (s.total > 0) {
    const double total = cents(s.total);
    const double stamp = s.stampDuty > 0 ? cents(s.stampDuty) : 0;
    lines.add(settle, Side::Debit, total, "Règlement vente");
    lines.add("700000", Side::Credit, total - vat - stamp, "Vente hors taxe");
    lines.add("445700", Side::Credit, vat, "TVA collectée");
    if (stamp > 0) lines.add("447000", Side::Credit, stamp, "Droit de timbre");
    lines.add("600000", Side::Debit, cost, "Coût vendu");
    lines.add("300000", Side::Credit, cost, "Sortie de stock");
    out(journal("gl-sale-" + s.id, day, "sale", s.id, s.id, "Vente client", s.cashierName, lines));
  } else {
    // The stamp duty paid back leaves the duty owed, beside the VAT.
    const double refunded = cents(-s.total);
    const double stamp = cents(-s.stampDuty);
    lines.add("709000", Side::Debit, refunded - (-vat) - stamp, "Retour hors taxe");
    lines.add("445700", Side::Debit, -vat, "TVA reprise");
    lines.add("447000", Side::Debit, stamp, "Droit de timbre");
    lines.add(settle, Side::Credit, refunded, "Remboursement");
    // The lines' own signs say which way the goods went: a return that also
    // hands an article over can send more stock out than it takes back.
    lines.add("300000", Side::Debit, -cost, "Retour en stock");
    lines.add("600000", Side::Credit, -cost, "Coût repris");
    out(journal("gl-sale-" + s.id, day, "direct_refund", s.id, s.id, "Remboursement direct", s.cashierName, lines));
  }
}

// Only the sales of the range are read, through the timestamps' index and
// one at a time, so neither a long history before the range nor a year of
// sales in it is ever held in memory at once. The sales that the range's
// customer returns point at are then read by id, however old.
// With `windows`, only the sales whose timestamps lie in them are read.
void derive_sales(db::Connection& c, const Range& range, ReturnedLines& returned, Emit out,
                  const std::vector<TimestampWindow>* windows) {
  // Few sales were ever returned: a small bitset of their ids' hashes, which
  // stays in the processor's cache, turns most sales away before the map's
  // buckets (spread over the heap) are walked.
  constexpr std::size_t kBits = std::size_t{1} << 16;
  std::vector<std::uint64_t> maybe_returned(kBits / 64, 0);
  const std::hash<std::string_view> hash;
  for (const auto& [id, lines] : returned) {
    const std::size_t h = hash(id) % kBits;
    maybe_returned[h / 64] |= std::uint64_t{1} << (h % 64);
  }
  const auto take = [&](sales::Sale&& s) {
    derive_sale(s, range, out);
    const std::size_t h = hash(s.id) % kBits;
    if ((maybe_returned[h / 64] >> (h % 64) & 1) == 0) return;
    const auto wanted = returned.find(s.id);
    if (wanted != returned.end() && !wanted->second.seen) wanted->second = {true, std::move(s.items)};
  };
  if (windows) {
    for (const auto& w : *windows) sales::each_sale_in_timestamps(c, w.from, w.before, take);
  } else if (const auto before = timestamps_end(range.end)) {
    sales::each_sale_in_timestamps(c, range.start, *before, take);
  } else {
    sales::each_sale_row(c, take);
  }
  for (auto& [id, lines] : returned) {
    if (lines.seen) continue;
    if (auto s = sales::sale_get(c, id)) lines = {true, std::move(s->items)};
  }
}

void derive_customer_returns(const std::vector<sales::CustomerReturn>& returns, const ReturnedLines& sold,
                             const Range& range, Emit out) {
  for (const auto& r : returns) {
    const std::string day = day_of(r.issuedAt);
    if (!range.holds(day)) continue;
    const auto sale = sold.find(r.sourceSaleId);
    if (sale == sold.end() || !sale->second.seen) continue;
    const auto [vat_raw, cost_raw] = sales::returned_value(r, sale->second.items);
    const double vat = cents(vat_raw);
    const double total = cents(r.total);
    Lines lines;
    lines.add("709000", Side::Debit, total - vat, "Retour hors taxe");
    lines.add("445700", Side::Debit, vat, "TVA reprise");
    lines.add(settlement_account(r.refundMethod), Side::Credit, total, "Remboursement client");
    lines.add("300000", Side::Debit, cost_raw, "Retour en stock");
    lines.add("600000", Side::Credit, cost_raw, "Coût repris");
    out(journal("gl-return-" + r.id, day, "customer_return", r.id, r.number, r.reason, r.operatorName, lines));
  }
}

void derive_purchases(const std::vector<BookPurchase>& receipts, const Range& range, Emit out) {
  for (const auto& p : receipts) {
    const std::string day = day_of(p.day_text);
    if (!range.holds(day)) continue;
    double base = -p.discount;
    for (const double total : p.item_totals) base += total;
    const double vat = cents(std::max(base, 0.0) * p.terms.tax_rate / 100);
    const double total = cents(p.total);
    const double paid = cents(p.amount_paid);
    Lines lines;
    lines.add("300000", Side::Debit, total - vat, "Entrée de stock");
    lines.add("445600", Side::Debit, vat, "TVA déductible");
    lines.add(p.terms.payment_method == "cash" ? "101000" : "102000", Side::Credit, paid, "Règlement immédiat");
    // Paid above its total, the excess is an advance the supplier owes back.
    if (total - paid >= 0)
      lines.add("401000", Side::Credit, total - paid, "Dette fournisseur");
    else
      lines.add("401000", Side::Debit, paid - total, "Avance fournisseur");
    const std::string reference = p.terms.invoice_number.empty() ? p.id : p.terms.invoice_number;
    out(journal("gl-purchase-" + p.id, day, "purchase", p.id, reference,
                          p.supplier_name ? *p.supplier_name : "Achat fournisseur", p.user_name, lines));
  }
}

void derive_purchase_returns(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  for (const auto& r : book_purchase_returns(c, span)) {
    const std::string day = day_of(r.day_text);
    if (!range.holds(day)) continue;
    const double rate = r.source_rate.value_or(0);
    // A return is costed at what its invoice charged for the goods, VAT
    // included (it is what the supplier owes back, and what the supplier's
    // balance takes): the goods and the VAT taken back are its two parts.
    const double credited = cents(r.total);
    const double vat = cents(r.total - vat_base_of(r.total, rate));
    Lines lines;
    lines.add("401000", Side::Debit, credited, "Avoir fournisseur");
    lines.add("300000", Side::Credit, credited - vat, "Sortie de stock");
    lines.add("445600", Side::Credit, vat, "TVA déductible reprise");
    // Money the supplier paid back there and then: into the drawer or the
    // bank, and the supplier's account owes it again, as its balance does.
    const double refunded = cents(r.refunded);
    if (refunded > 0) {
      lines.add(settlement_account(r.refund_method), Side::Debit, refunded, "Remboursement fournisseur");
      lines.add("401000", Side::Credit, refunded, "Remboursement fournisseur");
    }
    out(journal("gl-preturn-" + r.id, day, "purchase_return", r.id, r.id,
                          r.note ? *r.note : "Retour fournisseur", r.user_name, lines));
  }
}

void derive_expenses(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  const auto rows = expenses::expense_rows_of_days(c, span.from, span.before);
  if (rows.empty()) return;
  const auto from_safe = staff::safe_paid_expense_ids_of_days(c, span.from, span.before);
  for (const auto& e : rows) {
    const std::string day = day_of(e.business_date);
    if (!range.holds(day)) continue;
    const std::string settle = from_safe.contains(e.id) ? "101000" : settlement_account(e.payment_method);
    Lines lines;
    if (!e.reversal_of) {
      lines.add("610000", Side::Debit, e.amount, e.category);
      lines.add(settle, Side::Credit, e.amount, "Règlement charge");
      out(journal("gl-expense-" + e.id, day, "expense", e.id, e.id, e.category, e.user_name, lines));
    } else {
      lines.add(settle, Side::Debit, e.amount, "Contrepassation");
      lines.add("610000", Side::Credit, e.amount, "Charge annulée");
      out(journal("gl-expense-" + e.id, day, "expense_reversal", e.id, e.id,
                            e.reversal_reason ? *e.reversal_reason : "Annulation de charge", e.user_name, lines));
    }
  }
}

void derive_supplier_payments(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  for (const auto& p : book_supplier_payments(c, span)) {
    const std::string day = day_of(p.day_text);
    if (!range.holds(day)) continue;
    Lines lines;
    lines.add("401000", Side::Debit, p.amount, "Dette réglée");
    lines.add(settlement_account(p.method), Side::Credit, p.amount, "Règlement fournisseur");
    out(journal("gl-spay-" + p.id, day, "supplier_payment", p.id, p.id, p.supplier_name, p.user_name, lines));
  }
}

// Cash moved by hand in a drawer, read in one pass: a customer settling the
// account (or paid back from it), without which a payment would never lower
// what customers owe; and cash put in or taken out tied to no document (an
// expense, a supplier's payment, a transfer each book their own), the shop's
// own money coming in or going out, against the balancing account. A
// movement another document writes and books (an expense's, a purchase's,
// a transfer's leg) is never read here, even when its source's id is also a
// customer's.
void derive_drawer_cash(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  struct Movement {
    std::string id, type, date, user_name;
    double amount = 0;
    bool customer = false;
  };
  std::vector<db::Value> params;
  const std::string days = span_condition("COALESCE(m.business_date, m.timestamp)", span, params);
  const auto rows = c.list(
      c.render("SELECT m.id, m.type, m.amount, COALESCE(m.business_date, m.timestamp), m.user_name, "
               "m.source_id IS NOT NULL FROM cash_movements m LEFT JOIN contacts k ON k.id = m.source_id "
               "WHERE m.type IN ('add', 'remove') AND " +
               days + " AND (k.type IN ('client', 'reseller') OR m.source_id IS NULL) AND NOT " +
               cash::booked_elsewhere_sql("m.id") + " ORDER BY m.timestamp DESC, m.id DESC"),
      params, [](const db::Row& r) {
        return Movement{r.text(0), r.text(1), r.text(3), r.text(4), r.real(2), r.boolean(5)};
      });
  for (const auto& m : rows) {
    const std::string day = day_of(m.date);
    if (!range.holds(day)) continue;
    const bool in = m.type == "add";
    const std::string label = m.customer ? (in ? "Règlement client" : "Avoir remboursé")
                                         : (in ? "Apport en caisse" : "Retrait de caisse");
    Lines lines;
    lines.add("101000", in ? Side::Debit : Side::Credit, m.amount, label);
    lines.add(m.customer ? "120000" : "890000", in ? Side::Credit : Side::Debit, m.amount, label);
    out(journal("gl-cash-" + m.id, day, m.customer ? "customer_payment" : "cash_movement", m.id, m.id, label,
                m.user_name, lines));
  }
}

// Cash carried between a drawer or the safe and the bank; transfers between
// two places of the same account move nothing in the ledger.
void derive_cash_transfers(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  struct Transfer {
    std::string id, dated, actor, note, from_kind, to_kind;
    double amount = 0;
  };
  std::vector<db::Value> params;
  const std::string when = db::timed_row_when("cash_transfers", "t.");
  const std::string days = span_condition(when, span, params);
  const auto rows = c.list(
      c.render("SELECT t.id, t.amount, " + when + ", t.actor_name, t.note, f.kind, d.kind FROM cash_transfers t "
               "JOIN cash_locations f ON f.id = t.from_location JOIN cash_locations d ON d.id = t.to_location WHERE " +
               days + " ORDER BY t.occurred_at DESC, t.id DESC"),
      params, [](const db::Row& r) {
        return Transfer{r.text(0), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6), r.real(1)};
      });
  for (const auto& t : rows) {
    const bool from_bank = t.from_kind == "bank", to_bank = t.to_kind == "bank";
    if (from_bank == to_bank) continue;
    const std::string day = day_of(t.dated);
    if (!range.holds(day)) continue;
    const std::string label = to_bank ? "Versement en banque" : "Retrait bancaire";
    Lines lines;
    lines.add(to_bank ? "102000" : "101000", Side::Debit, t.amount, label);
    lines.add(to_bank ? "101000" : "102000", Side::Credit, t.amount, label);
    out(journal("gl-transfer-" + t.id, day, "cash_transfer", t.id, t.id, t.note.empty() ? label : t.note,
                          t.actor, lines));
  }
}

// A day opened on a float other than what its drawer was left with: the
// difference came into the drawer (or left it) with the counting, outside
// any document. The drawer holds what the closure of its register's day
// before carried (or what its shift before closed on, for a shift closed
// during the same day or a day no closure sealed), and nothing before its
// first shift. A register's first day opened on the cash of a released
// drawer took those notes from it (cash/cash_transfers.h): they are what
// the new drawer was left with, and no longer the released one's.
void derive_float_differences(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  struct Shift {
    std::string id, register_id, day, opened_at, opened_by;
    double opening = 0;
  };
  constexpr std::string_view kDay = "COALESCE(NULLIF(business_date, ''), substr(opened_at, 1, 10))";
  std::vector<db::Value> params;
  const std::string days = span_condition(kDay, span, params);
  const auto shifts = c.list(
      c.render(fmt::format("SELECT id, register_id, {0}, opened_at, opened_by_user_name, opening_float FROM shifts "
                           "WHERE {1} ORDER BY opened_at, id",
                           kDay, days)),
      params, [](const db::Row& r) { return Shift{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.real(5)}; });
  const auto takeovers = shifts.empty() ? std::vector<cash::DrawerTakeover>{} : cash::released_drawer_takeovers(c);
  for (const auto& s : shifts) {
    if (!range.holds(s.day)) continue;
    struct Before {
      std::string day, opened_at;
      std::optional<double> closing, carried;
    };
    constexpr std::string_view kPreviousDay = "COALESCE(NULLIF(p.business_date, ''), substr(p.opened_at, 1, 10))";
    // The shift before, as one step back in the register's shifts by
    // (opened_at, id): the bound on opened_at alone lets the index seek it.
    const auto before = c.optional(
        c.render(fmt::format("SELECT {0}, p.closing_balance, (SELECT cr.carried FROM closure_registers cr JOIN closures "
                             "k ON k.id = cr.closure_id WHERE cr.register_id = p.register_id AND k.business_date = {0}), p.opened_at "
                             "FROM shifts p WHERE p.register_id = {{p1}} AND p.opened_at <= {{p2}} AND (p.opened_at < {{p2}} "
                             "OR p.id < {{p3}}) ORDER BY p.opened_at DESC, p.id DESC LIMIT 1",
                             kPreviousDay)),
        {s.register_id, s.opened_at, s.id},
        [](const db::Row& r) { return Before{r.text(0), r.text(3), r.opt_real(1), r.opt_real(2)}; });
    double left = 0;
    if (before) left = before->day < s.day && before->carried ? *before->carried : before->closing.value_or(0);
    const std::string taken_here = s.id + std::string(cash::kDrawerTakeoverMark);
    for (const auto& t : takeovers) {
      if (t.to == s.register_id && t.id.starts_with(taken_here)) left += t.amount;
      if (t.from == s.register_id && before && t.occurred_at > before->opened_at && t.occurred_at <= s.opened_at)
        left -= t.amount;
    }
    if (std::fabs(s.opening - left) < 0.005) continue;
    const bool in = s.opening > left;
    const std::string label = in ? "Apport au fond de caisse" : "Retrait du fond de caisse";
    Lines lines;
    lines.add("101000", in ? Side::Debit : Side::Credit, std::fabs(s.opening - left), label);
    lines.add("890000", in ? Side::Credit : Side::Debit, std::fabs(s.opening - left), label);
    out(journal("gl-float-" + s.id, s.day, "float_difference", s.id, s.id, label, s.opened_by, lines));
  }
}

// What a closure counted in a drawer beyond or short of what it should have
// held: the cash account follows the count, the difference goes to the
// balancing account until it is explained.
void derive_closure_variances(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  struct Variance {
    std::string closure, day, register_id, actor;
    double amount = 0;
  };
  std::vector<db::Value> params;
  const std::string days = span_condition("c.business_date", span, params);
  const auto rows = c.list(
      c.render("SELECT c.id, c.business_date, cr.register_id, COALESCE(u.name, c.closed_by), cr.variance FROM "
               "closures c JOIN closure_registers cr ON cr.closure_id = c.id LEFT JOIN users u ON u.id = c.closed_by "
               "WHERE " + days + " ORDER BY c.business_date, cr.register_id"),
      params, [](const db::Row& r) { return Variance{r.text(0), r.text(1), r.text(2), r.text(3), r.real(4)}; });
  for (const auto& v : rows) {
    if (!range.holds(v.day) || std::fabs(v.amount) < 0.005) continue;
    const bool surplus = v.amount > 0;
    const std::string label = surplus ? "Écart de caisse : excédent" : "Écart de caisse : manquant";
    Lines lines;
    lines.add("101000", surplus ? Side::Debit : Side::Credit, std::fabs(v.amount), label);
    lines.add("890000", surplus ? Side::Credit : Side::Debit, std::fabs(v.amount), label);
    const std::string id = v.closure + ":" + v.register_id;
    out(journal("gl-variance-" + id, v.day, "cash_variance", id, v.closure, label, v.actor, lines));
  }
}

// Stock that moves outside sales and purchases changes the stock account by
// the cost value the movement recorded. A correction or a stocktake's gain
// or loss has the cost of goods on its other side, where the books keep what
// the stock lost or found; stock brought in as the shop's opening stock (an
// import, a new article's first stock) was never bought through the books,
// so its other side is the opening balance account. A later import that
// changes a trading shop's stock is a correction like any other.

// The reasons the stock screens offer are stored as keys: the books, read by
// the shop's accountant, name them in words as those screens do. A reason
// typed or stored otherwise stays as it is.
std::string adjustment_reason_label(const std::string& reason) {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {std::string(stock::kImportStockReason), "Import du catalogue"},
      {"count", "Comptage physique"},
      {"damage", "Casse ou dommage"},
      {"expiry", "Péremption"},
      {"theft", "Perte ou vol"},
      {"loss", "Perte ou vol"},
      {"correction", "Correction de saisie"},
      {"gift", "Usage interne"},
      {"other", "Autre motif"},
  };
  const auto found = kLabels.find(reason);
  return found != kLabels.end() ? found->second : reason;
}
void derive_stock_adjustments(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  struct Adjustment {
    std::string id, product, reason, actor, dated;
    std::optional<std::string> stocktake;
    double delta = 0, value = 0;
  };
  std::vector<db::Value> params;
  const std::string when = db::timed_row_when("stock_adjustments");
  const std::string days = span_condition(when, span, params);
  const auto rows = c.list(
      c.render("SELECT id, product_name, reason, user_name, " + when + ", stocktake_id, delta, "
               "CAST(COALESCE(cost_value, 0) AS DOUBLE PRECISION) FROM stock_adjustments WHERE " +
               days + " ORDER BY created_at, id"),
      params, [](const db::Row& r) {
        return Adjustment{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.opt_text(5), r.real(6), r.real(7)};
      });
  for (const auto& a : rows) {
    const std::string day = day_of(a.dated);
    if (!range.holds(day)) continue;
    const bool found = a.delta > 0;
    const bool opening = !a.stocktake && a.reason == stock::kOpeningStockReason;
    const std::string_view other = opening ? "890000" : "600000";
    const std::string label = opening       ? (found ? "Stock initial ou importé" : "Stock importé en moins")
                              : a.stocktake ? (found ? "Excédent d’inventaire" : "Manquant d’inventaire")
                                            : (found ? "Correction de stock (entrée)" : "Correction de stock (sortie)");
    Lines lines;
    lines.add(found ? "300000" : other, Side::Debit, std::fabs(a.value), label);
    lines.add(found ? other : "300000", Side::Credit, std::fabs(a.value), label);
    const std::string kind = opening ? "stock_opening" : a.stocktake ? "stocktake" : "stock_adjustment";
    const std::string reason = adjustment_reason_label(a.reason);
    const std::string description = opening ? a.product : a.product + (reason.empty() ? "" : " · " + reason);
    out(journal("gl-stock-" + a.id, day, kind, a.id, a.stocktake.value_or(a.id), description, a.actor, lines));
  }
}

// An assembly moves value within the stock: a build takes its components out
// at the cost they were drawn at and brings the product in at that same cost,
// a break the other way round. The stock account's balance does not change,
// but the journal shows the movement beside the ones that do.
void derive_assemblies(db::Connection& c, const DaySpan& span, const Range& range, Emit out) {
  struct Assembly {
    std::string id, number, kind, product, note, actor, dated;
    double value = 0;
  };
  std::vector<db::Value> params;
  const std::string when = db::timed_row_when("assembly_documents");
  const std::string days = span_condition(when, span, params);
  const auto rows = c.list(
      c.render("SELECT id, document_number, kind, output_product_name, COALESCE(note, ''), user_name, " + when + ", "
               "CAST(total_cost AS DOUBLE PRECISION) FROM assembly_documents WHERE " +
               days + " ORDER BY created_at, id"),
      params, [](const db::Row& r) {
        return Assembly{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6), r.real(7)};
      });
  for (const auto& a : rows) {
    const std::string day = day_of(a.dated);
    if (!range.holds(day)) continue;
    const bool build = a.kind == "build";
    Lines lines;
    lines.add("300000", Side::Debit, a.value, build ? "Fabrication : " + a.product : "Composants récupérés");
    lines.add("300000", Side::Credit, a.value, build ? "Composants utilisés" : "Démontage : " + a.product);
    out(journal("gl-assembly-" + a.id, day, build ? "assembly_build" : "assembly_break", a.id, a.number,
                a.note.empty() ? a.product : a.product + " · " + a.note, a.actor, lines));
  }
}

// By date, then id (ids are unique). A book holds few dates: the journals
// are dealt to their date in one pass, and only each date's own journals are
// sorted by id, so the sort works within the memory of one day instead of
// ranging over the whole book. Each journal then moves once.
template <class Seq>
std::vector<LedgerJournal> sorted_by_date_then_id(Seq& journals) {
  std::unordered_map<std::string_view, std::uint32_t> date_slot;
  std::vector<std::string_view> dates;
  std::vector<std::uint32_t> day_of_journal(journals.size());
  for (std::uint32_t i = 0; i < journals.size(); ++i) {
    const auto [it, fresh] = date_slot.try_emplace(journals[i].postingDate, static_cast<std::uint32_t>(dates.size()));
    if (fresh) dates.push_back(it->first);
    day_of_journal[i] = it->second;
  }
  std::vector<std::uint32_t> by_date(dates.size());
  for (std::uint32_t d = 0; d < by_date.size(); ++d) by_date[d] = d;
  std::sort(by_date.begin(), by_date.end(), [&](std::uint32_t x, std::uint32_t y) { return dates[x] < dates[y]; });
  std::vector<std::uint32_t> rank(dates.size());
  for (std::uint32_t r = 0; r < by_date.size(); ++r) rank[by_date[r]] = r;
  for (auto& d : day_of_journal) d = rank[d];
  // first[r]..first[r + 1] is where the journals of the r-th date go.
  std::vector<std::uint32_t> first(dates.size() + 1, 0);
  for (const std::uint32_t d : day_of_journal) ++first[d + 1];
  for (std::size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
  std::vector<std::uint32_t> order(journals.size());
  std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
  for (std::uint32_t i = 0; i < journals.size(); ++i) order[next[day_of_journal[i]]++] = i;
  for (std::size_t r = 0; r + 1 < first.size(); ++r)
    std::sort(order.begin() + first[r], order.begin() + first[r + 1], [&](std::uint32_t x, std::uint32_t y) {
      if (const int d = journals[x].id.compare(journals[y].id); d != 0) return d < 0;
      return x < y;
    });
  std::vector<LedgerJournal> sorted;
  sorted.reserve(journals.size());
  for (const std::uint32_t i : order) sorted.push_back(std::move(journals[i]));
  return sorted;
}

// Each source is read for the range's days alone (book_sources.h): a range
// costs its own records, whatever the years around it. With `other_days`,
// the records other than the sales are derived only for the days of those
// windows, `sale_windows` saying the same of the sales' timestamps; without
// `sales`, none are.
void derive_into(db::Connection& c, std::string_view start, std::string_view end, Emit out,
                 const std::vector<TimestampWindow>* sale_windows = nullptr,
                 const std::vector<TimestampWindow>* other_days = nullptr, bool sales = true) {
  const Range range{start, end};
  std::vector<Range> parts;
  if (!other_days) parts.push_back(range);
  else
    for (const auto& w : *other_days) {
      const Range part{std::max(start, std::string_view(w.from)), end, w.before};
      if (part.start < part.before && part.start <= part.end) parts.push_back(part);
    }
  std::vector<sales::CustomerReturn> returns;
  for (const auto& part : parts) {
    const DaySpan span = part.span();
    for (auto& r : sales::customer_returns_issued_in(c, span.from, span.before))
      if (part.holds(day_of(r.issuedAt))) returns.push_back(std::move(r));
  }
  ReturnedLines sold;
  for (const auto& r : returns) sold.try_emplace(r.sourceSaleId);
  static const std::vector<TimestampWindow> kNoSales;
  derive_sales(c, range, sold, out, sales ? sale_windows : &kNoSales);
  derive_customer_returns(returns, sold, range, out);
  for (const auto& part : parts) {
    const DaySpan span = part.span();
    derive_purchases(book_purchases(c, span), part, out);
    derive_purchase_returns(c, span, part, out);
    derive_expenses(c, span, part, out);
    derive_supplier_payments(c, span, part, out);
    derive_drawer_cash(c, span, part, out);
    derive_float_differences(c, span, part, out);
    derive_closure_variances(c, span, part, out);
    derive_cash_transfers(c, span, part, out);
    derive_stock_adjustments(c, span, part, out);
    derive_assemblies(c, span, part, out);
  }
}

void check_balanced(const LedgerJournal& j) {
  double d = 0, c = 0;
  for (const auto& l : j.lines) d += l.debit, c += l.credit;
  if (std::fabs(cents(d) - cents(c)) > 0.005) fail("Écriture déséquilibrée: " + j.reference);
}

// The manual journals of the range in the book's order, each checked for
// balance. Only a stored manual journal can be out of balance (a derived one
// balances by construction): checked in the book's order, the first one out
// of balance is the one the whole book would name.
std::vector<LedgerJournal> checked_manual_journals(db::Connection& c, std::string_view start, std::string_view end) {
  auto manual = load_manual_journals(c, start, end);
  std::sort(manual.begin(), manual.end(), [](const LedgerJournal& x, const LedgerJournal& y) {
    return x.postingDate != y.postingDate ? x.postingDate < y.postingDate : x.id < y.id;
  });
  for (const auto& j : manual) check_balanced(j);
  return manual;
}

// The book of start..end, its journals derived into `all`: a deque when
// their number is unknown, or an array made ready for about as many as the
// range has sales (one block instead of one per pair of journals). With
// `tally`, every journal is summed as it comes, while its lines are still
// in the processor's cache, instead of in a second pass over the whole book.
template <class Seq>
LedgerBook read_book(db::Connection& c, std::string_view start, std::string_view end, Seq& all, AccountTally* tally) {
  LedgerBook book;
  book.chart = load_gl_accounts(c);
  derive_into(c, start, end, Emit([&](LedgerJournal&& j) {
                if (tally) tally->add(j);
                all.push_back(std::move(j));
              }));
  for (auto& j : checked_manual_journals(c, start, end)) {
    if (tally) tally->add(j);
    all.push_back(std::move(j));
  }
  book.journals = sorted_by_date_then_id(all);
  return book;
}

// The sales the range dates, through the timestamps' index: the book is
// made ready for about one journal each.
std::int64_t range_sales(db::Connection& c, std::string_view start, std::string_view end) {
  const auto before = timestamps_end(end);
  return before ? c.one(c.render("SELECT COUNT(*) FROM sales WHERE timestamp >= {p1} AND timestamp < {p2}"),
                        {std::string(start), *before}, [](const db::Row& r) { return r.i64(0); })
                : c.one("SELECT COUNT(*) FROM sales", {}, [](const db::Row& r) { return r.i64(0); });
}

}  // namespace

std::vector<GlAccount> load_gl_accounts(db::Connection& c) {
  return c.list("SELECT code,name,account_type,system,active FROM gl_accounts ORDER BY code", {},
                [](const db::Row& r) { return GlAccount{r.text(0), r.text(1), r.text(2), r.boolean(3), r.boolean(4)}; });
}

std::vector<GlAccount> load_gl_accounts(db::DbState& db) {
  return db.run([](db::Connection& c) { return load_gl_accounts(c); });
}

std::string settlement_account(std::string_view method) {
  if (method == "cash") return "101000";
  if (method == "credit") return "120000";
  return "102000";
}

void validate_accounting_range(std::string_view start, std::string_view end) {
  if (!is_date_text(start)) fail("Date comptable de début invalide");
  if (!is_date_text(end)) fail("Date comptable de fin invalide");
  if (end < start) fail("La fin de période comptable précède son début");
}

std::vector<LedgerJournal> derive_gl_journals(db::DbState& db, std::string_view start, std::string_view end) {
  return db::read_only(db, [&](db::Connection& c) { return derive_gl_journals(c, start, end); });
}

std::vector<LedgerJournal> derive_gl_journals(db::Connection& c, std::string_view start, std::string_view end) {
  Journals out;
  derive_into(c, start, end, Emit([&](LedgerJournal&& j) { out.push_back(std::move(j)); }));
  return {std::make_move_iterator(out.begin()), std::make_move_iterator(out.end())};
}

LedgerBook read_ledger_book(db::DbState& db, std::string_view start, std::string_view end) {
  return db::read_only(db, [&](db::Connection& c) { return read_ledger_book(c, start, end); });
}

LedgerBook read_ledger_book(db::Connection& c, std::string_view start, std::string_view end) {
  Journals all;
  return read_book(c, start, end, all, nullptr);
}

namespace {

void each_journal(db::Connection& c, std::string_view start, std::string_view end,
                  const std::vector<TimestampWindow>* sale_windows, const std::vector<TimestampWindow>* other_days,
                  FunctionRef<void(LedgerJournal&&)> take) {
  auto manual = checked_manual_journals(c, start, end);
  derive_into(c, start, end, take, sale_windows, other_days);
  for (auto& j : manual) take(std::move(j));
}

}  // namespace

void each_ledger_journal(db::Connection& c, std::string_view start, std::string_view end,
                         FunctionRef<void(LedgerJournal&&)> take) {
  each_journal(c, start, end, nullptr, nullptr, take);
}

void each_ledger_journal_of_windows(db::Connection& c, std::string_view start, std::string_view end,
                                    const std::vector<TimestampWindow>& sale_windows,
                                    FunctionRef<void(LedgerJournal&&)> take) {
  each_journal(c, start, end, &sale_windows, nullptr, take);
}

void each_ledger_journal_of_windows(db::Connection& c, std::string_view start, std::string_view end,
                                    const std::vector<TimestampWindow>& sale_windows,
                                    const std::vector<TimestampWindow>& other_days,
                                    FunctionRef<void(LedgerJournal&&)> take) {
  each_journal(c, start, end, &sale_windows, &other_days, take);
}

void each_other_journal(db::Connection& c, const TimestampWindow& days, FunctionRef<void(LedgerJournal&&)> take) {
  const std::vector<TimestampWindow> only{days};
  derive_into(c, days.from, "\x7f", take, nullptr, &only, false);
}

void each_sale_journal(db::Connection& c, const TimestampWindow& window, std::string_view start,
                       std::string_view end, FunctionRef<void(LedgerJournal&&)> take) {
  const Range range{start, end};
  sales::each_sale_in_timestamps(c, window.from, window.before, [&](sales::Sale&& s) { derive_sale(s, range, take); });
}

std::optional<std::string> timestamps_end(std::string_view end) {
  // A sale's day is its timestamp's first ten bytes, so the timestamps in
  // [start, this) hold every sale of start..end.
  if (!is_date_text(end)) return std::nullopt;
  try {
    const auto next = civil_from_days(days_from_civil(parse_date_with_format(std::string(end), "%Y-%m-%d")) + 1);
    if (!next || next->year > 9999) return std::nullopt;
    return date_text(*next);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void AccountTally::add_line(std::string_view code, double debit, double credit) {
  if (last_ >= sums_.size() || sums_[last_].code != code) {
    last_ = 0;
    while (last_ < sums_.size() && sums_[last_].code != code) ++last_;
    if (last_ == sums_.size()) sums_.push_back({codes_.emplace_back(code)});
  }
  sums_[last_].debit += debit;
  sums_[last_].credit += credit;
}

void AccountTally::add(const LedgerJournal& j) {
  for (const auto& l : j.lines) add_line(l.accountCode, l.debit, l.credit);
}

void AccountTally::add(const AccountTally& other) {
  for (const auto& x : other.sums_) add_line(x.code, x.debit, x.credit);
}

std::vector<LedgerJournal> in_book_order(std::deque<LedgerJournal>& journals) {
  return sorted_by_date_then_id(journals);
}

namespace {

// The sums of start..end's journals, summed as derived and dropped, so a
// balance over years of history holds one journal at a time. Every figure
// made of them is rounded to cents from sums of amounts already in cents,
// so the order of the additions does not show.
void tally_range(db::Connection& c, const std::string& start, const std::string& end, AccountTally& tally) {
  const auto take = [&](LedgerJournal&& j) { tally.add(j); };
  const auto after = timestamps_end(end);
  if (start != kLedgerOrigin || !after) {
    each_ledger_journal(c, start, end, take);
    return;
  }
  // A position at a date: the records of the months before its own come
  // from their kept sums, whichever are kept.
  const std::string month = end.substr(0, 7);
  const KeptMonths sale_months = kept_sale_months(c, month), other_months = kept_other_months(c, month);
  const MonthPlan sales = plan_sale_reading(c, sale_months, month, {{month, *after}});
  const MonthPlan others = plan_other_reading(c, other_months, month, {{month, *after}});
  each_ledger_journal_of_windows(c, start, end, sales.windows, others.windows, take);
  for (const auto* plan : {&sales, &others})
    for (const auto* m : plan->kept)
      for (const auto& x : m->second) tally.add(x.code, x.debit, x.credit);
}

}  // namespace

GeneralLedgerReport read_trial_balance(db::Connection& c, const std::string& start, const std::string& end) {
  const auto chart = load_gl_accounts(c);
  AccountTally tally;
  tally_range(c, start, end, tally);
  return trial_balance_of(chart, tally.sums(), start, end);
}

AccountTally position_at(db::Connection& c, const std::string& day) {
  AccountTally tally;
  tally_range(c, std::string(kLedgerOrigin), day, tally);
  return tally;
}

GeneralLedgerReport trial_balance_of(const std::vector<GlAccount>& chart, const std::vector<AccountSum>& sums,
                                     const std::string& start, const std::string& end) {
  GeneralLedgerReport report;
  report.startDate = start;
  report.endDate = end;
  double total_debit = 0, total_credit = 0;
  for (const auto& a : chart) {
    const auto it = std::find_if(sums.begin(), sums.end(), [&](const AccountSum& x) { return x.code == a.code; });
    if (it == sums.end()) continue;
    const double d = it->debit, c = it->credit;
    if (std::fabs(d) < 0.005 && std::fabs(c) < 0.005) continue;
    report.trialBalance.push_back({a.code, a.name, a.accountType, cents(d), cents(c), cents(d - c)});
    total_debit += cents(d);
    total_credit += cents(c);
  }
  report.totalDebit = cents(total_debit);
  report.totalCredit = cents(total_credit);
  report.balanced = std::fabs(report.totalDebit - report.totalCredit) < 0.005;
  return report;
}

GeneralLedgerReport ledger_report_of(const LedgerBook& book, const std::string& start, const std::string& end,
                                     bool with_journals) {
  // A chart holds a few dozen accounts at most: a flat list with the last
  // account found tried first beats a tree on every line.
  std::vector<AccountSum> sums;
  std::size_t last = 0;
  std::vector<LedgerJournal> journals;
  for (const auto& j : book.journals) {
    if (j.postingDate < start || end < j.postingDate) continue;
    for (const auto& l : j.lines) {
      if (last >= sums.size() || sums[last].code != l.accountCode) {
        last = 0;
        while (last < sums.size() && sums[last].code != l.accountCode) ++last;
        if (last == sums.size()) sums.push_back({l.accountCode});
      }
      sums[last].debit += l.debit;
      sums[last].credit += l.credit;
    }
    if (with_journals) journals.push_back(j);
  }
  GeneralLedgerReport report = trial_balance_of(book.chart, sums, start, end);
  report.journals = std::move(journals);
  return report;
}

GeneralLedgerReport build_general_ledger(db::DbState& db, const std::string& start, const std::string& end) {
  validate_accounting_range(start, end);
  // Every journal of the book is in the range: the trial balance is the
  // tally of all of them, summed as they were derived.
  AccountTally tally;
  LedgerBook book = db::read_only(db, [&](db::Connection& c) {
    const std::int64_t sales = range_sales(c, start, end);
    std::vector<LedgerJournal> all;
    all.reserve(static_cast<std::size_t>(sales) + 1024);
    return read_book(c, start, end, all, &tally);
  });
  GeneralLedgerReport report = trial_balance_of(book.chart, tally.sums(), start, end);
  report.journals = std::move(book.journals);
  return report;
}

}  // namespace kr::ledger
