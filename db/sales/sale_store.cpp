#include "db/sales/sale_store.h"

#include <cmath>
#include <fmt/format.h>

#include "db/error.h"
#include "db/open/final_period_guards.h"
#include "db/reports/item_last_sales.h"
#include "db/sales/receipt_code.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_row.h"
#include "db/stock/unit_marking.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"
#include "db/util/day_of.h"
#include "db/util/ids.h"
#include "db/vat/vat_lock.h"

namespace kr::sales {
namespace {

std::optional<std::string> refunded_json(const Sale& s) {
  if (!s.refundedItems) return std::nullopt;
  return nlohmann::json(*s.refundedItems).dump();
}

}  // namespace

std::string new_sale_id() { return "sale-" + now_unix_text() + "-" + unique_id_suffix(); }

namespace {

bool day_is_filed(db::Connection& c, const std::string& day) {
  return c.exists(c.render("SELECT 1 FROM vat_periods WHERE {p1} BETWEEN start_date AND end_date"), {day});
}

// What a filed VAT period holds of a sale: its day, its amount without the
// stamp duty and its lines (product, quantity, price, rate). Refund marks,
// the customer and the way it is settled may still change.
bool same_vat_figures(const Sale& a, const Sale& b) {
  if (day_of(a.timestamp) != day_of(b.timestamp)) return false;
  if (!(std::fabs((a.total - a.stampDuty) - (b.total - b.stampDuty)) < 0.005)) return false;
  if (a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const auto &x = a.items[i], &y = b.items[i];
    if (x.id != y.id || !(std::fabs(x.quantity - y.quantity) < 1e-9) || !(std::fabs(x.price - y.price) < 0.005) ||
        !(std::fabs(x.vatRate - y.vatRate) < 1e-9))
      return false;
  }
  return true;
}

}  // namespace

void vat_date_is_filed(db::Connection& c, std::string_view date) {
  vat::hold_vat_periods_shared(c);
  const std::string day = day_of(date);
  if (day_is_filed(c, day)) fail(fmt::format("La période TVA du {} est déjà déposée", day));
}

namespace {

constexpr std::string_view kSaleColumnsWritten =
    "id, timestamp, register_id, business_date, session_id, shift_id, items_json, subtotal, discount, "
    "discount_type, total, payment_method, client_number, cashier_name, cashier_id, client_id, "
    "refunded_items_json, fully_refunded, stamp_duty, receipt_code";
constexpr std::string_view kSaleValues =
    "{p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}, {p14}, {p15}, {p16}, {p17}, "
    "{p18}, {p19}, {p20}";
constexpr std::string_view kSaleUpdates =
    "timestamp = excluded.timestamp, register_id = excluded.register_id, business_date = excluded.business_date, "
    "session_id = excluded.session_id, shift_id = excluded.shift_id, items_json = excluded.items_json, "
    "subtotal = excluded.subtotal, discount = excluded.discount, discount_type = excluded.discount_type, "
    "total = excluded.total, payment_method = excluded.payment_method, client_number = excluded.client_number, "
    "cashier_name = excluded.cashier_name, cashier_id = excluded.cashier_id, client_id = excluded.client_id, "
    "refunded_items_json = excluded.refunded_items_json, fully_refunded = excluded.fully_refunded, "
    "stamp_duty = excluded.stamp_duty, receipt_code = excluded.receipt_code";

const std::string& upsert_sql(db::Connection& c) {
  static const db::RenderedSql sql(fmt::format("INSERT INTO sales ({}) VALUES ({}) ON CONFLICT(id) DO UPDATE SET {}",
                                               kSaleColumnsWritten, kSaleValues, kSaleUpdates));
  return sql.in(c);
}

const std::string& insert_posted_sql(db::Connection& c) {
  static const db::RenderedSql sql(
      fmt::format("INSERT INTO sales ({}, stock_effect_applied) VALUES ({}, {{p21}}) ON CONFLICT(id) DO UPDATE SET "
                  "{}, stock_effect_applied = excluded.stock_effect_applied",
                  kSaleColumnsWritten, kSaleValues, kSaleUpdates));
  return sql.in(c);
}

std::vector<db::Value> sale_values(const Sale& sale) {
  return {sale.id, sale.timestamp, sale.registerId, sale.businessDate, sale.sessionId, sale.shiftId,
          sale_items_json(sale.items), sale.subtotal, sale.discount, sale.discountType, sale.total,
          sale.paymentMethod, sale.clientNumber, sale.cashierName, sale.cashierId, sale.clientId,
          refunded_json(sale), sale.fullyRefunded, sale.stampDuty, receipt_code(sale.id)};
}

// The books date a sale by its time, while the guard of final periods on
// the row dates it by its business day. A sale whose day differs from its
// time's (a phone's sale sent in after the day it was made on was closed,
// which takes the open day) is held out of a final period by its time here.
void sale_time_not_in_final_period(db::Connection& c, const Sale& sale) {
  if (sale.businessDate && !sale.businessDate->empty() && day_of(*sale.businessDate) == day_of(sale.timestamp)) return;
  db::require_day_not_final(c, sale.timestamp);
}

// A new sale stays out of a filed VAT period by its time and by its business
// day: a sale of a day left open past midnight carries both.
void new_sale_not_filed(db::Connection& c, const Sale& sale) {
  vat_date_is_filed(c, sale.timestamp);
  if (sale.businessDate && !sale.businessDate->empty() && day_of(*sale.businessDate) != day_of(sale.timestamp))
    vat_date_is_filed(c, *sale.businessDate);
  sale_time_not_in_final_period(c, sale);
}

}  // namespace

void sale_upsert(db::Connection& c, const Sale& sale) {
  const auto stored = sale_get(c, sale.id);
  if (!stored) {
    new_sale_not_filed(c, sale);
  } else {
    // A sale a filed period holds keeps what the period filed of it.
    vat::hold_vat_periods_shared(c);
    for (const std::string& day : {day_of(stored->timestamp), day_of(sale.timestamp)})
      if (day_is_filed(c, day) && !same_vat_figures(*stored, sale))
        fail(fmt::format("La période TVA du {} est déjà déposée", day));
  }
  stock::mark_units_sold(c, sale);
  c.execute(upsert_sql(c), sale_values(sale));
}

void sale_refund_marks_save(db::Connection& c, const Sale& sale) {
  stock::mark_units_sold(c, sale);
  static const db::RenderedSql sql("UPDATE sales SET refunded_items_json = {p1}, fully_refunded = {p2} WHERE id = {p3}");
  c.execute(sql.in(c), {refunded_json(sale), sale.fullyRefunded, sale.id});
}

void sale_check_not_filed(db::Connection& c, const Sale& sale) { new_sale_not_filed(c, sale); }

void sale_insert_posted(db::Connection& c, const Sale& sale, bool stock_moved) {
  stock::mark_units_sold(c, sale);
  std::vector<db::Value> values = sale_values(sale);
  values.emplace_back(stock_moved);
  // Nothing reads the row back: it goes out with the transaction's next
  // statement or its commit.
  if (c.is_postgres()) return c.execute_later(insert_posted_sql(c), values);
  // On SQLite the lines' last sales are raised from the lines at hand, not
  // read again from the row's items text (for a sale of hundreds of lines,
  // most of what writing it holds the writer for).
  std::vector<reports::SoldLine> lines;
  lines.reserve(sale.items.size());
  for (const SaleItem& it : sale.items) lines.push_back({it.name, it.quantity});
  reports::sale_insert_raising_last_sales(c, sale.id, sale.timestamp, lines,
                                          [&] { c.execute(insert_posted_sql(c), values); });
}

std::optional<Sale> sale_get(db::Connection& c, const std::string& id) {
  const std::string sql = c.render(fmt::format("SELECT {} FROM sales WHERE id = {{p1}}", kSaleColumns));
  if (c.is_sqlite()) return c.optional(sql, {id}, read_sale_row);
  return c.optional(sql, {id}, read_sale_row_pg);
}

bool sale_stock_effect_applied(db::Connection& c, const std::string& id) {
  return c.one(c.render("SELECT stock_effect_applied FROM sales WHERE id = {p1}"), {id},
               [](const db::Row& r) { return r.boolean(0); });
}

bool sale_same_content(const Sale& stored, const Sale& incoming) {
  if (std::fabs((stored.total - stored.stampDuty) - (incoming.total - incoming.stampDuty)) > 0.005) return false;
  if (stored.paymentMethod != incoming.paymentMethod || stored.clientNumber != incoming.clientNumber) return false;
  // A sale is its cashier's: another's sale sent under its id would be
  // answered as taken, its cash counted in the first cashier's drawer.
  if (stored.cashierId != incoming.cashierId) return false;
  // On account, the customer is who owes it: answered as the stored sale, a
  // sale sent under its id for another customer would leave that one's debt
  // unbooked.
  if (stored.paymentMethod == "credit" && stored.clientId.value_or("") != incoming.clientId.value_or(""))
    return false;
  if (stored.items.size() != incoming.items.size()) return false;
  for (std::size_t i = 0; i < stored.items.size(); ++i) {
    const SaleItem& a = stored.items[i];
    const SaleItem& b = incoming.items[i];
    if (a.id != b.id) return false;
    if (!(std::fabs(a.quantity - b.quantity) < 1e-9)) return false;
    if (!(std::fabs(a.price - b.price) < 0.005)) return false;
  }
  return true;
}

void require_finite_amounts(const Sale& sale) {
  if (sale.items.size() > kMaxSaleLines) fail(std::string(kTooManyLines));
  double sum = 0;
  bool finite = std::isfinite(sale.subtotal) && std::isfinite(sale.discount) && std::isfinite(sale.total) &&
                std::isfinite(sale.stampDuty);
  for (const SaleItem& it : sale.items) {
    const double v = it.quantity * it.price;
    finite = finite && std::isfinite(it.quantity) && std::isfinite(it.price) && std::isfinite(v);
    sum += v;
  }
  if (!finite || !std::isfinite(sum)) fail(coded_error("checkout.total-changed"));
  for (double v : {sale.subtotal, sale.discount, sale.total, sale.stampDuty}) require_amount(v);
  if (sale.paymentMethod != "cash" && sale.paymentMethod != "card" && sale.paymentMethod != "bank" &&
      sale.paymentMethod != "credit")
    fail("Mode de paiement inconnu : espèces, carte, virement ou crédit");
  // A discount takes off between nothing and the whole sum: a negative one
  // would be a surcharge, and a fixed one past the sum is no longer a
  // discount of this sale.
  const bool fixed = sale.discountType && *sale.discountType == "fixed";
  if (sale.discount < 0 || (fixed ? sale.discount > std::fabs(sum) + 0.005 : sale.discount > 100))
    fail("Remise invalide : entre 0 et le sous-total");
  require_id(sale.id);
  if (sale.clientId) require_id(*sale.clientId);
  if (sale.discountType) require_id(*sale.discountType);
  require_name(sale.cashierName);
  for (const SaleItem& it : sale.items) {
    require_quantity(it.quantity);
    if (it.packCount) require_quantity(*it.packCount);
    for (double v : {it.price, it.cost, it.promotionSavings, it.serviceCost.value_or(0)}) require_amount(v);
    if (!(it.vatRate >= 0 && it.vatRate <= 100)) fail("Taux de TVA invalide : entre 0 et 100");
    require_id(it.id);
    require_name(it.name);
    for (const auto* id : {&it.barcode, &it.priceListId, &it.promotionCampaignId, &it.promotionRuleId,
                           &it.warrantyUntil})
      if (*id) require_id(**id);
    for (const auto* name : {&it.priceListName, &it.promotionCampaignName, &it.promotionRuleName})
      if (*name) require_name(**name);
    for (const std::string& serial : it.serials) require_id(serial);
    // Each serial marks one unit sold: past the whole units the line takes
    // off the stock, units would be sold that never left the shelf.
    if (it.quantity > 0 && static_cast<double>(it.serials.size()) > std::floor(it.quantity + 1e-9))
      fail("Plus de numéros de série que d'unités vendues pour « " + it.name + " »");
  }
}

}  // namespace kr::sales
