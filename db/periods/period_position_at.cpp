// The shop's position as it stood at the end of a past day: what stands now,
// less what every later document moved. A period finalised some days after
// its end then records its own closing position, not one that a sale, a
// return or a payment of the next days has already changed.
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "db/cash/cash_movements.h"
#include "db/cash/cash_transfers.h"
#include "db/ledger/bank_account.h"
#include "db/open/final_period_guards.h"
#include "db/open/posting_guards.h"
#include "db/periods/period_position.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_row.h"

namespace kr::periods {

namespace {

using Moves = std::unordered_map<std::string, double>;

std::string day_of_row(std::string_view table, std::string_view prefix) {
  return db::dated_row_day(table, prefix)->day;
}

const char* true_value(db::Connection& c) { return c.is_sqlite() ? "1" : "TRUE"; }

// The sales that may lie after the day, found through an index.
constexpr const char* kSalesAfter = "(s.timestamp >= {p1} OR s.business_date > {p1})";

// What each product's stock gained after `day` (negative: lost), by the
// documents that move stock: sales and their returns, purchases and the
// returns to suppliers, corrections, stocktakes and assemblies.
Moves stock_moved_after(db::Connection& c, const std::string& day) {
  Moves moved;
  const auto add = [&](const db::Row& r) { moved[r.text(0)] += r.real(1); };
  // A sale's time is before its day only when it was sent in after the day
  // it was made on was closed (a phone's, which takes the open day): the
  // times' and the days' indexes together find the few sales after the day
  // without reading the whole history.
  c.each(c.render(fmt::format("SELECT items_json FROM sales s WHERE {} AND {} > {{p1}} "
                              "AND s.stock_effect_applied = {}",
                              kSalesAfter, day_of_row("sales", "s."), true_value(c))),
         {day}, [&](const db::Row& r) {
           for (const auto& it : sales::read_sale_items_text(r.text(0)))
             if (it.stockTracked.value_or(true)) moved[it.id] -= it.quantity;
         });
  // A returned line came back to stock as its sale line was stock: judged
  // by the article as it is now, one deleted since (its stock in the bin
  // counts it) or made a service since lost the units it got back. Lines
  // sold before the sale said so go by the article's type.
  struct Returned {
    std::string product, sale, type;
    double quantity;
    std::int64_t line;
  };
  const auto returned = c.list(
      c.render(fmt::format("SELECT l.product_id, l.quantity, l.source_line_no, COALESCE(r.source_sale_id, ''), "
                           "COALESCE(p.product_type, 'stock') FROM customer_returns r JOIN customer_return_lines l "
                           "ON l.return_id = r.id LEFT JOIN products p ON p.id = l.product_id WHERE {} > {{p1}} "
                           "AND r.stock_effect_applied = {}",
                           day_of_row("customer_returns", "r."), true_value(c))),
      {day}, [](const db::Row& r) { return Returned{r.text(0), r.text(3), r.text(4), r.real(1), r.i64(2)}; });
  std::map<std::string, std::vector<sales::SaleItem>> sold;
  for (const auto& l : returned) {
    std::optional<bool> tracked;
    if (!l.sale.empty()) {
      auto it = sold.find(l.sale);
      if (it == sold.end()) {
        const auto items = c.optional(c.render("SELECT items_json FROM sales WHERE id = {p1}"), {l.sale},
                                      [](const db::Row& r) { return r.text(0); });
        it = sold.emplace(l.sale, items ? sales::read_sale_items_text(*items) : std::vector<sales::SaleItem>{}).first;
      }
      if (l.line >= 1 && static_cast<std::size_t>(l.line) <= it->second.size())
        tracked = it->second[static_cast<std::size_t>(l.line - 1)].stockTracked;
    }
    if (tracked.value_or(l.type != "service")) moved[l.product] += l.quantity;
  }
  c.each(c.render(fmt::format("SELECT i.product_id, i.quantity FROM purchase_items i JOIN purchase_receipts r "
                              "ON r.id = i.purchase_id WHERE {} > {{p1}}",
                              day_of_row("purchase_receipts", "r."))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT i.product_id, -i.quantity FROM purchase_return_items i JOIN purchase_returns r "
                              "ON r.id = i.return_id WHERE {} > {{p1}}",
                              day_of_row("purchase_returns", "r."))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT product_id, delta FROM stock_adjustments WHERE substr({}, 1, 10) > {{p1}}",
                              db::timed_row_when("stock_adjustments"))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT output_product_id, CASE WHEN kind = 'build' THEN output_quantity ELSE "
                              "-output_quantity END FROM assembly_documents WHERE substr({}, 1, 10) > {{p1}}",
                              db::timed_row_when("assembly_documents"))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT l.product_id, l.stock_delta FROM assembly_document_lines l JOIN "
                              "assembly_documents d ON d.id = l.document_id WHERE substr({}, 1, 10) > {{p1}}",
                              db::timed_row_when("assembly_documents", "d."))),
         {day}, add);
  return moved;
}

