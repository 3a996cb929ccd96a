/*
 * Records a supplier invoice in two stages: checks and arithmetic that touch no table, then one
 * immediate transaction that does the writing. purchase_post looks for an earlier purchase under
 * the same request id, then prepare normalises the input and computes the amounts, kept in a
 * Prepared whose vectors are indexed like the input lines. Inside the transaction lock_and_recheck
 * takes the locks and repeats the lookup, since another posting may have committed in between.
 * write_purchase then runs the date guards, inserts the receipt, and calls post_line for each line
 * before touching the order, the supplier's totals and the terms.
 */
#include "db/purchases/purchase_post.h"

#include <chrono>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/catalog/price_journal.h"
#include "db/contacts/customer_credit.h"
#include "db/error.h"
#include "db/open/final_period_guards.h"
#include "db/open/time_text.h"
#include "db/purchases/landed_cost.h"
#include "db/purchases/purchase_amounts.h"
#include "db/purchases/purchase_balances.h"
#include "db/purchases/purchase_cash.h"
#include "db/purchases/purchase_order_receive.h"
#include "db/purchases/purchase_requests.h"
#include "db/sales/money.h"
#include "db/sales/sale_store.h"
#include "db/stock/stock_in.h"
#include "db/stock/stock_locks.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/receipt_status.h"
#include "db/util/utf8.h"

