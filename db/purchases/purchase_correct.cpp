#include "db/purchases/purchase_correct.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/catalog/price_journal.h"
#include "db/catalog/product_write.h"
#include "db/contacts/customer_credit.h"
#include "db/error.h"
#include "db/open/final_period_guards.h"
#include "db/open/posting_guards.h"
#include "db/purchases/landed_cost.h"
#include "db/purchases/purchase_amounts.h"
#include "db/purchases/purchase_balances.h"
#include "db/purchases/purchase_order_receive.h"
#include "db/purchases/purchase_reads.h"
#include "db/sales/sale_store.h"
#include "db/stock/stock_locks.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/day_of.h"
#include "db/util/ids.h"
#include "db/util/receipt_status.h"

namespace kr::purchases {

namespace {

constexpr double kQuantityTolerance = 0.0001;

void check_bounds(const PurchaseCorrectInput& in) {
  require_id(in.purchase_id);
  for (const auto& l : in.lines) {
    require_id(l.product_id);
    require_quantity(purchase_line_quantity(l));
    require_quantity(l.cases);
    require_quantity(l.units_per_case);
    require_quantity(l.loose_units);
    require_amount(l.unit_cost);
    if (l.sale_price && std::isfinite(*l.sale_price)) require_amount(*l.sale_price);
    if (l.expiry_date) require_name(*l.expiry_date);
  }
  require_amount(in.discount);
  require_amount(in.amount_paid);
  if (in.supplier_id) require_id(*in.supplier_id);
  if (in.supplier_name) require_name(*in.supplier_name);
  if (in.note) require_name(*in.note);
  if (in.document_date) require_name(*in.document_date);
  require_invoice_terms_in_bounds(in.terms);
}

std::string unix_seconds_text() {
  const auto s = std::chrono::floor<std::chrono::seconds>(kr::now().time_since_epoch()).count();
  return s < 0 ? "0" : std::to_string(s);
}

// What is known before the lock is taken.
struct Plan {
  Purchase loaded;
  std::vector<double> line_totals;
  std::vector<double> landed;
  double total = 0;
  std::vector<std::string> products;  // loaded items' products, then the new lines' others
  std::string version_payload;
  std::string changed_at;
  std::string batch_time;
};

double quantity_of(const std::vector<PurchaseItem>& items, const std::string& product) {
  double q = 0;
  for (const auto& i : items)
    if (i.product_id == product) q += i.quantity;
  return q;
}

Plan plan(db::DbState& db, PurchaseCorrectInput& in) {
  if (in.document_date && in.document_date->empty()) in.document_date.reset();
  if (in.document_date && !is_iso_date(*in.document_date)) fail("Date du document invalide");
  check_purchase_lines(in.lines, "A purchase must contain at least one item",
                       "Purchase items require a product, a positive quantity, and a valid cost");
  if (!std::isfinite(in.discount) || in.discount < 0 || !std::isfinite(in.amount_paid) || in.amount_paid < 0)
    fail("Discount and payment must be positive amounts");
  check_bounds(in);
  Plan p;
  PurchaseFigures figures = purchase_figures(in.lines, in.discount, in.amount_paid, in.terms);
  p.line_totals = std::move(figures.line_totals);
  p.landed = std::move(figures.landed);
  p.total = figures.total;
  // The stored terms carry the allocation computed here, whatever was sent.
  in.terms.allocated_landed_costs = p.landed;

  auto loaded = db.run([&](db::Connection& c) { return load_purchase_receipt(c, in.purchase_id); });
  if (!loaded) fail("Purchase not found");
  p.loaded = std::move(*loaded);
  if (purchase_order_is_linked(db, in.purchase_id))
    fail("Une réception liée à une commande ne peut pas être corrigée; enregistrez un retour fournisseur puis une "
         "nouvelle réception");
  if (p.loaded.allocated_paid > 0 || p.loaded.returned_total > 0 || p.loaded.allocated_credit > 0)
    fail("Cette facture a des règlements ou retours. Corrigez-la par un retour, sans modifier son historique.");
  if (std::fabs(in.amount_paid - p.loaded.amount_paid) > 0.005)
    fail("Le règlement de réception est immuable. Enregistrez un règlement séparé.");
  if (in.amount_paid > 0 && in.terms.payment_method != p.loaded.terms.payment_method)
    fail("Le mode du règlement de réception est immuable");

  for (const auto& i : p.loaded.items)
    if (std::find(p.products.begin(), p.products.end(), i.product_id) == p.products.end())
      p.products.push_back(i.product_id);
  for (const auto& l : in.lines)
    if (std::find(p.products.begin(), p.products.end(), l.product_id) == p.products.end())
      p.products.push_back(l.product_id);
  p.version_payload = purchase_with_returns_json(p.loaded);
  p.changed_at = now_timestamp_text();
  p.batch_time = unix_seconds_text();
  return p;
}

// A receipt posted while no day was open keeps no posting day: its document
// date (its creation time without one) is the day it belongs to, so a
// correction moving that date may not take it into a day already closed.
// PostgreSQL: the closure key of the receipt's day first (the day it moves to
// when it has no posting day), then the rows in the shared order; the
// receipt's own row is locked by the guard.
void lock_day_before_guard(db::Connection& c, const std::string& purchase_id, const std::string& day_before,
                           const std::string& moved_to) {
  const auto day = c.optional(c.render("SELECT posting_day FROM purchase_receipts WHERE id = {p1}"), {purchase_id},
                              [](const db::Row& r) { return r.opt_text(0); });
  if (!day) return;
  const bool undated = !*day || (*day)->empty();
  const bool moves = undated && day_before != moved_to;
  if (c.is_postgres() && (!undated || moves)) cash::lock_closure_day_shared(c, undated ? moved_to : **day);
  if (moves && c.exists(c.render("SELECT 1 FROM business_days WHERE business_date = {p1} AND state <> 'open'"),
                          {moved_to}))
    fail(std::string(db::kDayClosed));
}

void lock_rows_after_guard(db::Connection& c, const PurchaseCorrectInput& in, const Plan& p) {
  if (!c.is_postgres()) return;
  std::set<std::string> suppliers;
  if (p.loaded.supplier_id) suppliers.insert(*p.loaded.supplier_id);
  if (in.supplier_id) suppliers.insert(*in.supplier_id);
  for (const auto& s : suppliers) c.exists("SELECT 1 FROM contacts WHERE id = $1 FOR UPDATE", {s});
  stock::lock_products_for_stock(c, p.products);
  c.exists("SELECT b.id FROM inventory_batches b JOIN purchase_batch_links l ON l.batch_id = b.id "
           "WHERE l.purchase_id = $1 ORDER BY b.id FOR UPDATE OF b",
           {in.purchase_id});
}

PurchaseItem write_line(db::Connection& c, const std::string& purchase_id, const PurchaseLinePayload& l,
                        double total) {
  const std::string name = c.one(c.render("SELECT name FROM products WHERE id = {p1}"), {l.product_id},
                                 [](const db::Row& r) { return r.text(0); });
  PurchaseItem item{l.product_id, name,          purchase_line_quantity(l),
                    l.unit_cost,  total,         l.cases,
                    l.units_per_case > 0 ? l.units_per_case : 1,           l.loose_units,
                    l.expiry_date, l.sale_price};
  c.execute(c.render("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total, cases, "
                     "units_per_case, loose_units, expiry_date, sale_price) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, "
                     "{p6}, {p7}, {p8}, {p9}, {p10}, {p11})"),
            {purchase_id, item.product_id, item.name, item.quantity, item.unit_cost, item.total, item.cases,
             item.units_per_case, item.loose_units, item.expiry_date, item.sale_price});
  return item;
}

// Whether the receipt's batches of `product` are, one for one and in order,
// the corrected lines of that product at their quantities and costs.
bool batches_hold_lines(db::Connection& c, const PurchaseCorrectInput& in, const Plan& p, const std::string& product) {
  struct Held {
    double initial, total_cost;
  };
  const auto held = c.list(
      c.render("SELECT b.initial_quantity, b.total_cost FROM inventory_batches b "
               "JOIN purchase_batch_links l ON l.batch_id = b.id WHERE l.purchase_id = {p1} AND b.product_id = {p2} "
               "ORDER BY b.created_at, b.id"),
      {in.purchase_id, product}, [](const db::Row& r) { return Held{r.real(0), r.real(1)}; });
  std::size_t at = 0;
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    if (in.lines[i].product_id != product) continue;
    if (at == held.size()) return false;
    const Held& b = held[at++];
    if (std::fabs(b.initial - purchase_line_quantity(in.lines[i])) >= kQuantityTolerance ||
        std::fabs(b.total_cost - (p.line_totals[i] + p.landed[i])) >= 0.005)
      return false;
  }
  return at == held.size();
}

Purchase write_correction(db::Connection& c, const PurchaseCorrectInput& in, const Plan& p) {
  const Purchase& old = p.loaded;
  const std::string new_date = in.document_date ? *in.document_date : old.document_date;
  const auto book_day = [&](const std::string& date) { return day_of(date.empty() ? old.created_at : date); };
  lock_day_before_guard(c, in.purchase_id, book_day(old.document_date), book_day(new_date));
  // A receipt stored with an empty date is dated by its time, in the VAT
  // register as in the books.
  sales::vat_date_is_filed(c, book_day(old.document_date));
  sales::vat_date_is_filed(c, book_day(new_date));
  // The books date a purchase by its document date (its time without one),
  // the guards of final periods by its posting day, which a correction
  // keeps, and only when a row's day moves: a correction may neither change
  // an invoice of a final period, even keeping its date, nor move one into
  // or out of it. PostgreSQL: the table's write lock first, in the order a
  // finalisation takes it and the period's row.
  if (c.is_postgres()) c.execute("LOCK TABLE purchase_receipts IN ROW EXCLUSIVE MODE");
  db::require_day_not_final(c, book_day(old.document_date));
  if (book_day(old.document_date) != book_day(new_date)) db::require_day_not_final(c, book_day(new_date));
  purchase_correction_guard(c, old);
  lock_rows_after_guard(c, in, p);
  if (!in.may_set_prices) refuse_catalogue_price_changes(c, nullptr, in.terms, &old.terms);

  const std::int64_t version =
      c.one(c.render("SELECT COUNT(*) + 1 FROM purchase_versions WHERE purchase_id = {p1}"), {in.purchase_id},
            [](const db::Row& r) { return r.i64(0); });
  // Counted under the receipt's lock (the guard's, or the file's write lock):
  // a correction kept since the caller's editor loaded the purchase is here.
  if (in.expected_version && *in.expected_version != version - 1)
    fail("La facture a changé. Rechargez-la avant de corriger.");
  c.execute(c.render("INSERT INTO purchase_versions (id, purchase_id, version, payload, changed_by, changed_at) "
                     "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6})"),
            {new_id("pvr"), in.purchase_id, version, p.version_payload, in.actor_name, p.changed_at});

  for (const std::string& product : p.products) {
    double new_quantity = 0, new_cost = 0;
    for (std::size_t i = 0; i < in.lines.size(); ++i) {
      if (in.lines[i].product_id != product) continue;
      new_quantity += purchase_line_quantity(in.lines[i]);
      new_cost += p.line_totals[i] + p.landed[i];
    }
    const double delta = new_quantity - quantity_of(old.items, product);
    struct NameStock {
      std::string name;
      double stock;
      bool service;
    };
    const auto row = c.optional(c.render("SELECT name, stock, product_type FROM products WHERE id = {p1}"), {product},
                                [](const db::Row& r) {
                                  return NameStock{r.text(0), r.real(1), r.opt_text(2).value_or("") == "service"};
                                });
    if (!row) fail("Product " + product + " does not exist");
    // A service holds no stock: as at the posting, a correction may not
    // give it any (nothing would ever take it off again).
    if (row->service && std::fabs(delta) >= kQuantityTolerance) fail("Un service ne peut pas recevoir de stock");
    // Only a correction that takes units away can put the stock below zero:
    // one that leaves the quantity (a price, a date, a note) or adds to it
    // stays open on an article already sold below zero, or the invoice could
    // not be put right until more goods came in.
    if (delta < -kQuantityTolerance && row->stock + delta < -kQuantityTolerance)
      fail(row->name + ": la correction ferait passer le stock sous zero");
    // Lines the correction leaves as they were keep their batches: the
    // product's average put on each would re-cost what its cheaper or
    // dearer line already sold (a note or a date corrected, free units).
    if (std::fabs(delta) < kQuantityTolerance && batches_hold_lines(c, in, p, product)) continue;
    const double unit_cost = new_quantity > 0 ? new_cost / new_quantity : 0;
    // Units sold while the stock was below zero took no layer: what the
    // correction adds covers them first, as a receipt's quantity does.
    const double uncovered = delta > 0 ? std::min(delta, std::max(-row->stock, 0.0)) : 0.0;
    resize_purchase_line_batches(c, in.purchase_id, product, row->name, new_quantity, unit_cost, p.batch_time,
                                 uncovered);
    if (std::fabs(delta) >= kQuantityTolerance)
      c.execute(c.render("UPDATE products SET stock = stock + {p1} WHERE id = {p2}"), {delta, product});
  }

  c.execute(c.render("DELETE FROM purchase_items WHERE purchase_id = {p1}"), {in.purchase_id});
  std::optional<std::string> supplier_name = in.supplier_name;
  if (in.supplier_id && in.supplier_id != p.loaded.supplier_id) {
    if (auto supplier = invoice_supplier(c, *in.supplier_id)) supplier_name = supplier->name.value_or("");
  } else if (in.supplier_id) {
    auto name = c.optional(c.render("SELECT name FROM contacts WHERE id = {p1}"), {*in.supplier_id},
                           [](const db::Row& r) { return r.text(0); });
    if (name) supplier_name = std::move(*name);
  }
  Purchase out;
  for (std::size_t i = 0; i < in.lines.size(); ++i)
    out.items.push_back(write_line(c, in.purchase_id, in.lines[i], p.line_totals[i]));
  // An omitted document date keeps the stored one: clearing it would move
  // the purchase to its creation day, possibly into a sealed period.
  c.execute(c.render("UPDATE purchase_receipts SET supplier_id = {p1}, supplier_name = {p2}, total = {p3}, "
                     "note = {p4}, document_date = COALESCE({p5}, document_date), amount_paid = {p6}, "
                     "discount = {p7} WHERE id = {p8}"),
            {in.supplier_id, supplier_name, p.total, in.note, in.document_date, in.amount_paid, in.discount,
             in.purchase_id});

  if (old.supplier_id) {
    if (std::fabs(old.total - old.amount_paid) >= 0.005)
      contacts::contact_balance_add(c, *old.supplier_id, old.total - old.amount_paid);
    c.execute(c.render("UPDATE contacts SET lifetime_purchased = lifetime_purchased - {p1}, "
                       "lifetime_paid = lifetime_paid - {p2} WHERE id = {p3}"),
              {old.total, old.amount_paid, *old.supplier_id});
  }
  if (in.supplier_id) {
    if (std::fabs(p.total - in.amount_paid) >= 0.005)
      contacts::contact_balance_add(c, *in.supplier_id, in.amount_paid - p.total);
    c.execute(c.render("UPDATE contacts SET lifetime_purchased = lifetime_purchased + {p1}, "
                       "lifetime_paid = lifetime_paid + {p2} WHERE id = {p3}"),
              {p.total, in.amount_paid, *in.supplier_id});
  }

  for (const std::string& product : p.products) {
    const auto before = db::load_product_pricing(c, product);
    const auto average = remaining_batches_average_cost(c, product);
    if (!before || !average) continue;
    c.execute(c.render("UPDATE products SET cost = {p1} WHERE id = {p2}"), {*average, product});
    if (auto change = db::price_change_kind(product, before->name, before->cost, before->price, *average,
                                            before->price, in.actor_id, in.actor_name, "purchase-edit"))
      db::insert_price_change(c, *change);
  }
  purchase_terms_save(c, in.purchase_id, in.terms);

  out.terms = in.terms;
  out.id = old.id;
  out.created_at = old.created_at;
  out.supplier_id = in.supplier_id;
  out.supplier_name = supplier_name;
  out.total = p.total;
  out.note = in.note;
  out.document_date = new_date;
  out.amount_paid = in.amount_paid;
  out.discount = in.discount;
  out.status = std::string(receipt_status_label(p.total, in.amount_paid));
  out.user_id = in.actor_id;
  out.user_name = in.actor_name;
  out.version = version;
  return out;
}

}  // namespace

