/*
 * Rebuilds purchases, returns and supplier payments from their tables by one pattern: a statement
 * reads the head rows, a map from id to a pointer into that vector is built, and further
 * statements add child rows and sums to the head they belong to. read_purchases serves all three
 * receipt loaders, with Which giving its statements the same filter, and derives terms and status
 * last, once the sums are in. The overloads taking a DbState open one read transaction and hand
 * its connection to those taking a Connection, which otherwise run in the caller's own.
 */
#include "db/purchases/purchase_reads.h"

#include <unordered_map>

#include "db/purchases/purchase_balances.h"
#include "db/read/reader.h"
#include "db/util/timestamp_text.h"

namespace kr::purchases {

namespace {

// A list's statements see one state of the database: a reader's, beside
// the tills' writes (a READ ONLY, REPEATABLE READ transaction on PostgreSQL,
// a read transaction on SQLite).
template <class F>
auto read_consistently(db::DbState& db, F&& fn) {
  return db::read_only(db, std::forward<F>(fn));
}

// Gives one value or none, to match SQL that contains {p1} or does not. An id that is present but
// empty is still bound and still filters.
std::vector<db::Value> params_of(const std::optional<std::string>& id) {
  if (id) return {*id};
  return {};
}

// Which receipts a read takes: all of them, one by id, or one supplier's.
struct Which {
  // kind and value go together: value is set for Purchase and Supplier, whose SQL contains {p1},
  // and stays empty for All, whose SQL has no parameter.
  enum { All, Purchase, Supplier } kind = All;
  std::optional<std::string> value;
  // "<joiner><column> = {p1}" for one purchase, its supplier's purchases
  // for a supplier, nothing for all.
  std::string only(std::string_view column, std::string_view joiner = " WHERE ") const {
    // The joiner is " AND " for a statement that already has a WHERE. For one purchase,
    // only("source_purchase_id", " AND ") gives " AND source_purchase_id = {p1}".
    if (kind == All) return {};
    if (kind == Purchase) return std::string(joiner) + std::string(column) + " = {p1}";
    // The filter goes through the receipt, so child rows are chosen by the supplier on their
    // purchase and the child tables need no supplier column.
    return std::string(joiner) + std::string(column) + " IN (SELECT id FROM purchase_receipts WHERE supplier_id = {p1})";
  }
  // The same choice for the receipts table itself, which has both columns and needs no subquery.
  std::string receipts() const {
    if (kind == All) return {};
    return kind == Purchase ? " WHERE id = {p1}" : " WHERE supplier_id = {p1}";
  }
};

// Reads ten columns starting at index at. Their order in the SELECT must follow the field order of
// PurchaseItem, as the values are placed by position.
PurchaseItem item_from_row(const db::Row& r, int at) {
  return PurchaseItem{r.text(at),         r.text(at + 1),    r.real(at + 2),    r.real(at + 3),
                      r.real(at + 4),     r.real(at + 5),    r.real(at + 6),    r.real(at + 7),
                      r.opt_text(at + 8), r.opt_real(at + 9)};
}

// Reads the heads, then runs each child statement once for the whole selection instead of once per
// purchase. The connection should be inside a transaction if the lines and the sums are to show
// one state.
std::vector<Purchase> read_purchases(db::Connection& c, const Which& which) {
  const auto params = params_of(which.value);
  const auto only = [&](std::string_view column, std::string_view joiner = " WHERE ") {
    return which.only(column, joiner);
  };
  std::vector<Purchase> out = c.list(
      c.render("SELECT id, created_at, supplier_id, supplier_name, total, note, document_date, amount_paid, "
               "discount, user_id, user_name FROM purchase_receipts" +
               which.receipts() + " ORDER BY created_at DESC, id DESC"),
      params, [](const db::Row& r) {
        Purchase p;
        p.id = r.text(0);
        p.created_at = parse_timestamp_text(r.text(1));
        p.supplier_id = r.opt_text(2);
        p.supplier_name = r.opt_text(3);
        p.total = r.real(4);
        p.note = r.opt_text(5);
        // Relies on created_at having been converted just above, so the fallback is in the
        // converted form too.
        p.document_date = r.opt_text(6).value_or(p.created_at);
        p.amount_paid = r.real(7);
        p.discount = r.real(8);
        p.user_id = r.opt_text(9).value_or("");
        p.user_name = r.opt_text(10).value_or("");
        return p;
      });
  // With no receipts there is nothing to attach children to, so the remaining statements are
  // skipped.
  if (out.empty()) return out;
  // The pointers lead into out, so nothing may be added to it, removed or reordered while the map
  // is in use.
  std::unordered_map<std::string, Purchase*> by_id;
  by_id.reserve(out.size());
  for (Purchase& p : out) by_id.emplace(p.id, &p);
  // Column 0 of each statement passed here must be the purchase id. A row whose purchase is not in
  // the list is dropped, and a purchase without a row keeps the defaults of its fields.
  auto each_of = [&](std::string_view sql, auto&& fn) {
    c.each(c.render(sql), params, [&](const db::Row& r) {
      const auto it = by_id.find(r.text(0));
      if (it != by_id.end()) fn(*it->second, r);
    });
  };
  each_of("SELECT purchase_id, product_id, name, quantity, unit_cost, total, cases, units_per_case, loose_units, "
          "expiry_date, sale_price FROM purchase_items" + only("purchase_id") + " ORDER BY id",
          [](Purchase& p, const db::Row& r) { p.items.push_back(item_from_row(r, 1)); });
  // Payload texts wait here until the final loop, where a purchase without a stored row can be
  // told apart and given default terms.
  std::unordered_map<std::string, std::string> payloads;
  each_of("SELECT purchase_id, payload FROM purchase_invoice_terms" + only("purchase_id"),
          [&](Purchase& p, const db::Row& r) { payloads[p.id] = r.text(1); });
  each_of("SELECT purchase_id, SUM(amount) FROM purchase_payment_allocations" + only("purchase_id") +
              " GROUP BY purchase_id",
          [](Purchase& p, const db::Row& r) { p.allocated_paid = r.real(1); });
  // Returns that name no source purchase are left out; they lower no particular invoice.
  each_of("SELECT source_purchase_id, SUM(total) FROM purchase_returns WHERE source_purchase_id IS NOT NULL" +
              only("source_purchase_id", " AND ") + " GROUP BY source_purchase_id",
          [](Purchase& p, const db::Row& r) { p.returned_total = r.real(1); });
  // A refund row knows its return and not the purchase, so the join supplies the purchase id to
  // group by.
  each_of("SELECT r.source_purchase_id, SUM(f.amount) FROM purchase_refund_details f JOIN purchase_returns r "
          "ON r.id = f.return_id WHERE r.source_purchase_id IS NOT NULL" +
              only("r.source_purchase_id", " AND ") + " GROUP BY r.source_purchase_id",
          [](Purchase& p, const db::Row& r) { p.refunded_total = r.real(1); });
  each_of("SELECT purchase_id, amount FROM purchase_credit_allocations" + only("purchase_id"),
          [](Purchase& p, const db::Row& r) { p.allocated_credit = r.real(1); });
  // The version is the number of kept versions: two kept rows give 2, and a purchase with none has
  // no group and keeps the default.
  each_of("SELECT purchase_id, COUNT(*) FROM purchase_versions" + only("purchase_id") + " GROUP BY purchase_id",
          [](Purchase& p, const db::Row& r) { p.version = r.i64(1); });
  // Summed per product over the purchase's batches, since one product can stand on several lines.
  // Batches of 10 and 5 with 4 gone from the first leave 11 returnable.
  each_of("SELECT l.purchase_id, b.product_id, SUM(b.remaining_quantity) FROM inventory_batches b "
          "JOIN purchase_batch_links l ON l.batch_id = b.id" + only("l.purchase_id") +
              " GROUP BY l.purchase_id, b.product_id",
          [](Purchase& p, const db::Row& r) { p.returnable_quantities[r.text(1)] = r.real(2); });
  // Must come after the sums above, because the open balance is taken from the filled purchase.
  for (Purchase& p : out) {
    const auto it = payloads.find(p.id);
    // No stored row reads as an empty object, which leaves the terms at their defaults.
    p.terms = read_invoice_terms_text(it == payloads.end() ? std::string_view("{}") : std::string_view(it->second));
    // An open balance of 0.004 counts as settled and 0.005 does not. A purchase with nothing paid
    // is "partial" as well.
    p.status = purchase_open_balance(p) >= 0.005 ? "partial" : "received";
  }
  return out;
}

}  // namespace

std::vector<Purchase> load_purchase_receipts(db::DbState& db) {
  return read_consistently(db, [](db::Connection& c) { return load_purchase_receipts(c); });
}

std::vector<Purchase> load_purchase_receipts(db::Connection& c) { return read_purchases(c, {}); }

std::vector<Purchase> load_supplier_receipts(db::Connection& c, const std::string& supplier_id) {
  return read_purchases(c, {Which::Supplier, supplier_id});
}

std::optional<Purchase> load_purchase_receipt(db::Connection& c, const std::string& purchase_id) {
  auto found = read_purchases(c, {Which::Purchase, purchase_id});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<PurchaseVersion> purchase_versions_read(db::DbState& db, const std::optional<std::string>& purchase_id) {
  // A single statement sees one state by itself, so this needs no read transaction around it. The
  // SQL without an id has no {p1}, in step with the empty list params_of returns.
  return db.run([&](db::Connection& c) {
    const std::string sql =
        purchase_id ? c.render("SELECT id, purchase_id, version, payload, changed_by, changed_at FROM "
                               "purchase_versions WHERE purchase_id = {p1} ORDER BY version DESC")
                    : std::string("SELECT id, purchase_id, version, payload, changed_by, changed_at FROM "
                                  "purchase_versions ORDER BY changed_at DESC LIMIT 500");
    return c.list(sql, params_of(purchase_id), [](const db::Row& r) {
      return PurchaseVersion{r.text(0), r.text(1), r.i64(2), r.text(3), r.text(4), r.text(5)};
    });
  });
}

std::vector<PurchaseReturn> purchase_returns_load(db::DbState& db) {
  return read_consistently(db, [](db::Connection& c) { return purchase_returns_load(c); });
}

// Follows the pattern of read_purchases without a filter: heads, then lines, then refunds. Here
// created_at is passed on as stored, with no conversion.
std::vector<PurchaseReturn> purchase_returns_load(db::Connection& c) {
  std::vector<PurchaseReturn> out =
      c.list("SELECT id, created_at, document_date, supplier_id, supplier_name, total, note, user_id, user_name, "
             "source_purchase_id FROM purchase_returns ORDER BY created_at DESC, id DESC",
             {}, [](const db::Row& r) {
               PurchaseReturn x;
               x.id = r.text(0);
               x.created_at = r.text(1);
               x.document_date = r.text(2);
               x.supplier_id = r.opt_text(3);
               x.supplier_name = r.opt_text(4);
               x.total = r.real(5);
               x.note = r.opt_text(6);
               x.user_id = r.text(7);
               x.user_name = r.text(8);
               x.source_purchase_id = r.opt_text(9);
               return x;
             });
  // Pointers into out again, valid because the vector does not change size after this.
  std::unordered_map<std::string, PurchaseReturn*> by_id;
  for (PurchaseReturn& x : out) by_id.emplace(x.id, &x);
  c.each("SELECT return_id, product_id, name, quantity, unit_cost, total FROM purchase_return_items ORDER BY id", {},
         [&](const db::Row& r) {
           const auto it = by_id.find(r.text(0));
           if (it == by_id.end()) return;
           // Return lines store no packaging, so the item gets 0 cases, 1 unit per case and 0
           // loose units, with no expiry date or sale price.
           it->second->items.push_back(
               PurchaseItem{r.text(1), r.text(2), r.real(3), r.real(4), r.real(5), 0, 1, 0, std::nullopt, std::nullopt});
         });
  // A return without a refund row keeps the default amount and method.
  c.each("SELECT return_id, amount, method FROM purchase_refund_details", {}, [&](const db::Row& r) {
    const auto it = by_id.find(r.text(0));
    if (it == by_id.end()) return;
    it->second->refund_amount = r.real(1);
    it->second->refund_method = r.text(2);
  });
  return out;
}

std::vector<SupplierPayment> supplier_payments_load(db::DbState& db, const std::optional<std::string>& supplier_id) {
  return read_consistently(db, [&](db::Connection& c) { return supplier_payments_load(c, supplier_id); });
}

// Both statements share params, so each must contain {p1} exactly when a supplier id is given.
std::vector<SupplierPayment> supplier_payments_load(db::Connection& c, const std::optional<std::string>& supplier_id) {
  const auto params = params_of(supplier_id);
  std::vector<SupplierPayment> out = c.list(
      c.render("SELECT id, supplier_id, supplier_name, amount, method, note, user_id, user_name, session_id, "
               "shift_id, business_date, cash_movement_id, timestamp FROM supplier_payments" +
               std::string(supplier_id ? " WHERE supplier_id = {p1}" : "") + " ORDER BY timestamp DESC"),
      params, [](const db::Row& r) {
        SupplierPayment p;
        p.id = r.text(0);
        p.supplier_id = r.text(1);
        p.supplier_name = r.text(2);
        p.amount = r.real(3);
        p.method = r.text(4);
        p.note = r.text(5);
        p.user_id = r.text(6);
        p.user_name = r.text(7);
        p.session_id = r.opt_text(8);
        p.shift_id = r.opt_text(9);
        p.business_date = r.opt_text(10);
        p.cash_movement_id = r.opt_text(11);
        p.timestamp = r.text(12);
        return p;
      });
  std::unordered_map<std::string, SupplierPayment*> by_id;
  for (SupplierPayment& p : out) by_id.emplace(p.id, &p);
  // An allocation row has no supplier of its own here, so the filter joins the payment it belongs
  // to. The sort gives each payment its allocations in purchase id order.
  c.each(c.render("SELECT a.payment_id, a.purchase_id, a.amount FROM purchase_payment_allocations a" +
                  std::string(supplier_id ? " JOIN supplier_payments p ON p.id = a.payment_id "
                                            "WHERE p.supplier_id = {p1}"
                                          : "") +
                  " ORDER BY a.payment_id, a.purchase_id"),
         params, [&](const db::Row& r) {
           const auto it = by_id.find(r.text(0));
           if (it != by_id.end()) it->second->allocations.push_back({r.text(1), r.real(2)});
         });
  return out;
}

bool shifts_exist(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // EXISTS returns a row even for an empty table, so one() has a result to read and gives false
    // there.
    return c.one("SELECT EXISTS(SELECT 1 FROM shifts LIMIT 1)", {}, [](const db::Row& r) { return r.boolean(0); });
  });
}

}  // namespace kr::purchases
