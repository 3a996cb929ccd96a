#include "db/sales/sale_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/contacts/customer_credit.h"
#include "db/error.h"
#include "db/pos_options/pos_options.h"
#include "db/sales/customer_exchange_reads.h"
#include "db/sales/customer_return_create.h"
#include "db/sales/refund_reason.h"
#include "db/sales/sale_store.h"
#include "db/sales/sale_value_share.h"
#include "db/stock/batch_restore.h"
#include "db/stock/fifo_consume.h"
#include "db/stock/product_cost.h"
#include "db/stock/stock_locks.h"
#include "db/util/calendar.h"
#include "db/util/coded_text.h"
#include "db/util/date_format.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"

namespace kr::sales {
namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

struct CheckedRequest {
  std::string id;      // the trimmed attempt id
  std::string reason;  // the trimmed reason
};

// Everything that can be refused without the database.
CheckedRequest check_request(const ExchangeRequest& req) {
  CheckedRequest out;
  out.reason = check_refund_reason(req.reason);
  out.id = std::string(trim_unicode_white_space(req.attemptId));
  if (out.id.empty()) fail(coded_error("exchange.missing-id"));
  if (req.returnedItemIds.empty()) fail(coded_error("exchange.nothing-returned"));
  if (req.replacements.empty()) fail(coded_error("exchange.no-replacement"));
  if (req.replacements.size() > kMaxSaleLines) fail(std::string(kTooManyLines));
  for (const auto& d : req.replacements)
    if (trim_unicode_white_space(d.productId).empty() || !std::isfinite(d.quantity) || !(d.quantity > 0))
      fail(coded_error("exchange.bad-replacement"));
  for (const auto& d : req.replacements) require_quantity(d.quantity);
  return out;
}

// The stored exchange of that id with its source sale as it stands now.
std::optional<ExchangeOutcome> stored_exchange(db::Connection& c, const std::string& id) {
  std::optional<CustomerExchange> x = customer_exchange_get(c, id);
  if (!x) return std::nullopt;
  std::optional<Sale> source = sale_get(c, x->sourceSaleId);
  if (!source) fail(coded_error("sale.not-found"));
  return ExchangeOutcome{std::move(*source), std::move(*x), true};
}

// The returned ids, in the order sent: one already taken back refuses the
// whole exchange; repeats and ids that are no line of the sale are skipped.
std::vector<std::string> returned_selection(const Sale& sale, const std::vector<std::string>& ids) {
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& refunded = sale.refundedItems ? *sale.refundedItems : kNone;
  std::vector<std::string> taken;
  for (const auto& id : ids) {
    if (contains(refunded, id)) fail(coded_error("refund.line-already-returned"));
    if (contains(taken, id)) continue;
    if (std::any_of(sale.items.begin(), sale.items.end(), [&](const SaleItem& it) { return it.id == id; }))
      taken.push_back(id);
  }
  if (taken.empty()) fail(coded_error("refund.nothing-selected"));
  return taken;
}

struct ShiftRef {
  std::string id;
  std::string business_date;
};

std::optional<ShiftRef> open_shift_row(db::Connection& c, const std::string& register_id, bool for_update) {
  std::string sql = c.render("SELECT id, business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
                             "ORDER BY opened_at DESC LIMIT 1");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {register_id}, [](const db::Row& r) { return ShiftRef{r.text(0), r.text(1)}; });
}

// The register's open shift. On PostgreSQL the closure keys of the days the
// exchange writes into (the source sale's, the shift's) come first, then the
// register key, then the shift row.
ShiftRef lock_exchange_shift(db::Connection& c, const Sale& source, const std::string& register_id) {
  std::optional<ShiftRef> shift;
  if (c.is_postgres()) {
    const std::optional<ShiftRef> seen = open_shift_row(c, register_id, false);
    std::set<std::string> days;
    if (source.businessDate && !source.businessDate->empty()) days.insert(*source.businessDate);
    if (seen) days.insert(seen->business_date);
    for (const auto& d : days) cash::lock_closure_day_shared(c, d);
    cash::lock_register_key(c, register_id);
    shift = open_shift_row(c, register_id, true);
    // A shift of another day opened meanwhile: its key too, late but shared.
    if (shift && !days.contains(shift->business_date)) cash::lock_closure_day_shared(c, shift->business_date);
  } else {
    shift = open_shift_row(c, register_id, false);
  }
  if (!shift) fail("Ouvrez la journée avant un échange");
  return *shift;
}