namespace kr::purchases {

namespace {

// Amounts the user typed that must agree with computed ones pass within a
// cent; the margin keeps a difference of exactly one cent from failing on
// binary rounding.
constexpr double kCent = 0.01 + 1e-9;

std::string trimmed(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

// Floors to whole seconds, so 1.9 s gives "1"; a time before 1970 gives "0" instead of a negative
// text. Batches are stamped with this form, while the receipt carries RFC 3339 for the same
// instant.
std::string unix_seconds_text(SystemTime t) {
  const auto s = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? "0" : std::to_string(s);
}

void check_bounds(const PurchasePostInput& in) {
  for (const auto& l : in.lines) {
    require_id(l.product_id);
    require_quantity(purchase_line_quantity(l));
    require_quantity(l.cases);
    require_quantity(l.units_per_case);
    require_quantity(l.loose_units);
    require_amount(l.unit_cost);
    // A sale price that is not a finite number passes here, and post_line then skips its update of
    // the product's price.
    if (l.sale_price && std::isfinite(*l.sale_price)) require_amount(*l.sale_price);
    if (l.expiry_date) require_name(*l.expiry_date);
  }
  require_amount(in.discount);
  require_amount(in.amount_paid);
  // A non-finite total is let through so that prepare refuses it with the mismatch text and not
  // with a bounds error.
  if (std::isfinite(in.total)) require_amount(in.total);
  if (in.supplier_id) require_id(*in.supplier_id);
  if (in.supplier_name) require_name(*in.supplier_name);
  if (in.note) require_name(*in.note);
  require_invoice_terms_in_bounds(in.terms);
}

// The business day the receipt belongs to: the latest open business day,
// else the latest open shift's day, else the document date.
std::optional<std::string> posting_day_of(db::Connection& c, const std::optional<std::string>& document_date) {
  // The COALESCE yields one row even when nothing is open, with NULL in it, which is why this is
  // one() and not optional(). The document date may itself be absent, and the receipt then stores
  // a NULL posting day.
  auto day = c.one(
      "SELECT COALESCE((SELECT business_date FROM business_days WHERE state = 'open' ORDER BY business_date DESC "
      "LIMIT 1), (SELECT business_date FROM shifts WHERE status = 'open' ORDER BY opened_at DESC LIMIT 1))",
      {}, [](const db::Row& r) { return r.opt_text(0); });
  return day ? day : document_date;
}

// Results of prepare that the transaction reads but does not change. Element i of each vector
// belongs to line i of the input. moves_cash is true only for a positive cash payment taken from
// the drawer, and an empty order_id means that no purchase order is received.
struct Prepared {
  std::vector<double> line_totals;
  std::vector<double> landed;
  std::vector<double> paid_shares;
  double invoice_total = 0;
  bool moves_cash = false;
  std::string order_id;
};

// Changes its argument as well as returning figures: an empty document date becomes none, the
// payment is rounded and the allocation in the terms is replaced. The writing code reads those
// fields again from the input, so it must be given the same object after this call.
Prepared prepare(PurchasePostInput& in) {
  if (in.document_date && in.document_date->empty()) in.document_date.reset();
  if (in.document_date && !is_iso_date(*in.document_date)) fail("Date du document invalide");
  check_purchase_lines(in.lines, "A purchase must contain at least one item",
                       "Purchase items require a product, a positive quantity, and a valid cost");
  if (!std::isfinite(in.discount) || in.discount < 0 || !std::isfinite(in.amount_paid) || in.amount_paid < 0)
    fail("Discount and payment must be positive amounts");
  check_bounds(in);
  // Paid on the cent, as every supplier payment: a part of one would move
  // the drawer while the receipt and the movement read 0,00.
  in.amount_paid = sales::round_cents(in.amount_paid);
  Prepared p;
  // Given the payment already rounded, so the figures rest on the same amount the receipt will
  // store.
  PurchaseFigures figures = purchase_figures(in.lines, in.discount, in.amount_paid, in.terms);
  const double subtotal = figures.subtotal;
  p.line_totals = std::move(figures.line_totals);
  p.landed = std::move(figures.landed);
  p.invoice_total = figures.total;
  // The caller may show either the subtotal or the full invoice total. With a subtotal of 100.00
  // and an invoice total of 118.00, 100.00, 117.99 and 118.00 pass and 110.00 is refused. The
  // finiteness test is needed because comparisons with NaN are false, so a NaN total would
  // otherwise pass.
  if (!std::isfinite(in.total) ||
      (std::fabs(in.total - p.invoice_total) > kCent && std::fabs(in.total - subtotal) > kCent))
    fail("Purchase total does not match its line items");
  // The stored terms carry the allocation computed here, whatever was sent.
  in.terms.allocated_landed_costs = p.landed;
  // The basis for the shares is the line totals without landed charges. post_line stores share i
  // as the amount paid on the batch of line i.
  p.paid_shares = round_purchase_amount(p.line_totals, in.amount_paid);
  // Tested after the rounding, so a payment of 0.004 counts as none and asks for no method.
  if (!in.paid_outside_drawer && in.amount_paid > 0) {
    const auto& m = in.terms.payment_method;
    if (m != "cash" && m != "cheque" && m != "transfer") fail("Choisissez le mode de règlement de la réception");
    // A cheque or a transfer leaves this false, so no register key or cash rows are locked for it.
    p.moves_cash = m == "cash";
  }
  // Trimmed here so that an order id made of blanks counts as no order in the later empty() tests.
  p.order_id = trimmed(in.terms.purchase_order_id);
  return p;
}

// PostgreSQL: every key and row lock before the first write, in the shared
// order. Returns the purchase an overlapping posting of the same request
// made meanwhile, if any.
std::optional<Purchase> lock_and_recheck(db::Connection& c, const PurchasePostInput& in, const Prepared& p) {
  if (c.is_postgres()) {
    // A set both sorts and removes duplicates: two postings take shared days in the same ascending
    // order and cannot wait on each other in a circle, and a cash day equal to the posting day is
    // locked once.
    std::set<std::string> days;
    if (auto d = posting_day_of(c, in.document_date)) days.insert(*d);
    if (p.moves_cash && !in.terms.business_date.empty()) days.insert(in.terms.business_date);
    for (const auto& d : days) cash::lock_closure_day_shared(c, d);
    if (p.moves_cash && !in.terms.register_id.empty()) cash::lock_register_key(c, in.terms.register_id);
  }
  // The key must be held before the lookup. The other way round, two postings of one request could
  // both find nothing and both write.
  lock_purchase_request(c, in.terms.request_id);
  if (auto earlier = purchase_post_request_find(c, in.terms.request_id)) return earlier;
  // On SQLite the immediate transaction already holds the single write lock, so row locks would
  // add nothing.
  if (!c.is_postgres()) return std::nullopt;
  if (p.moves_cash) lock_purchase_cash_rows(c, in.terms);
  if (!p.order_id.empty()) lock_purchase_order_row(c, p.order_id);
  // Run for its FOR UPDATE lock, and the result is ignored on purpose: an unknown supplier locks
  // no row and the posting goes on under the typed name.
  if (in.supplier_id) c.exists("SELECT 1 FROM contacts WHERE id = $1 FOR UPDATE", {*in.supplier_id});
  std::vector<std::string> products;
  for (const auto& l : in.lines) products.push_back(l.product_id);
  stock::lock_products_for_stock(c, std::move(products));
  return std::nullopt;
}

// A product's cost and price at one moment. post_line takes one before the stock comes in and one
// after, and journals the difference.
struct ProductPrices {
  double cost = 0;
  double price = 0;
};

// Posts line i and returns it as stored. The old prices must be read before the batch is received
// and the new ones after the price update, or the journal would miss the change. When a product
// stands on two lines, the second starts from the prices the first one left, so the journal rows
// follow on from each other.
PurchaseItem post_line(db::Connection& c, const PurchasePostInput& in, const std::string& purchase_id,
                       const std::string& batch_time, std::size_t i, const Prepared& p, bool supplier_known) {
  const PurchaseLinePayload& l = in.lines[i];
  struct Read {
    std::string name;
    ProductPrices prices;
  };
  const auto product = c.optional(c.render("SELECT name, cost, price FROM products WHERE id = {p1}"), {l.product_id},
                                  [](const db::Row& r) { return Read{r.text(0), {r.real(1), r.real(2)}}; });
  if (!product) fail("Product " + l.product_id + " does not exist");
  const double q = purchase_line_quantity(l);
  stock::StockBatchInput batch;
  batch.quantity = q;
  // Spreads the line's landed share over its units: 10 units at 2.00 with 5.00 of landed charges
  // cost 2.50 each, and a line total of 20.00 becomes a batch total of 25.00. The division relies
  // on prepare having refused quantities that are not positive.
  batch.unit_cost = l.unit_cost + p.landed[i] / q;
  // A batch names only a supplier the contacts know (its column refers to
  // them); an invoice from a supplier typed by name keeps the id on the
  // receipt alone.
  if (supplier_known) batch.supplier_id = in.supplier_id;
  // A line with cases and loose units together still counts as "box".
  batch.buying_mode = l.cases > 0 ? "box" : "unit";
  batch.total_cost = p.line_totals[i] + p.landed[i];
  batch.amount_paid = p.paid_shares[i];
  batch.created_at = batch_time;
  batch.sale_price = l.sale_price;
  const std::int64_t batch_id = stock::receive_stock_batch(c, l.product_id, batch);
  c.execute(c.render("UPDATE inventory_batches SET expiry_date = {p1} WHERE id = {p2}"), {l.expiry_date, batch_id});
  // Zero is accepted as a price. An absent, negative or non-finite one leaves the catalogue as it
  // is.
  if (l.sale_price && std::isfinite(*l.sale_price) && *l.sale_price >= 0)
    c.execute(c.render("UPDATE products SET price = {p1} WHERE id = {p2}"), {*l.sale_price, l.product_id});
  // Read back instead of computed, because receiving the batch can move the cost as well as the
  // sale price moving above.
  const ProductPrices now = c.one(c.render("SELECT cost, price FROM products WHERE id = {p1}"), {l.product_id},
                                  [](const db::Row& r) { return ProductPrices{r.real(0), r.real(1)}; });
  if (auto change = db::price_change_kind(l.product_id, product->name, product->prices.cost, product->prices.price,
                                          now.cost, now.price, in.actor_id, in.actor_name, "purchase"))
    db::insert_price_change(c, *change);
  // The item keeps the invoice's own unit cost and line total; the landed share goes to the batch
  // alone. A line bought loose with 0 units per case is stored with 1.
  PurchaseItem item{l.product_id, product->name, q,
                    l.unit_cost,  p.line_totals[i], l.cases,
                    l.units_per_case > 0 ? l.units_per_case : 1, l.loose_units, l.expiry_date,
                    l.sale_price};
  c.execute(c.render("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total, cases, "
                     "units_per_case, loose_units, expiry_date, sale_price) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, "
                     "{p6}, {p7}, {p8}, {p9}, {p10}, {p11})"),
            {purchase_id, item.product_id, item.name, item.quantity, item.unit_cost, item.total, item.cases,
             item.units_per_case, item.loose_units, item.expiry_date, item.sale_price});
  // The link is how the read side gets from a purchase to its batches when it sums what can still
  // be returned.
  c.execute(c.render("INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES ({p1}, {p2})"),
            {batch_id, purchase_id});
  return item;
}

// The guards on the VAT period, the closed period and the catalogue prices come before the first
// insert, and the receipt row comes before the lines that name its id. The returned Purchase is
// filled from the values just written and is not read back.
Purchase write_purchase(db::Connection& c, const PurchasePostInput& in, const Prepared& p, const std::string& id,
                        const std::string& created_at, const std::string& batch_time) {
  sales::vat_date_is_filed(c, in.document_date ? *in.document_date : created_at);
  // Its posting day may be the open day, but the books date it by its
  // document date (its time without one). PostgreSQL: the table's write
  // lock before the period's row, in the order a finalisation takes them
  // (it holds the receipts in share mode, then the period), or a receipt
  // dated in a period being finalised waited on it holding the period.
  if (c.is_postgres()) c.execute("LOCK TABLE purchase_receipts IN ROW EXCLUSIVE MODE");
  db::require_day_not_final(c, in.document_date && !in.document_date->empty() ? *in.document_date : created_at);
  if (!in.may_set_prices) refuse_catalogue_price_changes(c, &in.lines, in.terms, nullptr);
  std::optional<std::string> supplier_name = in.supplier_name;
  bool supplier_known = false;
  if (in.supplier_id) {
    auto supplier = invoice_supplier(c, *in.supplier_id);
    supplier_known = supplier.has_value();
    // The name in the contacts wins over the typed one. An unknown supplier, or a contact without
    // a name, keeps what was typed.
    if (supplier && supplier->name) supplier_name = *supplier->name;
  }
  // Read again and not carried over from lock_and_recheck, because the open day can change while
  // the posting waits for its other locks.
  const std::optional<std::string> posting_day = posting_day_of(c, in.document_date);
  if (c.is_postgres() && posting_day) cash::lock_closure_day_shared(c, *posting_day);  // held already unless moved
  c.execute(c.render("INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, note, "
                     "document_date, amount_paid, discount, user_id, user_name, posting_day) VALUES ({p1}, {p2}, "
                     "{p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12})"),
            {id, created_at, in.supplier_id, supplier_name, p.invoice_total, in.note, in.document_date,
             in.amount_paid, in.discount, in.actor_id, in.actor_name, posting_day});
  Purchase out;
  out.id = id;
  out.created_at = created_at;
  out.supplier_id = in.supplier_id;
  out.supplier_name = supplier_name;
  out.total = p.invoice_total;
  out.note = in.note;
  // The row keeps NULL when no date was given, while the returned purchase falls back to
  // created_at, as the read side does.
  out.document_date = in.document_date ? *in.document_date : created_at;
  out.amount_paid = in.amount_paid;
  out.discount = in.discount;
  out.user_id = in.actor_id;
  out.user_name = in.actor_name;
  out.status = std::string(receipt_status_label(p.invoice_total, in.amount_paid));
  out.terms = in.terms;
  for (std::size_t i = 0; i < in.lines.size(); ++i) out.items.push_back(post_line(c, in, id, batch_time, i, p, supplier_known));
  if (!p.order_id.empty()) purchase_order_receive(c, p.order_id, id, in.supplier_id, in.lines, created_at);
  if (in.supplier_id) {
    // The balance moves by paid minus invoiced: 118.00 with 50.00 paid at reception adds -68.00, a
    // debt to the supplier. Differences under half a cent are binary noise and leave it alone.
    if (std::fabs(p.invoice_total - in.amount_paid) >= 0.005)
      contacts::contact_balance_add(c, *in.supplier_id, in.amount_paid - p.invoice_total);
    // For a supplier the contacts do not know, this matches no row and changes nothing.
    c.execute(c.render("UPDATE contacts SET lifetime_purchased = lifetime_purchased + {p1}, "
                       "lifetime_paid = lifetime_paid + {p2} WHERE id = {p3}"),
              {p.invoice_total, in.amount_paid, *in.supplier_id});
  }
  purchase_terms_save(c, id, in.terms);
  // Also called for a zero amount, a cheque or a transfer; a payment from outside the drawer is
  // what leaves it out.
  if (!in.paid_outside_drawer)
    purchase_reception_payment(c, id, in.amount_paid, in.terms, in.actor_id, in.actor_name);
  // Recorded in the same transaction as the purchase, so a posting that fails leaves its request
  // id free for a retry.
  purchase_post_request_record(c, id, in.terms.request_id);
  return out;
}

}  // namespace

std::string purchase_timestamp_text() { return db::rfc3339_auto(kr::now()); }

PurchasePostResult purchase_post(db::DbState& db, PurchasePostInput in) {
  // A replay answers before anything is checked: the first posting's purchase.
  if (auto earlier = purchase_post_request_find(db, in.terms.request_id)) return {std::move(*earlier), true};
  const Prepared p = prepare(in);
  // One clock reading serves both texts, so the receipt and its batches carry the same instant.
  const SystemTime t = kr::now();
  const std::string id = new_id("purch");
  const std::string created_at = db::rfc3339_auto(t);
  const std::string batch_time = unix_seconds_text(t);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> PurchasePostResult {
    // A replay found here leaves the transaction before its first write.
    if (auto earlier = lock_and_recheck(c, in, p)) return {std::move(*earlier), true};
    return {write_purchase(c, in, p, id, created_at, batch_time), false};
  });
}

}  // namespace kr::purchases
