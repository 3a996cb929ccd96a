/*
 * Turns a request to send goods back into a stored return, its batch and stock movements, and the
 * supplier's figures. purchase_return_post bounds and rounds the input outside the transaction,
 * then works inside one: it finds the posting day, takes the locks, and has purchase_return_check
 * reprice the lines. The header row follows, then per line the batches and stock, and last the
 * balance and refund. Later steps rely on earlier ones: batches and lines carry the return's id,
 * and the refund is limited by the total the repriced lines add up to.
 */
#include "db/purchases/purchase_returns.h"

#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/contacts/customer_credit.h"
#include "db/error.h"
#include "db/open/final_period_guards.h"
#include "db/purchases/purchase_amounts.h"
#include "db/purchases/purchase_cash.h"
#include "db/sales/sale_store.h"
#include "db/stock/stock_locks.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::purchases {

namespace {

// Absorbs the error of summed doubles: 0.1 + 0.2 gives slightly more than 0.3 and must still pass
// against a limit of 0.3.
constexpr double kQuantityTolerance = 0.0001;
// Half a cent: a refund of 10.00 passes against a total of 9.996, while 10.01 against 10.00 is
// refused.
constexpr double kMoneyTolerance = 0.005;

// The subtotal is the sum of the stored line totals, before the invoice's discount and tax. The
// terms stay JSON text here, "{}" when none were stored, which reads back as a tax rate of 0.
struct SourceInvoice {
  std::optional<std::string> supplier_id;
  double discount = 0;
  double subtotal = 0;
  std::string terms_payload;
};

SourceInvoice read_source(db::Connection& c, const std::string& id) {
  std::string sql = c.render(
      "SELECT supplier_id, discount, (SELECT COALESCE(SUM(total), 0) FROM purchase_items WHERE purchase_id = {p1}), "
      "COALESCE((SELECT payload FROM purchase_invoice_terms WHERE purchase_id = {p1}), '{}') "
      "FROM purchase_receipts WHERE id = {p1}");
  // Two returns of one invoice run one after the other from here, so the second counts the
  // quantities the first has already sent back.
  if (c.is_postgres()) sql += " FOR UPDATE";
  return c.one(sql, {id}, [](const db::Row& r) {
    return SourceInvoice{r.opt_text(0), r.real(1), r.real(2), r.text(3)};
  });
}

// The shortest decimal text that reads back as the same number: 3, 2.5.
std::string shortest(double x) { return fmt::format("{}", x); }

// What a return writes, for its request key: the caller's typed unit costs
// are replaced by the invoice's, but the quantities and the refund are its own.
// A day the register gave moves with its shifts: a try sent again once the
// next shift opened is still the same return.
nlohmann::json return_content(const PurchaseReturnInput& in) {
  // Only this copy loses its business date; the input keeps it for the locks and the cash
  // movement.
  InvoiceTerms terms = in.terms;
  if (in.day_from_register) terms.business_date.clear();
  // An absent optional and an empty text give the same content, so a resend may switch between
  // them. The refund is already rounded when this runs, so 12.344 and 12.34 also count as the same
  // return.
  return {{"supplier", in.supplier_id.value_or("")}, {"supplierName", in.supplier_name.value_or("")},
          {"lines", json::to_json_text(in.lines)},   {"note", in.note.value_or("")},
          {"date", in.document_date.value_or("")},   {"invoice", in.source_purchase_id.value_or("")},
          {"user", in.actor_id},                     {"refund", in.refund_amount},
          {"terms", json::to_json_text(terms)}};
}

void check_bounds(const PurchaseReturnInput& in) {
  for (const auto& l : in.lines) {
    require_id(l.product_id);
    // Counts that are each within bounds can multiply past them, so the computed quantity is
    // checked as well as its parts.
    require_quantity(purchase_line_quantity(l));
    require_quantity(l.cases);
    require_quantity(l.units_per_case);
    require_quantity(l.loose_units);
    require_amount(l.unit_cost);
  }
  // A NaN or infinite refund is let through here so that purchase_refund_record refuses it with
  // the refund's own message.
  if (std::isfinite(in.refund_amount)) require_amount(in.refund_amount);
  if (in.supplier_id) require_id(*in.supplier_id);
  if (in.supplier_name) require_name(*in.supplier_name);
  if (in.source_purchase_id) require_id(*in.source_purchase_id);
  if (in.note) require_name(*in.note);
  if (in.document_date) require_name(*in.document_date);
  // The request id is checked with the write's other retries, in its own words.
  require_invoice_terms_in_bounds(in.terms);
}

// The business day the return belongs to: the latest open business day,
// else the latest open shift's day, else the document date (none if empty).
std::optional<std::string> posting_day_of(db::Connection& c, const std::string& document_date) {
  // A SELECT without FROM yields one row even when both subqueries find nothing, so having no open
  // day or shift reads as null rather than as a missing row.
  auto day = c.one(
      "SELECT COALESCE((SELECT business_date FROM business_days WHERE state = 'open' ORDER BY business_date DESC "
      "LIMIT 1), (SELECT business_date FROM shifts WHERE status = 'open' ORDER BY opened_at DESC LIMIT 1))",
      {}, [](const db::Row& r) { return r.opt_text(0); });
  if (day) return day;
  if (document_date.empty()) return std::nullopt;
  return document_date;
}

bool refunds_cash(const PurchaseReturnInput& in) { return moves_drawer_cash(in.terms, in.refund_amount); }

// PostgreSQL: every lock before the first write, in the shared order.
void lock_for_return(db::Connection& c, const PurchaseReturnInput& in, const std::optional<std::string>& posting_day) {
  if (!c.is_postgres()) return;
  // The set merges a cash day equal to the posting day and sorts the rest, so two returns that
  // need the same two days lock them in the same order and cannot deadlock over them.
  std::set<std::string> days;
  if (posting_day) days.insert(*posting_day);
  const bool cash = refunds_cash(in);
  if (cash && !in.terms.business_date.empty()) days.insert(in.terms.business_date);
  for (const auto& d : days) cash::lock_closure_day_shared(c, d);
  if (cash && !in.terms.register_id.empty()) cash::lock_register_key(c, in.terms.register_id);
  if (cash) lock_purchase_cash_rows(c, in.terms);
  // Without a source invoice purchase_return_check refuses the return, so the remaining locks
  // would serve nothing.
  if (!in.source_purchase_id) return;
  // The query is run for its lock and the result is ignored; an unknown invoice is reported later
  // by read_source.
  c.exists("SELECT 1 FROM purchase_receipts WHERE id = $1 FOR UPDATE", {*in.source_purchase_id});
  if (in.supplier_id) c.exists("SELECT 1 FROM contacts WHERE id = $1 FOR UPDATE", {*in.supplier_id});
  std::vector<std::string> products;
  for (const auto& l : in.lines) products.push_back(l.product_id);
  stock::lock_products_for_stock(c, std::move(products));
  // Locked in id order, although purchase_return_batches_consume reads them by age: by then this
  // transaction already holds the rows, so its order no longer matters for deadlocks.
  c.exists("SELECT b.id FROM inventory_batches b JOIN purchase_batch_links l ON l.batch_id = b.id "
           "WHERE l.purchase_id = $1 ORDER BY b.id FOR UPDATE OF b",
           {*in.source_purchase_id});
}

}  // namespace