// The register's newest active session of the shift's day (or undated),
// whoever works it; not one whose drawer is being counted, as no sale is.
std::string active_session(db::Connection& c, const std::string& register_id, const std::string& business_date) {
  std::string sql = c.render(
      "SELECT id, actual_cash IS NOT NULL FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
      "AND (business_date = {p2} OR business_date = '') ORDER BY start_time DESC LIMIT 1");
  if (c.is_postgres()) sql += " FOR UPDATE";
  auto found = c.optional(sql, {register_id, business_date},
                          [](const db::Row& r) { return std::pair{r.text(0), r.boolean(1)}; });
  if (!found) fail("Ouvrez une session de caisse avant un échange");
  if (found->second) fail(coded_error("session.counting"));
  return found->first;
}

// The line of an active product, priced as it stands.
SaleItem replacement_line(db::Connection& c, const ExchangeReplacementDraft& d) {
  auto item = c.optional(
      c.pick("SELECT name, price, vat_rate, barcode FROM products WHERE id = ?1 AND is_active = 1",
             "SELECT name, price, vat_rate, barcode FROM products WHERE id = $1 AND is_active = TRUE"),
      {d.productId}, [](const db::Row& r) {
        SaleItem it;
        it.name = r.text(0);
        it.price = r.real(1);
        it.vatRate = r.real(2);
        it.barcode = r.opt_text(3);
        return it;
      });
  if (!item) fail("Article de remplacement introuvable: " + d.productId);
  // An article listed below nothing (a deposit paid back) hands money to
  // whoever takes it: as a replacement it would pay the customer out of the
  // drawer beyond what the returned goods were worth, which a sale lets only
  // a free price do.
  if (item->price < -0.005)
    fail(fmt::format("Prix refusé pour « {} » : un article à prix négatif ne peut pas servir de remplacement",
                     item->name));
  item->id = d.productId;
  item->quantity = d.quantity;
  return std::move(*item);
}

struct CreditOutcome {
  std::string due_date;
  bool overridden = false;
};

// The customer's debt after the exchange against the credit limit, the
// balance moved by the difference, and the due date of the replacement.
CreditOutcome settle_on_account(db::Connection& c, const Sale& source, double difference,
                                const std::string& business_date, bool override_limit) {
  if (!source.clientId) fail(coded_error("credit.sale-without-customer"));
  struct Contact {
    double balance;
    double limit;
    std::int64_t terms_days;
  };
  const Contact k = c.one(c.render("SELECT balance, credit_limit, payment_terms_days FROM contacts WHERE id = {p1}"),
                          {*source.clientId},
                          [](const db::Row& r) { return Contact{r.real(0), r.real(1), r.i64(2)}; });
  CreditOutcome out;
  if (k.limit > 0) {
    const double owed = std::max(difference - k.balance, 0.0);
    if (owed > k.limit + 0.005) {
      if (!override_limit) {
        nlohmann::json detail = nlohmann::json::object();
        detail["limit"] = k.limit;
        detail["owed"] = owed;
        fail(coded_refusal("credit.limit", detail));
      }
      out.overridden = true;
    }
  }
  contacts::contact_balance_add(c, *source.clientId, -difference);
  CalendarDate start;
  try {
    start = parse_date_with_format(business_date, "%Y-%m-%d");
  } catch (const Error&) {
    fail("Date commerciale invalide");
  }
  const auto due = civil_from_days(days_from_civil(start) + k.terms_days);
  // Terms that carry the date outside the calendar are a fault of the data.
  if (!due || due->year < 0 || due->year > 9999) fail("Échéance de crédit hors calendrier");
  out.due_date = date_text(*due);
  return out;
}

double stock_of(db::Connection& c, const std::string& product_id) {
  return c.one(c.render("SELECT stock FROM products WHERE id = {p1}"), {product_id},
               [](const db::Row& r) { return r.real(0); });
}

// Prices the replacement lines against stock: services costed, goods
// checked by the till's options and drawn from their batches oldest first.
// Each draw is seen by the next line's check. Returns whether stock moved.
bool take_replacements_from_stock(db::Connection& c, std::vector<SaleItem>& lines, bool confirmed_no_stock) {
  const pos::PosOptions o = pos::pos_options_read(c);
  if (o.financial_only_mode) {
    for (SaleItem& it : lines) it.cost = 0;
    return false;
  }
  for (SaleItem& it : lines) {
    it.stockTracked = true;
    if (std::optional<double> service = stock::load_service_cost(c, it.id)) {
      it.stockTracked = false;
      it.cost = it.serviceCost && std::isfinite(*it.serviceCost) && *it.serviceCost >= 0 ? *it.serviceCost : *service;
      continue;
    }
    if (!o.allow_negative_stock) {
      const double stock = stock_of(c, it.id);
      if (it.quantity > stock + 0.0001) {
        nlohmann::json d = nlohmann::json::object();
        d["inStock"] = stock;
        d["name"] = it.name;
        fail(coded_refusal("stock.insufficient", d));
      }
    } else if (o.confirm_sales_without_stock && !confirmed_no_stock && it.quantity > stock_of(c, it.id) + 0.0001) {
      nlohmann::json d = nlohmann::json::object();
      d["name"] = it.name;
      fail(coded_refusal("stock.confirm-required", d));
    }
    it.cost = stock::batches_consume_fifo(c, it.id, it.quantity) / it.quantity;
  }
  return true;
}

