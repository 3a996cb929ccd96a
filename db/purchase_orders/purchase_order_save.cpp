/*
 * Saves purchase orders and moves them from one status to the next. A save checks its input before
 * opening a transaction, then settles the supplier, the order row and the lines in that order. A
 * transition looks the requested action up in a table of permitted starting states and runs that
 * row's SQL. Both read the current status inside the transaction before writing, and answer with
 * the order read back from the same transaction.
 */
#include "db/purchase_orders/purchase_order_save.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "db/error.h"
#include "db/open/time_text.h"
#include "db/purchase_orders/purchase_order_read.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::purchase_orders {
namespace {

bool blank(std::string_view s) { return trim_unicode_white_space(s).empty(); }

// Counts the lines before walking them, so an oversized input is refused without looping over it.
void check_input(const PurchaseOrderInput& in) {
  if (in.lines.size() > kMaxDocumentLines) fail(std::string(kTooManyDocumentLines));
  if (blank(in.supplier_id)) fail("Un fournisseur est requis");
  if (blank(in.order_date) || in.lines.empty()) fail("La commande requiert une date et au moins une ligne");
  std::set<std::string_view> seen;
  for (const auto& l : in.lines) {
    // The finite tests are needed beside the comparisons: NaN <= 0 is false, so a NaN quantity
    // would otherwise pass.
    if (blank(l.product_id) || !std::isfinite(l.quantity) || l.quantity <= 0 || !std::isfinite(l.unit_cost) ||
        l.unit_cost < 0)
      fail("Chaque ligne requiert un produit, une quantité positive et un coût valide");
    // Compared without surrounding white space, so "A1" and " A1 " count as the same product.
    if (!seen.insert(trim_unicode_white_space(l.product_id)).second)
      fail("Un produit ne peut apparaître qu'une fois sur une commande");
  }
  // Orders feed the reorder sums and the received totals: no line may carry
  // a figure those sums cannot hold to the cent.
  for (const auto& l : in.lines) {
    require_quantity(l.quantity);
    require_amount(l.unit_cost);
    // Quantity and cost can each be within bounds while their product is not, so the line total is
    // checked as well.
    require_amount(l.quantity * l.unit_cost);
  }
  if (in.id) require_id(*in.id);
  require_name(in.order_date);
  if (in.expected_date) require_name(*in.expected_date);
  require_name(in.note);
}

// The year's next number, inside the save's transaction and, on PostgreSQL,
// under the save key: "PO-<year>-" and at least six digits.
std::string next_number(db::Connection& c, const std::string& year) {
  // "PO-2025-" is 8 characters, so the sequence starts at character 9. The maximum is taken as a
  // number because as text "1000000" would sort before "999999". With no order yet in the year,
  // COALESCE gives 0 and the first number is 1.
  const std::int64_t seq = c.one(
      c.pick("SELECT COALESCE(MAX(CAST(substr(number,9) AS INTEGER)),0)+1 FROM purchase_orders WHERE number LIKE ?1",
             "SELECT COALESCE(MAX(CAST(SUBSTRING(number FROM 9) AS BIGINT)),0)+1 FROM purchase_orders "
             "WHERE number LIKE $1"),
      {"PO-" + year + "-%"}, [](const db::Row& r) { return r.i64(0); });
  // The width of 6 is a minimum: 42 becomes "PO-2025-000042", and 1234567 keeps its seven digits.
  return fmt::format("PO-{}-{:06}", year, seq);
}

// Expects the order row to exist and its previous lines to be gone, since line numbers restart at
// 1 and the line ids are built from them.
void insert_lines(db::Connection& c, const std::string& order_id, const PurchaseOrderInput& in) {
  const auto name_sql = c.render("SELECT name FROM products WHERE id={p1}");
  // The received quantity, last received cost and price variance are not named here, so they take
  // the table's defaults.
  const auto insert = c.render(
      "INSERT INTO purchase_order_lines (id,order_id,line_no,product_id,product_name,ordered_quantity,"
      "ordered_unit_cost) VALUES ({p1},{p2},{p3},{p4},{p5},{p6},{p7})");
  std::int64_t line_no = 0;
  for (const auto& l : in.lines) {
    ++line_no;
    // The name is copied into the line, so renaming the product later leaves the order's text as
    // it was.
    const auto name = c.optional(name_sql, {l.product_id}, [](const db::Row& r) { return r.text(0); });
    if (!name) fail("Produit " + l.product_id + " introuvable");
    c.execute(insert, {fmt::format("{}-{:03}", order_id, line_no), order_id, line_no, l.product_id, *name, l.quantity,
                       l.unit_cost});
  }
}

}  // namespace