// Must run before the return's own lines are inserted, since the query of returned quantities
// would otherwise count them a second time.
std::vector<PurchaseLinePayload> purchase_return_check(db::Connection& c,
                                                       const std::optional<std::string>& source_purchase_id,
                                                       const std::optional<std::string>& supplier_id,
                                                       std::vector<PurchaseLinePayload> lines) {
  if (!source_purchase_id) fail("Choisissez la facture d'origine du retour");
  const SourceInvoice invoice = read_source(c, *source_purchase_id);
  // Two absent suppliers compare equal, so an invoice without a supplier accepts a return without
  // one.
  if (invoice.supplier_id != supplier_id) fail("Le fournisseur ne correspond pas à la facture d'origine");
  const InvoiceTerms terms = read_invoice_terms_text(invoice.terms_payload);
  // Adds tax and spreads the discount over the lines in proportion. With a subtotal of 200, a
  // discount of 20 and 10 % tax the factor is 1.10 × 0.90 = 0.99. A subtotal of 0 gives 0 instead
  // of a division by zero, and the goods are then worth nothing.
  const double factor =
      invoice.subtotal > 0 ? (1 + terms.tax_rate / 100) * (1 - invoice.discount / invoice.subtotal) : 0;
  const std::string on_invoice = c.render(
      "SELECT COALESCE(SUM(quantity), 0), COALESCE(SUM(total), 0) FROM purchase_items "
      "WHERE purchase_id = {p1} AND product_id = {p2}");
  const std::string returned = c.render(
      "SELECT COALESCE(SUM(i.quantity), 0) FROM purchase_return_items i JOIN purchase_returns r "
      "ON r.id = i.return_id WHERE r.source_purchase_id = {p1} AND i.product_id = {p2}");
  std::map<std::string, double> running;
  for (PurchaseLinePayload& l : lines) {
    const auto [bought, bought_total] = c.one(on_invoice, {*source_purchase_id, l.product_id}, [](const db::Row& r) {
      return std::pair{r.real(0), r.real(1)};
    });
    const double back = c.one(returned, {*source_purchase_id, l.product_id}, [](const db::Row& r) { return r.real(0); });
    // Lines of the same product are judged together. With 10 bought and 4 already returned, lines
    // of 3 and 4 give running sums of 3 and 7, and the second is refused against the 6 left.
    const double sum = running[l.product_id] += purchase_line_quantity(l);
    // A product that is not on the invoice sums to 0 and is refused here, which also keeps the
    // division below from dividing by zero.
    if (!(bought > 0) || sum > bought - back + kQuantityTolerance)
      fail("Quantité supérieure au reliquat retournable de la facture");
    // Averages over the invoice's lines of the product: 5 units at 2.00 and 5 at 3.00 cost 2.50
    // each, or 2.475 with a factor of 0.99. The result is left unrounded; the line total is
    // rounded later.
    l.unit_cost = bought_total / bought * factor;
  }
  return lines;
}