// What each contact's balance gained after `day`: a customer's credit sales
// and what their refunds and the cash on the account gave back, a
// supplier's receipts, returns and payments.
Moves balance_moved_after(db::Connection& c, const std::string& day) {
  Moves moved;
  const auto add = [&](const db::Row& r) { moved[r.text(0)] += r.real(1); };
  c.each(c.render(fmt::format("SELECT s.client_id, -s.total FROM sales s WHERE {} AND {} > {{p1}} "
                              "AND s.payment_method = 'credit' AND s.client_id IS NOT NULL",
                              kSalesAfter, day_of_row("sales", "s."))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT s.client_id, r.total FROM customer_returns r JOIN sales s ON s.id = "
                              "r.source_sale_id WHERE {} > {{p1}} AND r.refund_method = 'credit' "
                              "AND s.client_id IS NOT NULL",
                              day_of_row("customer_returns", "r."))),
         {day}, add);
  c.each(c.render("SELECT m.source_id, CASE WHEN m.type = 'add' THEN m.amount ELSE -m.amount END FROM cash_movements m "
                  "JOIN contacts k ON k.id = m.source_id WHERE k.type IN ('client', 'reseller') "
                  "AND m.type IN ('add', 'remove') AND COALESCE(m.business_date, substr(m.timestamp, 1, 10)) > {p1} "
                  "AND NOT " + cash::booked_elsewhere_sql("m.id")),
         {day}, add);
  c.each(c.render(fmt::format("SELECT r.supplier_id, r.amount_paid - r.total FROM purchase_receipts r "
                              "WHERE r.supplier_id IS NOT NULL AND {} > {{p1}}",
                              day_of_row("purchase_receipts", "r."))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT r.supplier_id, r.total - COALESCE((SELECT SUM(d.amount) FROM "
                              "purchase_refund_details d WHERE d.return_id = r.id), 0) FROM purchase_returns r "
                              "WHERE r.supplier_id IS NOT NULL AND {} > {{p1}}",
                              day_of_row("purchase_returns", "r."))),
         {day}, add);
  c.each(c.render(fmt::format("SELECT p.supplier_id, p.amount FROM supplier_payments p WHERE {} > {{p1}}",
                              day_of_row("supplier_payments", "p."))),
         {day}, add);
  return moved;
}

// A drawer between days holds what the last closure up to `day` left in
// it, else what its last shift up to then closed on, less what a register
// bound in its place took from it since, up to `day`.
double register_balance_at(db::Connection& c, const std::string& register_id, const std::string& day) {
  const auto real0 = [](const db::Row& r) { return r.real(0); };
  double held = 0;
  if (auto carried = c.optional(c.render("SELECT cr.carried FROM closure_registers cr JOIN closures c ON c.id = "
                                         "cr.closure_id WHERE cr.register_id = {p1} AND c.business_date <= {p2} "
                                         "ORDER BY c.business_date DESC LIMIT 1"),
                                {register_id, day}, real0))
    held = *carried;
  else
    held = c.optional(c.render("SELECT CAST(COALESCE(closing_balance, 0) AS DOUBLE PRECISION) FROM shifts WHERE "
                               "register_id = {p1} AND status = 'closed' AND business_date <= {p2} "
                               "ORDER BY business_date DESC, closed_at DESC LIMIT 1"),
                      {register_id, day}, real0)
               .value_or(0);
  if (held <= 0) return held;
  const auto last_opened =
      c.optional(c.render("SELECT MAX(opened_at) FROM shifts WHERE register_id = {p1} AND business_date <= {p2}"),
                 {register_id, day}, [](const db::Row& r) { return r.opt_text(0); })
          .value_or(std::nullopt);
  for (const auto& t : cash::released_drawer_takeovers(c))
    if (t.from == register_id && t.day <= day && (!last_opened || t.occurred_at > *last_opened)) held -= t.amount;
  return std::max(held, 0.0);
}