std::string exchange_number(db::Connection& c, std::int32_t year) {
  const std::int64_t n = c.one(
      c.pick("INSERT INTO customer_exchange_sequences(fiscal_year,next_number) VALUES(?1,2) ON CONFLICT(fiscal_year) "
             "DO UPDATE SET next_number=next_number+1 RETURNING next_number-1",
             "INSERT INTO customer_exchange_sequences(fiscal_year,next_number) VALUES($1,2) ON CONFLICT(fiscal_year) "
             "DO UPDATE SET next_number=customer_exchange_sequences.next_number+1 RETURNING next_number-1"),
      {year}, [](const db::Row& r) { return r.i64(0); });
  char text[48];
  std::snprintf(text, sizeof text, "ECH-%d-%06lld", static_cast<int>(year), static_cast<long long>(n));
  return text;
}

ExchangeOutcome post(db::Connection& c, const ExchangeRequest& req, const CheckedRequest& checked) {
  const std::string& id = checked.id;
  // The source sale is locked before it is read, so a second till returning
  // the same lines waits here and then sees them returned; the keys of the
  // days it writes into come first, as the closure stamps that sale under
  // its day's key.
  if (c.is_postgres()) {
    if (std::optional<Sale> seen = sale_get(c, req.sourceSaleId)) cash::lock_refund_keys(c, *seen, req.registerId);
    c.exists("SELECT 1 FROM sales WHERE id = $1 FOR UPDATE", {req.sourceSaleId});
  }
  // A retry racing the first attempt finds it now, under the sale's lock.
  if (std::optional<ExchangeOutcome> stored = stored_exchange(c, id)) return std::move(*stored);
  std::optional<Sale> found = sale_get(c, req.sourceSaleId);
  if (!found) fail(coded_error("sale.not-found"));
  Sale source = std::move(*found);
  const std::vector<std::string> selection = returned_selection(source, req.returnedItemIds);

  const ShiftRef shift = lock_exchange_shift(c, source, req.registerId);
  const std::string session = active_session(c, req.registerId, shift.business_date);
  const bool on_account = source.paymentMethod == "credit";
  // The customer before the products, as every sale writer locks them.
  if (on_account && source.clientId && c.is_postgres())
    c.exists("SELECT 1 FROM contacts WHERE id = $1 FOR UPDATE", {*source.clientId});
  std::vector<std::string> products = selection;
  for (const auto& d : req.replacements) products.push_back(d.productId);
  stock::lock_products_for_stock(c, std::move(products));

  std::vector<SaleItem> lines;
  lines.reserve(req.replacements.size());
  for (const auto& d : req.replacements) lines.push_back(replacement_line(c, d));
  double replacement_value = 0;
  for (const auto& it : lines) replacement_value += it.quantity * it.price;
  if (selection_gives_back(source, selection)) fail(coded_error("refund.nothing-selected"));
  const double returned_value = sale_discount_share(source, selection);
  const double difference = replacement_value - returned_value;

  std::optional<CreditOutcome> credit;
  if (on_account) credit = settle_on_account(c, source, difference, shift.business_date, req.creditLimitOverride);

  const bool source_moved_stock = sale_stock_effect_applied(c, source.id);
  if (source_moved_stock)
    for (const auto& it : source.items)
      if (contains(selection, it.id) && it.stockTracked.value_or(true)) {
        if (it.stockTracked == true) stock::require_goods_can_come_back(c, it.id, it.name);
        stock::batches_restore_for_refund(c, it.id, it.quantity, it.cost);
      }

  std::vector<std::string> refunded = source.refundedItems.value_or(std::vector<std::string>{});
  refunded.insert(refunded.end(), selection.begin(), selection.end());
  source.refundedItems = refunded;
  // Whole once every line's id is returned (lines may share an id).
  source.fullyRefunded = std::all_of(source.items.begin(), source.items.end(),
                                     [&](const SaleItem& it) { return contains(refunded, it.id); });

  Sale replacement;
  replacement.id = "exchange-sale-" + id;
  replacement.timestamp = req.timestamp;
  replacement.registerId = req.registerId;
  replacement.businessDate = shift.business_date;
  replacement.sessionId = session;
  replacement.shiftId = shift.id;
  replacement.subtotal = replacement_value;
  replacement.total = replacement_value;
  replacement.paymentMethod = source.paymentMethod;
  replacement.cashierId = req.operatorId;
  replacement.cashierName = req.operatorName;
  replacement.clientNumber = source.clientNumber;
  replacement.clientId = source.clientId;
  const bool moved = take_replacements_from_stock(c, lines, req.confirmedNoStock);
  replacement.items = std::move(lines);

  Sale returned_on = source;
  returned_on.businessDate = shift.business_date;
  returned_on.sessionId = session;
  returned_on.shiftId = shift.id;
  CustomerReturn doc = customer_return_create(c, returned_on, selection, req.registerId, req.timestamp,
                                              req.operatorId, req.operatorName, checked.reason);

  // The replacement is a new sale, bounded as any: a sale of its id that
  // exists (rung up under it by hand) is not replaced by it.
  require_finite_amounts(replacement);
  if (sale_get(c, replacement.id)) fail(coded_error("checkout.attempt-reused"));
  sale_refund_marks_save(c, source);
  sale_upsert(c, replacement);
  c.execute(c.render("UPDATE sales SET stock_effect_applied = {p1} WHERE id = {p2}"), {moved, replacement.id});
  if (credit)
    c.execute(c.render("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date, limit_overridden, "
                       "authorized_by, authorized_by_name) VALUES ({p1}, {p2}, {p3}, {p4}, NULLIF({p5}, ''), "
                       "NULLIF({p6}, ''))"),
              {replacement.id, *source.clientId, credit->due_date, credit->overridden,
               credit->overridden ? req.operatorId : std::string(), credit->overridden ? req.operatorName : std::string()});

  const bool cash = source.paymentMethod == "cash";
  const std::int64_t changed = c.execute(
      c.render("UPDATE work_sessions SET sales_total = sales_total + {p1}, expected_cash = expected_cash + {p2} "
               "WHERE id = {p3} AND status = 'active'"),
      {difference, cash ? difference : 0.0, session});
  if (changed != 1) fail(coded_error("session.ended"));
  if (cash && std::fabs(difference) > 0.005) {
    cash::CashMovement m;
    m.id = "exchange-settlement-" + id;
    m.type = difference > 0 ? "sale" : "return";
    m.amount = std::fabs(difference);
    m.timestamp = req.timestamp;
    m.note = coded_note_text("exchange-balance", {{"exchange", id}});
    m.userId = req.operatorId;
    m.userName = req.operatorName;
    m.registerId = req.registerId;
    m.businessDate = shift.business_date;
    m.sessionId = session;
    m.shiftId = shift.id;
    m.sourceId = id;
    cash::cash_movement_upsert(c, m);
  }

  CustomerExchange x;
  x.id = id;
  x.number = exchange_number(c, fiscal_year_of(req.timestamp));
  x.sourceSaleId = req.sourceSaleId;
  x.replacementSaleId = replacement.id;
  x.issuedAt = req.timestamp;
  x.operatorId = req.operatorId;
  x.operatorName = req.operatorName;
  x.reason = checked.reason;
  x.settlementMethod = source.paymentMethod;
  x.returnedTotal = returned_value;
  x.replacementTotal = replacement_value;
  x.difference = difference;
  c.execute(c.render("INSERT INTO customer_exchanges (id, number, source_sale_id, return_id, replacement_sale_id, "
                     "issued_at, operator_id, operator_name, reason, settlement_method, returned_total, "
                     "replacement_total, difference) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, "
                     "{p10}, {p11}, {p12}, {p13})"),
            {x.id, x.number, x.sourceSaleId, doc.id, x.replacementSaleId, x.issuedAt, x.operatorId, x.operatorName,
             x.reason, x.settlementMethod, x.returnedTotal, x.replacementTotal, x.difference});
  x.returnDocument = std::move(doc);
  x.replacementSale = std::move(replacement);
  return ExchangeOutcome{std::move(source), std::move(x), false};
}

}  // namespace

ExchangeOutcome sale_exchange_post(db::DbState& db, const ExchangeRequest& req) {
  const CheckedRequest checked = check_request(req);
  // A replay answers without taking any row lock.
  if (std::optional<ExchangeOutcome> stored =
          db.run([&](db::Connection& c) { return stored_exchange(c, checked.id); }))
    return std::move(*stored);
  return db.transact([&](db::Connection& c) { return post(c, req, checked); });
}

}  // namespace kr::sales