void purchase_return_batches_consume(db::Connection& c, const std::string& return_id,
                                     const std::string& source_purchase_id, const std::string& product_id,
                                     double quantity) {
  std::string sql = c.render(
      "SELECT b.id, b.remaining_quantity FROM inventory_batches b JOIN purchase_batch_links l ON l.batch_id = b.id "
      "WHERE l.purchase_id = {p1} AND b.product_id = {p2} AND b.remaining_quantity > 0 ORDER BY b.created_at, b.id");
  if (c.is_postgres()) sql += " FOR UPDATE OF b";
  struct Batch {
    std::int64_t id;
    double remaining;
  };
  const auto batches = c.list(sql, {source_purchase_id, product_id},
                              [](const db::Row& r) { return Batch{r.i64(0), r.real(1)}; });
  double held = 0;
  for (const auto& b : batches) held += b.remaining;
  // Compared with the whole sum before the first update, so a shortage is found before any batch
  // is changed.
  if (quantity > held + kQuantityTolerance) fail("Le stock restant de cette réception est insuffisant");
  const std::string lower = c.render("UPDATE inventory_batches SET remaining_quantity = {p1} WHERE id = {p2}");
  // Two lines of one return can draw on the same batch. Their quantities add up on one link: 3 and
  // then 4 from a batch of 10 are stored as 7.
  const std::string link = c.render(
      "INSERT INTO purchase_return_batch_links (return_id, batch_id, quantity) VALUES ({p1}, {p2}, {p3}) "
      "ON CONFLICT(return_id, batch_id) DO UPDATE SET quantity = purchase_return_batch_links.quantity + "
      "excluded.quantity");
  double left = quantity;
  for (const auto& b : batches) {
    // Batches of 4 and 6 asked for 7 give 4 and 3, leaving 0 and 3. The query returns only batches
    // above 0, so a take of 0 means nothing is left to draw and the loop ends.
    const double take = std::min(b.remaining, left);
    if (!(take > 0)) break;
    // Within the tolerance the last batch gives what it has, never below 0.
    c.execute(lower, {std::max(b.remaining - take, 0.0), b.id});
    c.execute(link, {return_id, std::to_string(b.id), take});
    left -= take;
  }
  c.execute(c.render("UPDATE products SET stock = stock - {p1} WHERE id = {p2}"), {quantity, product_id});
}

