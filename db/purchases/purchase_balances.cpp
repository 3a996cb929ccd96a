/*
 * Keeps and reads what surrounds a purchase receipt: its stored terms, the amounts that settle it,
 * and its lines. Loading runs receipt, then lines, then purchase_balances_fill, which merges the
 * result of purchase_balance_parts into the purchase and derives its status from the open balance.
 * The correction guard reads the same tables again and compares them with a purchase loaded
 * earlier, so the load and the guard must keep agreeing on columns and line order. Writes happen
 * only when terms are saved; they and the checks made before a write rely on the caller's
 * transaction.
 */
#include "db/purchases/purchase_balances.h"

#include <cmath>

#include "db/error.h"
#include "db/util/receipt_status.h"

namespace kr::purchases {

// The payload goes in first and the prices follow one by one. An invalid price therefore ends the
// call after earlier writes, and only a rollback of the caller's transaction removes them.
void purchase_terms_save(db::Connection& c, const std::string& purchase_id, const InvoiceTerms& terms) {
  c.execute(c.render("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ({p1}, {p2}) "
                     "ON CONFLICT(purchase_id) DO UPDATE SET payload = excluded.payload"),
            {purchase_id, write_invoice_terms(terms)});
  // The EXISTS test makes the update match no row for a product that is not on this purchase, so
  // the lines must already be stored when this runs.
  const std::string update = c.render(
      "UPDATE products SET wholesale_price = {p1} WHERE id = {p2} AND EXISTS "
      "(SELECT 1 FROM purchase_items WHERE purchase_id = {p3} AND product_id = {p2})");
  for (const auto& [product_id, price] : terms.wholesale_prices) {
    if (!std::isfinite(price) || price < 0) fail("Prix de gros invalide");
    c.execute(update, {price, product_id, purchase_id});
  }
}

// Only reads and compares. A product id the catalogue does not hold passes here, because there is
// no current price to differ from.
void refuse_catalogue_price_changes(db::Connection& c, const std::vector<PurchaseLinePayload>* lines,
                                    const InvoiceTerms& terms, const InvoiceTerms* stored) {
  struct Prices {
    double price = 0;
    double wholesale = 0;
  };
  const std::string read = c.render("SELECT price, wholesale_price FROM products WHERE id = {p1}");
  const auto held = [&](const std::string& product_id) {
    return c.optional(read, {product_id}, [](const db::Row& r) { return Prices{r.real(0), r.real(1)}; });
  };
  // Absorbs floating-point noise only: 12.5 against 12.51 is a change.
  const auto same = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
  if (lines) {
    for (const auto& l : *lines) {
      // Only a price the posting would write counts (a negative one is not).
      if (!l.sale_price || !std::isfinite(*l.sale_price) || *l.sale_price < 0) continue;
      const auto now = held(l.product_id);
      if (now && !same(now->price, *l.sale_price)) fail(std::string(kCataloguePriceRefused));
    }
  }
  for (const auto& [product_id, price] : terms.wholesale_prices) {
    // A price the invoice already stored is accepted even if the product has moved on since. With
    // 8 stored and 9 in the catalogue, terms at 8 pass while terms at 7 are refused.
    if (stored) {
      const auto kept = stored->wholesale_prices.find(product_id);
      if (kept != stored->wholesale_prices.end() && same(kept->second, price)) continue;
    }
    const auto now = held(product_id);
    if (now && !same(now->wholesale, price)) fail(std::string(kCataloguePriceRefused));
  }
}

// The outer SELECT has no FROM, so it yields one row even for an unknown id, with "{}" and zeros.
// Separate subqueries keep the sums independent; joining payments to returns would multiply the
// amounts. Refunds are reached through the returns of this purchase.
PurchaseBalanceParts purchase_balance_parts(db::Connection& c, const std::string& purchase_id) {
  return c.one(
      c.render("SELECT COALESCE((SELECT payload FROM purchase_invoice_terms WHERE purchase_id = {p1}), '{}'), "
               "COALESCE((SELECT SUM(amount) FROM purchase_payment_allocations WHERE purchase_id = {p1}), 0), "
               "COALESCE((SELECT SUM(total) FROM purchase_returns WHERE source_purchase_id = {p1}), 0), "
               "COALESCE((SELECT SUM(f.amount) FROM purchase_refund_details f JOIN purchase_returns r "
               "ON r.id = f.return_id WHERE r.source_purchase_id = {p1}), 0), "
               "COALESCE((SELECT amount FROM purchase_credit_allocations WHERE purchase_id = {p1}), 0)"),
      {purchase_id}, [](const db::Row& r) {
        // Positional: the order of the subqueries above must match the order of the struct's
        // fields.
        return PurchaseBalanceParts{r.text(0), r.real(1), r.real(2), r.real(3), r.real(4)};
      });
}

// A refund is added back because the return has already been deducted in full. Total 100, paid 20,
// allocated 30, returned 10, refunded 4 and credit 5 leave 39. A result below zero means more was
// settled than the invoice is worth.
double purchase_open_balance(const Purchase& p) {
  return p.total - p.amount_paid - p.allocated_paid - p.returned_total + p.refunded_total - p.allocated_credit;
}

void purchase_balances_fill(db::Connection& c, std::vector<Purchase>& purchases) {
  const std::string returnable = c.render(
      "SELECT b.product_id, SUM(b.remaining_quantity) FROM inventory_batches b JOIN purchase_batch_links l "
      "ON l.batch_id = b.id WHERE l.purchase_id = {p1} GROUP BY b.product_id");
  for (Purchase& p : purchases) {
    const PurchaseBalanceParts parts = purchase_balance_parts(c, p.id);
    AmountByProduct left;
    // GROUP BY gives one row per product, so the assignment overwrites nothing. A product whose
    // linked batches are used up stays in the map at 0; one with no linked batch is absent.
    c.each(returnable, {p.id}, [&](const db::Row& r) { left[r.text(0)] = r.real(1); });
    p.terms = read_invoice_terms_text(parts.terms_payload);
    p.allocated_paid = parts.allocated_paid;
    p.returned_total = parts.returned_total;
    p.refunded_total = parts.refunded_total;
    p.allocated_credit = parts.allocated_credit;
    p.returnable_quantities = std::move(left);
    // Must follow the assignments above, since the balance is computed from them. An open 0.004
    // counts as settled, 0.005 does not.
    p.status = purchase_open_balance(p) >= 0.005 ? "partial" : "received";
  }
}

void purchase_balances_fill(db::DbState& db, std::vector<Purchase>& purchases) {
  db.run([&](db::Connection& c) { purchase_balances_fill(c, purchases); });
}

namespace {

// Shared by purchase_load and the correction guard, whose SELECT lists must both keep this column
// order.
PurchaseItem item_row(const db::Row& r) {
  return PurchaseItem{r.text(0), r.text(1), r.real(2),     r.real(3),      r.real(4),
                      r.real(5), r.real(6), r.real(7), r.opt_text(8), r.opt_real(9)};
}

}  // namespace

// A missing document date is loaded as the creation time, so the returned purchase does not tell
// the two cases apart; the correction guard allows for this.
std::optional<Purchase> purchase_load(db::Connection& c, const std::string& purchase_id) {
  auto found = c.optional(
      c.render("SELECT id, created_at, supplier_id, supplier_name, total, note, COALESCE(document_date, created_at), "
               "amount_paid, discount, COALESCE(user_id, ''), COALESCE(user_name, '') FROM purchase_receipts "
               "WHERE id = {p1}"),
      {purchase_id}, [](const db::Row& r) {
        Purchase p;
        p.id = r.text(0);
        p.created_at = r.text(1);
        p.supplier_id = r.opt_text(2);
        p.supplier_name = r.opt_text(3);
        p.total = r.real(4);
        p.note = r.opt_text(5);
        p.document_date = r.text(6);
        p.amount_paid = r.real(7);
        p.discount = r.real(8);
        p.user_id = r.text(9);
        p.user_name = r.text(10);
        // Provisional, from the reception payment alone; purchase_balances_fill replaces it once
        // allocations, returns and credit are known.
        p.status = std::string(receipt_status_label(p.total, p.amount_paid));
        return p;
      });
  if (!found) return std::nullopt;
  found->items = c.list(c.render("SELECT product_id, name, quantity, unit_cost, total, cases, units_per_case, "
                                 "loose_units, expiry_date, sale_price FROM purchase_items WHERE purchase_id = {p1} "
                                 "ORDER BY id"),
                        {purchase_id}, item_row);
  // The fill works on a vector, so the single purchase is moved in and back out.
  std::vector<Purchase> one{std::move(*found)};
  purchase_balances_fill(c, one);
  return std::move(one.front());
}

namespace {

// Two nulls are equal, but null and an empty text are not.
bool same_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Null matches null only, so a missing sale price differs from a price of 0.
bool same_optional_number(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

// Checks run from the receipt row to terms, settlements and lines, and the first difference ends
// the call. Amounts are compared exactly, so even a tiny difference counts as a change.
void purchase_correction_guard(db::Connection& c, const Purchase& loaded) {
  struct Header {
    double total, amount_paid;
    std::optional<std::string> supplier_id;
    double discount;
    std::optional<std::string> note, document_date, supplier_name;
  };
  std::string sql = c.render(
      "SELECT total, amount_paid, supplier_id, discount, note, document_date, supplier_name FROM purchase_receipts "
      "WHERE id = {p1}");
  // Locking comes with the first read, so everything compared afterwards is read while this
  // transaction holds the receipt.
  if (c.is_postgres()) sql += " FOR UPDATE";
  auto stored = c.optional(sql, {loaded.id}, [](const db::Row& r) {
    return Header{r.real(0), r.real(1), r.opt_text(2), r.real(3), r.opt_text(4), r.opt_text(5), r.opt_text(6)};
  });
  if (!stored) fail("Facture introuvable");
  // A null date cannot be compared directly: the loaded purchase carries the creation time in its
  // place, and comparing would report a change where there is none.
  const bool date_differs =
      stored->document_date && !stored->document_date->empty() && *stored->document_date != loaded.document_date;
  if (!(stored->total == loaded.total) || !(stored->amount_paid == loaded.amount_paid) ||
      !(stored->discount == loaded.discount) || !same_optional_text(stored->supplier_id, loaded.supplier_id) ||
      !same_optional_text(stored->note, loaded.note) ||
      !same_optional_text(stored->supplier_name, loaded.supplier_name) || date_differs)
    fail("La facture a changé. Rechargez-la avant de corriger.");
  // A correction writes the whole purchase back: the terms or the typed
  // supplier name another till corrected since they were loaded would be
  // undone without a word, and this version would keep the purchase from
  // before.
  const auto terms = c.optional(c.render("SELECT payload FROM purchase_invoice_terms WHERE purchase_id = {p1}"),
                                {loaded.id}, [](const db::Row& r) { return r.text(0); });
  // No stored row is read as "{}", the same default the loader uses. Parsed terms are compared, so
  // spacing in the payload does not matter.
  if (read_invoice_terms_text(terms ? *terms : std::string("{}")) != loaded.terms)
    fail("La facture a changé. Rechargez-la avant de corriger.");
  const PurchaseBalanceParts parts = purchase_balance_parts(c, loaded.id);
  // Refunds need no test of their own here, as the query counts them only through a return of this
  // purchase.
  if (parts.allocated_paid > 0 || parts.returned_total > 0 || parts.allocated_credit > 0)
    fail("Cette facture a reçu un règlement ou un retour. Rechargez-la.");
  const auto lines = c.list(
      c.render("SELECT product_id, name, quantity, unit_cost, total, cases, units_per_case, loose_units, expiry_date, "
               "sale_price FROM purchase_items WHERE purchase_id = {p1} ORDER BY id"),
      {loaded.id}, item_row);
  // Lines are compared by position, so the loaded items must be in id order too; the same lines in
  // another order count as changed. The size test comes first and keeps the index within both
  // lists. Name and line total are read but not compared.
  bool same = lines.size() == loaded.items.size();
  for (std::size_t i = 0; same && i < lines.size(); ++i) {
    const auto& a = lines[i];
    const auto& b = loaded.items[i];
    same = a.product_id == b.product_id && a.quantity == b.quantity && a.unit_cost == b.unit_cost &&
           a.cases == b.cases && a.units_per_case == b.units_per_case && a.loose_units == b.loose_units &&
           same_optional_text(a.expiry_date, b.expiry_date) && same_optional_number(a.sale_price, b.sale_price);
  }
  if (!same) fail("Les lignes de la facture ont changé. Rechargez-la.");
}

std::optional<InvoiceSupplier> invoice_supplier(db::Connection& c, const std::string& supplier_id) {
  struct Row {
    std::optional<std::string> name;
    std::string type;
  };
  auto found = c.optional(c.render("SELECT name, type FROM contacts WHERE id = {p1}"), {supplier_id},
                          [](const db::Row& r) { return Row{r.opt_text(0), r.text(1)}; });
  // Two kinds of absence stay distinct: no result means no such contact, while a result with an
  // empty name means the contact exists without one.
  if (!found) return std::nullopt;
  if (found->type != "supplier") fail("Ce contact n'est pas un fournisseur");
  return InvoiceSupplier{std::move(found->name)};
}

}  // namespace kr::purchases