db::Written<Purchase> purchase_correct(db::DbState& db, PurchaseCorrectInput in) {
  const db::WriteRequest request = db::write_request(
      in.request_id, "purchase-correction",
      {{"purchase", in.purchase_id},       {"supplier", in.supplier_id.value_or("")},
       {"supplierName", in.supplier_name.value_or("")}, {"lines", json::to_json_text(in.lines)},
       {"note", in.note.value_or("")},     {"date", in.document_date.value_or("")},
       {"discount", in.discount},          {"paid", in.amount_paid},
       {"user", in.actor_id},              {"terms", json::to_json_text(in.terms)}});
  // Sent again: the correction already made answers before the plan, which
  // would now compare against the corrected purchase.
  if (request) {
    if (auto earlier = db.run([&](db::Connection& c) { return db::write_request_earlier(c, request); }))
      return {json::read_text_as<Purchase>(*earlier), true};
  }
  const Plan p = plan(db, in);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return db::write_once<Purchase>(c, request, [&] { return write_correction(c, in, p); });
  });
}

void resize_purchase_line_batches(db::Connection& c, const std::string& purchase_id, const std::string& product_id,
                                  const std::string& name, double quantity, double unit_cost,
                                  const std::string& batch_time, double uncovered) {
  struct Batch {
    std::int64_t id;
    double initial, remaining;
  };
  const auto batches = c.list(
      c.render("SELECT b.id, b.initial_quantity, b.remaining_quantity FROM inventory_batches b "
               "JOIN purchase_batch_links l ON l.batch_id = b.id WHERE l.purchase_id = {p1} AND b.product_id = {p2} "
               "ORDER BY b.created_at, b.id"),
      {purchase_id, product_id}, [](const db::Row& r) { return Batch{r.i64(0), r.real(1), r.real(2)}; });
  if (batches.empty()) {
    if (quantity <= 0) return;
    const std::string insert =
        "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at, "
        "supplier_id, buying_mode, total_cost, amount_paid) VALUES ({p1}, {p2}, {p6}, {p3}, {p4}, NULL, 'unit', {p5}, 0)";
    const db::Value params[] = {product_id, quantity, unit_cost, batch_time, quantity * unit_cost,
                                std::max(quantity - uncovered, 0.0)};
    std::int64_t id = 0;
    if (c.is_postgres()) {
      id = c.one(c.render(insert + " RETURNING id"), params, [](const db::Row& r) { return r.i64(0); });
    } else {
      c.execute(c.render(insert), params);
      id = c.one("SELECT last_insert_rowid()", {}, [](const db::Row& r) { return r.i64(0); });
    }
    c.execute(c.render("INSERT INTO purchase_batch_links (batch_id, purchase_id) VALUES ({p1}, {p2})"),
              {id, purchase_id});
    return;
  }
  double sold = 0;
  for (const auto& b : batches) sold += b.initial - b.remaining;
  if (sold > quantity + kQuantityTolerance)
    fail(fmt::format("{}: {} unite(s) deja vendues, impossible de descendre a {}", name, sold, quantity));
  double left = std::max(0.0, quantity - sold - uncovered);
  const std::string unlink = c.render("DELETE FROM purchase_batch_links WHERE batch_id = {p1}");
  const std::string remove = c.render("DELETE FROM inventory_batches WHERE id = {p1}");
  const std::string update = c.render(
      "UPDATE inventory_batches SET initial_quantity = {p1}, remaining_quantity = {p2}, unit_cost = {p3}, "
      "total_cost = {p4} WHERE id = {p5}");
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const Batch& b = batches[i];
    const bool last = i + 1 == batches.size();
    const double drawn = b.initial - b.remaining + (last ? uncovered : 0.0);
    const double keep = last ? left : std::min(std::max(b.remaining, 0.0), left);
    left -= keep;
    const double initial = drawn + keep;
    if (std::fabs(initial) < kQuantityTolerance && keep <= 0) {
      c.execute(unlink, {b.id});
      c.execute(remove, {b.id});
      continue;
    }
    c.execute(update, {initial, keep, unit_cost, initial * unit_cost, b.id});
  }
}

std::optional<double> remaining_batches_average_cost(db::Connection& c, const std::string& product_id) {
  struct Sums {
    double quantity, value;
  };
  const Sums s = c.one(c.render("SELECT COALESCE(SUM(remaining_quantity), 0), COALESCE(SUM(remaining_quantity * "
                                "unit_cost), 0) FROM inventory_batches WHERE product_id = {p1} AND "
                                "remaining_quantity > 0"),
                       {product_id}, [](const db::Row& r) { return Sums{r.real(0), r.real(1)}; });
  if (s.quantity > 0) return s.value / s.quantity;
  return std::nullopt;
}

}  // namespace kr::purchases