void purchase_refund_record(db::Connection& c, const std::string& return_id, double return_total,
                            double refund_amount, const InvoiceTerms& terms,
                            const std::optional<std::string>& supplier_id, const std::string& user_id,
                            const std::string& user_name) {
  // The finite test is needed for NaN, which compares false both ways and would pass the other two
  // conditions.
  if (!std::isfinite(refund_amount) || refund_amount < 0 || refund_amount - return_total > kMoneyTolerance)
    fail("Remboursement supérieur au montant du retour");
  // Leaves before the supplier and method checks, so a return without a refund needs neither.
  if (refund_amount == 0) return;
  if (!supplier_id) fail("Un remboursement nécessite un fournisseur");
  const std::string& method = terms.payment_method;
  if (method == "cash") purchase_cash_movement(c, return_id, refund_amount, CashDirection::In, terms, user_id, user_name);
  else if (method != "cheque" && method != "transfer") fail("Choisissez le mode de remboursement");
  c.execute(c.render("INSERT INTO purchase_refund_details (return_id, amount, method) VALUES ({p1}, {p2}, {p3})"),
            {return_id, refund_amount, method});
  // Opposite in sign to the entry purchase_return_post makes for the goods: a return of 100 with
  // 40 refunded adds 100, then -40, a net 60.
  contacts::contact_balance_add(c, *supplier_id, -refund_amount);
  // A refund takes back money paid earlier, so it lowers what was paid; the return's total lowers
  // what was purchased, in purchase_return_post.
  c.execute(c.render("UPDATE contacts SET lifetime_paid = lifetime_paid - {p1} WHERE id = {p2}"),
            {refund_amount, *supplier_id});
}