// The safe: what was moved in and out of it up to `day` (a closure's
// withdrawal on the day it closed, any other transfer on the local day it
// was made) and what pay took from it. The bank is
// the ledger's bank account at that day (ledger/bank_account.h).
//
// Pay, and a payment's cancellation, count on the day of the expense that
// books it, as the ledger books it: the local day. Its time's UTC date is
// the day before for the first hours of a day east of UTC, which may lie in
// a final period whose closing position did not hold it. Rows with no
// expense (nothing owed on the line) fall back on that date.
double place_balance_at(db::Connection& c, const std::string& location_id, const std::string& day) {
  return c.one(
      c.render("SELECT CAST(COALESCE((SELECT SUM(CASE WHEN t.to_location = {p1} THEN t.amount ELSE -t.amount END) "
               "FROM cash_transfers t LEFT JOIN closures k ON k.id = t.closure_id WHERE (t.to_location = {p1} OR "
               "t.from_location = {p1}) AND COALESCE(k.business_date, substr(" +
               db::timed_row_when("cash_transfers", "t.") + ", 1, 10)) <= {p2}), 0) "
               "- COALESCE((SELECT SUM(p.total_net) FROM payroll_periods p WHERE p.payment_location_id = {p1} "
               "AND p.status = 'paid' AND COALESCE((SELECT MIN(x.business_date) FROM payroll_entries e "
               "JOIN expenses x ON x.id = e.expense_id WHERE e.period_id = p.id), substr(p.paid_at, 1, 10)) <= {p2}), "
               "0) "
               "- COALESCE((SELECT SUM(s.amount) FROM staff_payments s LEFT JOIN expenses x ON x.id = s.expense_id "
               "LEFT JOIN expenses r ON r.id = s.reversal_expense_id WHERE s.location_id = {p1} "
               "AND COALESCE(x.business_date, substr(s.paid_at, 1, 10)) <= {p2} AND (s.cancelled_at IS NULL "
               "OR COALESCE(r.business_date, substr(s.cancelled_at, 1, 10)) > {p2})), 0) AS DOUBLE PRECISION)"),
      {location_id, day}, [](const db::Row& r) { return r.real(0); });
}

}  // namespace

Position read_position_at(db::Connection& c, const std::string& day) {
  auto cash = active_cash_locations(c);
  for (auto& l : cash)
    l.balance = l.kind == "register" ? register_balance_at(c, l.id, day)
                : l.kind == "bank"       ? ledger::bank_balance_at(c, day)
                                         : place_balance_at(c, l.id, day);
  const Moves stock = stock_moved_after(c, day);
  const Moves balances = balance_moved_after(c, day);
  Position p;
  // An article deleted since the day still stood then: the bin keeps its
  // stock at deletion, and what moved it after the day is undone as for
  // the others.
  p.products = c.list(c.render("SELECT id,name,stock,cost FROM products UNION ALL SELECT a.id,a.name,a.stock,a.cost "
                               "FROM archived_products a WHERE substr(a.archived_at, 1, 10) > {p1} AND NOT EXISTS "
                               "(SELECT 1 FROM products p WHERE p.id = a.id) ORDER BY 2,1"),
                      {day}, [&](const db::Row& r) {
                        ProductPosition x{r.text(0), r.text(1), r.real(2), r.real(3)};
                        if (const auto it = stock.find(x.id); it != stock.end()) x.stock -= it->second;
                        return x;
                      });
  c.each("SELECT id,type,name,balance FROM contacts WHERE type IN ('client','reseller','supplier') ORDER BY type,name,id",
         {}, [&](const db::Row& r) {
           double balance = r.real(3);
           if (const auto it = balances.find(r.text(0)); it != balances.end()) balance -= it->second;
           // What is owed is the balance below zero, either way round.
           if (!(balance < -0.004)) return;
           const bool supplier = r.text(1) == "supplier";
           p.contacts.push_back({r.text(0), supplier ? "supplier" : "customer", r.text(2), -balance});
         });
  p.cash = std::move(cash);
  return p;
}

}  // namespace kr::periods
