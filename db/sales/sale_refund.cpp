#include "db/sales/sale_refund.h"

#include <algorithm>

#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/contacts/customer_credit.h"
#include "db/error.h"
#include "db/sales/customer_return_create.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/refund_reason.h"
#include "db/sales/sale_store.h"
#include "db/sales/sale_value_share.h"
#include "db/stock/batch_restore.h"
#include "db/stock/stock_locks.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"

namespace kr::sales {

namespace {

constexpr const char* kRefundAttemptUsed = "Cet identifiant de remboursement est déjà utilisé";

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The sale, locked on PostgreSQL before it is read, after the keys of the
// days the refund writes into: the closure of the sale's day stamps its row
// while holding that day's key, so a refund holding the row and then waiting
// for the key deadlocked with it.
Sale read_sale_for_refund(db::Connection& c, const std::string& id, const std::string& register_id) {
  if (c.is_postgres()) {
    if (std::optional<Sale> seen = sale_get(c, id)) cash::lock_refund_keys(c, *seen, register_id);
    c.exists("SELECT 1 FROM sales WHERE id = $1 FOR UPDATE", {id});
  }
  std::optional<Sale> sale = sale_get(c, id);
  if (!sale) fail(coded_error("sale.not-found"));
  return std::move(*sale);
}

// The effects both refunds share, in order, on the sale already updated in
// memory. `now_ids` are the ids refunded now; every line bearing one is
// restocked.
RefundOutcome apply_refund(db::Connection& c, Sale& sale, const std::vector<std::string>& now_ids, double amount,
                           bool credit_even_at_zero, const RefundRequest& req, const std::string& reason) {
  std::vector<const SaleItem*> restock;
  for (const auto& it : sale.items)
    if (contains(now_ids, it.id) && it.stockTracked.value_or(true)) restock.push_back(&it);

  // Locks in the shared order: the refund's cash rows (day keys, register
  // key, shift, sessions by id), the customer, then the products.
  cash::lock_refund_rows(c, sale, req.registerId);
  // Whatever it was paid by, a refund is booked into the refunding
  // register's open day: without one it would land in a day already closed.
  const cash::RefundDay today = cash::refund_day(c, req.registerId);
  const bool credit = sale.paymentMethod == "credit" && sale.clientId && (credit_even_at_zero || amount > 0);
  if (credit && c.is_postgres()) c.exists("SELECT 1 FROM contacts WHERE id = $1 FOR UPDATE", {*sale.clientId});
  const bool stock_effect = sale_stock_effect_applied(c, sale.id);
  if (stock_effect && !restock.empty()) {
    std::vector<std::string> products;
    for (const auto* it : restock) products.push_back(it->id);
    stock::lock_products_for_stock(c, products);
    for (const auto* it : restock) {
      if (it->stockTracked == true) stock::require_goods_can_come_back(c, it->id, it->name);
      stock::batches_restore_for_refund(c, it->id, it->quantity, it->cost);
    }
  }
  if (credit) contacts::contact_balance_add(c, *sale.clientId, amount);
  cash::session_totals_sub(c, sale, amount);
  sale_refund_marks_save(c, sale);
  cash::refund_cash_effect(c, sale, req.registerId, amount, req.now,
                           req.sessionless ? std::optional(cash::SessionlessPayer{req.userId, req.userName}) : std::nullopt);
  // The return document belongs to the day, the register and the shift the
  // refund is made on: a sale of a day already closed keeps its own day's
  // figures as the closure sealed them, and the return counts in today's; a
  // sale made at another register, or in a shift of this one that has since
  // closed, keeps its shift's, and the return counts in the refunding
  // shift and session, where its money went. An undated sale's return
  // stays undated, as it always was.
  Sale returned_on = sale;
  if (sale.businessDate && (*sale.businessDate != today.business_date || sale.registerId != req.registerId ||
                            sale.shiftId != today.shift_id)) {
    returned_on.businessDate = today.business_date;
    returned_on.shiftId = today.shift_id;
    returned_on.sessionId = today.session_id;
  }
  CustomerReturn doc =
      customer_return_create(c, returned_on, now_ids, req.registerId, req.now, req.userId, req.userName, reason);
  return RefundOutcome{sale, amount, std::move(doc)};
}

// The refund already made under the request's attempt id, if any.
std::optional<RefundOutcome> earlier_refund(db::Connection& c, const RefundRequest& req) {
  if (!req.attemptId) return std::nullopt;
  const auto return_id = refund_attempt_return(c, *req.attemptId, req.saleId);
  if (!return_id) return std::nullopt;
  std::optional<CustomerReturn> doc = customer_return_get(c, *return_id);
  std::optional<Sale> sale = sale_get(c, req.saleId);
  if (!doc || !sale) fail(kRefundAttemptUsed);
  return RefundOutcome{std::move(*sale), doc->total, std::move(*doc)};
}

void remember_attempt(db::Connection& c, const RefundRequest& req, const RefundOutcome& out) {
  if (!req.attemptId) return;
  c.execute(c.render("INSERT INTO refund_attempts (attempt_id, sale_id, return_id) VALUES ({p1}, {p2}, {p3})"),
            {*req.attemptId, req.saleId, out.document.id});
}

void check_attempt_id(const RefundRequest& req) {
  if (req.attemptId) require_id(*req.attemptId);
}

}  // namespace

std::optional<std::string> refund_attempt_return(db::Connection& c, const std::string& attempt_id,
                                                 const std::string& sale_id) {
  auto row = c.optional(c.render("SELECT sale_id, return_id FROM refund_attempts WHERE attempt_id = {p1}"),
                        {attempt_id}, [](const db::Row& r) { return std::pair{r.text(0), r.text(1)}; });
  if (!row) return std::nullopt;
  if (row->first != sale_id) fail(kRefundAttemptUsed);
  return row->second;
}

RefundOutcome sale_refund_post(db::DbState& db, const RefundRequest& req) {
  const std::string reason = check_refund_reason(req.reason);
  check_attempt_id(req);
  return db.transact([&](db::Connection& c) {
    Sale sale = read_sale_for_refund(c, req.saleId, req.registerId);
    if (auto earlier = earlier_refund(c, req)) return std::move(*earlier);
    if (sale.fullyRefunded.value_or(false)) fail(coded_error("refund.already-refunded"));
    const std::vector<std::string> before = sale.refundedItems.value_or(std::vector<std::string>{});
    if (req.strict && !before.empty()) fail(coded_error("refund.already-refunded"));
    std::vector<std::string> now_ids, all_ids;
    for (const auto& it : sale.items) {
      all_ids.push_back(it.id);
      if (!contains(before, it.id)) now_ids.push_back(it.id);
    }
    if (selection_gives_back(sale, now_ids)) fail(coded_error("refund.nothing-selected"));
    const double amount = sale_discount_share(sale, now_ids);
    sale.fullyRefunded = true;
    sale.refundedItems = all_ids;
    RefundOutcome out = apply_refund(c, sale, now_ids, amount, true, req, reason);
    remember_attempt(c, req, out);
    return out;
  });
}

RefundOutcome sale_refund_items_post(db::DbState& db, const RefundRequest& req,
                                     const std::vector<std::string>& item_ids) {
  const std::string reason = check_refund_reason(req.reason);
  check_attempt_id(req);
  return db.transact([&](db::Connection& c) {
    Sale sale = read_sale_for_refund(c, req.saleId, req.registerId);
    if (auto earlier = earlier_refund(c, req)) return std::move(*earlier);
    std::vector<std::string> refunded = sale.refundedItems.value_or(std::vector<std::string>{});
    std::vector<std::string> now_ids;
    for (const auto& id : item_ids) {
      if (contains(refunded, id)) {
        if (req.strict) fail(coded_error("refund.already-refunded"));
        continue;
      }
      const bool on_sale =
          std::any_of(sale.items.begin(), sale.items.end(), [&](const SaleItem& it) { return it.id == id; });
      if (!on_sale) continue;
      refunded.push_back(id);
      now_ids.push_back(id);
    }
    // Nothing to take back: refuse before any lock or write.
    if (now_ids.empty() || selection_gives_back(sale, now_ids)) fail(coded_error("refund.nothing-selected"));
    const double amount = sale_discount_share(sale, now_ids);
    sale.refundedItems = refunded;
    // Every line's id refunded, so lines sharing an id count once each.
    const bool all = std::all_of(sale.items.begin(), sale.items.end(),
                                 [&](const SaleItem& it) { return contains(refunded, it.id); });
    if (all) sale.fullyRefunded = true;
    RefundOutcome out = apply_refund(c, sale, now_ids, amount, false, req, reason);
    remember_attempt(c, req, out);
    return out;
  });
}

}  // namespace kr::sales