db::Written<PurchaseReturn> purchase_return_post(db::DbState& db, PurchaseReturnInput in) {
  check_purchase_lines(in.lines, "A return must contain at least one item",
                       "Return lines require a product, a positive quantity, and a valid cost");
  check_bounds(in);
  // Refunded on the cent, as every supplier payment: a part of one would
  // move the drawer while the refund read 0,00. A negative one is refused
  // below as it was.
  if (in.refund_amount > 0) in.refund_amount = sales::round_cents(in.refund_amount);
  PurchaseReturn out;
  out.id = new_id("retf");
  out.created_at = now_timestamp_text();
  if (in.document_date && !in.document_date->empty() && !is_iso_date(*in.document_date))
    fail("Date du document invalide");
  out.document_date = in.document_date && !in.document_date->empty() ? *in.document_date : out.created_at.substr(0, 10);
  out.refund_amount = in.refund_amount;
  out.refund_method = in.terms.payment_method;
  out.supplier_id = in.supplier_id;
  out.note = in.note;
  out.user_id = in.actor_id;
  out.user_name = in.actor_name;
  out.source_purchase_id = in.source_purchase_id;
  // Built after the refund is rounded, so the content compared on a resend holds the amount that
  // is actually recorded.
  const db::WriteRequest request = db::write_request(in.request_id, "supplier-return", return_content(in));
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return db::write_once<PurchaseReturn>(c, request, [&] {
      // Read before the locks because the day decides which closure key to take; the same value is
      // then stored with the return.
      const std::optional<std::string> posting_day = posting_day_of(c, out.document_date);
      lock_for_return(c, in, posting_day);
      sales::vat_date_is_filed(c, out.document_date);
      // Its posting day may be the open day, but the books date it by its
      // document date. PostgreSQL: the table's write lock first, in the
      // order a finalisation takes it and the period's row.
      if (c.is_postgres()) c.execute("LOCK TABLE purchase_returns IN ROW EXCLUSIVE MODE");
      db::require_day_not_final(c, out.document_date);
      // Runs once the invoice is locked, so the remaining quantities it finds still hold when the
      // lines are written. From here on only the repriced lines are used, not the caller's.
      const auto lines = purchase_return_check(c, in.source_purchase_id, in.supplier_id, in.lines);
      std::vector<double> totals;
      for (const auto& l : lines) {
        // Each line is rounded before summing, so the total matches the stored lines: two lines of
        // 1.234 make 1.23 + 1.23 = 2.46, not 2.47.
        totals.push_back(round_cents(purchase_line_quantity(l) * l.unit_cost));
        out.total += totals.back();
      }
      out.supplier_name = in.supplier_name;
      if (in.supplier_id) {
        auto name = c.optional(c.render("SELECT name FROM contacts WHERE id = {p1}"), {*in.supplier_id},
                               [](const db::Row& r) { return r.text(0); });
        if (name) out.supplier_name = *name;
      }
      c.execute(c.render("INSERT INTO purchase_returns (id, created_at, document_date, supplier_id, supplier_name, "
                         "total, note, user_id, user_name, source_purchase_id, posting_day) VALUES ({p1}, {p2}, {p3}, "
                         "{p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11})"),
                {out.id, out.created_at, out.document_date, out.supplier_id, out.supplier_name, out.total, out.note,
                 out.user_id, out.user_name, out.source_purchase_id, posting_day});
      const std::string item = c.render(
          "INSERT INTO purchase_return_items (return_id, product_id, name, quantity, unit_cost, total) "
          "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6})");
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const PurchaseLinePayload& l = lines[i];
        const double q = purchase_line_quantity(l);
        struct Product {
          std::string name;
          double stock;
        };
        // Read again for each line because an earlier line of the same product has already lowered
        // the stock: with 5 in stock, lines of 3 and 3 leave 2 for the second, which is refused.
        const auto product = c.optional(c.render("SELECT name, stock FROM products WHERE id = {p1}"), {l.product_id},
                                        [](const db::Row& r) { return Product{r.text(0), r.real(1)}; });
        if (!product) fail("Product " + l.product_id + " does not exist");
        if (q - product->stock > kQuantityTolerance)
          fail(product->name + ": seulement " + shortest(product->stock) + " en stock, retour de " + shortest(q) +
               " impossible");
        // The source invoice has a value here, since purchase_return_check refuses a return
        // without one.
        purchase_return_batches_consume(c, out.id, *in.source_purchase_id, l.product_id, q);
        c.execute(item, {out.id, l.product_id, product->name, q, l.unit_cost, totals[i]});
        // A units-per-case of 0 is answered as 1, the default of PurchaseItem. Expiry date and
        // sale price are not kept for a returned line.
        out.items.push_back(PurchaseItem{l.product_id, product->name, q, l.unit_cost, totals[i], l.cases,
                                         l.units_per_case > 0 ? l.units_per_case : 1, l.loose_units, std::nullopt,
                                         std::nullopt});
      }
      if (in.supplier_id) {
        // The total is a sum of whole cents, so below half a cent it is in effect 0, as for goods
        // invoiced at nothing, and the balance is left alone.
        if (std::fabs(out.total) >= kMoneyTolerance) contacts::contact_balance_add(c, *in.supplier_id, out.total);
        c.execute(c.render("UPDATE contacts SET lifetime_purchased = lifetime_purchased - {p1} WHERE id = {p2}"),
                  {out.total, *in.supplier_id});
      }
      // Comes last because the refund is limited by the finished total. A refusal here also undoes
      // the stock and balance changes above, as they share the transaction.
      purchase_refund_record(c, out.id, out.total, in.refund_amount, in.terms, in.supplier_id, in.actor_id,
                             in.actor_name);
      return out;
    });
  });
}

}  // namespace kr::purchases