PurchaseOrder purchase_order_upsert(db::DbState& db, const PurchaseOrderInput& input, const std::string& created_by,
                                    const std::string& created_by_name) {
  check_input(input);
  // One reading of the clock serves created_at, updated_at and the year in the number, so they
  // cannot disagree around midnight on New Year's Eve.
  const std::string at = db::rfc3339_auto_now();
  const std::string year = at.substr(0, 4);
  return db.transact([&](db::Connection& c) {
    // The lock lasts until the transaction ends, so the next save computes its number after this
    // one's is committed. The call is made for its effect; its result is ignored.
    if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext('kr:purchase-order-save')::bigint)");
    // A contact that exists but is not a supplier is refused as not found.
    const auto supplier_name = c.optional(c.render("SELECT name FROM contacts WHERE id={p1} AND type='supplier'"),
                                          {input.supplier_id}, [](const db::Row& r) { return r.text(0); });
    if (!supplier_name) fail("Fournisseur introuvable");
    // A given id that matches no order is not an error: the order is created under that id.
    const std::string id = input.id ? *input.id : new_id("po");
    // FOR UPDATE holds the row, so a concurrent approval cannot slip in between this status check
    // and the rewrite.
    const auto status = c.optional(c.pick("SELECT status FROM purchase_orders WHERE id=?1",
                                          "SELECT status FROM purchase_orders WHERE id=$1 FOR UPDATE"),
                                   {id}, [](const db::Row& r) { return r.text(0); });
    if (status) {
      if (*status != "draft") fail("Une commande approuvée ne peut plus être modifiée");
      // Number, status and creation fields are left alone, so an edited draft keeps its number and
      // author.
      c.execute(c.render("UPDATE purchase_orders SET supplier_id={p1},supplier_name={p2},order_date={p3},"
                         "expected_date={p4},note={p5},updated_at={p6} WHERE id={p7}"),
                {input.supplier_id, *supplier_name, input.order_date, input.expected_date, input.note, at,
                 id});
      // Must come before insert_lines, which produces the same line ids again: the first line is
      // once more the order id followed by "-001".
      c.execute(c.render("DELETE FROM purchase_order_lines WHERE order_id={p1}"), {id});
    } else {
      c.execute(c.render("INSERT INTO purchase_orders (id,number,supplier_id,supplier_name,status,order_date,"
                         "expected_date,note,created_at,updated_at,created_by,created_by_name) VALUES "
                         "({p1},{p2},{p3},{p4},'draft',{p5},{p6},{p7},{p8},{p8},{p9},{p10})"),
                {id, next_number(c, year), input.supplier_id, *supplier_name, input.order_date,
                 input.expected_date, input.note, at, created_by, created_by_name});
    }
    insert_lines(c, id, input);
    return purchase_order_detail(c, id);
  });
}

namespace {

// `from` does not own its states; it stays valid because kMoves, at namespace scope, lives for the
// whole program.
struct Move {
  std::string_view action;
  std::initializer_list<std::string_view> from;
  std::string_view sql;  // parameters: the time, then the action's own, then the id
};

// The number of parameters in each statement must match the branch that runs it in
// purchase_order_transition_apply. An action added here without its own branch there would be
// handled as a cancellation.
const Move kMoves[] = {
    {"approve", {"draft"},
     "UPDATE purchase_orders SET status='approved',approved_at={p1},approved_by={p2},updated_at={p1} WHERE id={p3}"},
    {"send", {"approved"}, "UPDATE purchase_orders SET status='sent',sent_at={p1},updated_at={p1} WHERE id={p2}"},
    {"cancel", {"draft", "approved", "sent", "partial"},
     "UPDATE purchase_orders SET status='cancelled',cancelled_at={p1},cancelled_reason={p2},updated_at={p1} "
     "WHERE id={p3}"},
};

// Null covers both an unknown action and a known one from the wrong state: "send" from "draft"
// finds its row, but "approved" is the one state listed.
const Move* find_move(std::string_view action, std::string_view status) {
  for (const auto& m : kMoves)
    if (m.action == action)
      for (auto s : m.from)
        if (s == status) return &m;
  return nullptr;
}

}  // namespace

PurchaseOrder purchase_order_transition_apply(db::DbState& db, const std::string& id, const std::string& action,
                                              const std::string& actor_id, const std::optional<std::string>& reason) {
  require_id(id);
  require_name(action);
  if (reason) require_name(*reason);
  const std::string at = db::rfc3339_auto_now();
  return db.transact([&](db::Connection& c) {
    // With the row locked on PostgreSQL, the second of two simultaneous approvals waits, then
    // reads "approved" and is refused.
    const auto status = c.optional(c.pick("SELECT status FROM purchase_orders WHERE id=?1",
                                          "SELECT status FROM purchase_orders WHERE id=$1 FOR UPDATE"),
                                   {id}, [](const db::Row& r) { return r.text(0); });
    if (!status) fail("Commande fournisseur introuvable");
    const Move* move = find_move(action, *status);
    if (!move) fail("Transition " + action + " impossible depuis l'état " + *status);
    const std::string sql = c.render(move->sql);
    if (move->action == "approve") {
      c.execute(sql, {at, actor_id, id});
    } else if (move->action == "send") {
      c.execute(sql, {at, id});
    } else {
      // Checked after the move itself, so cancelling an already cancelled order reports the
      // impossible transition, not the missing reason.
      if (!reason || blank(*reason)) fail("Le motif d'annulation est requis");
      c.execute(sql, {at, *reason, id});
    }
    return purchase_order_detail(c, id);
  });
}

}  // namespace kr::purchase_orders
