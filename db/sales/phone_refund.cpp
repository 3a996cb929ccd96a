#include "db/sales/phone_refund.h"

#include <algorithm>
#include <mutex>

#include "db/error.h"
#include "db/sales/phone_intake.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"

namespace kr::sales {
namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

PhoneRefundResult already_done(Sale sale) { return PhoneRefundResult{true, std::move(sale), std::nullopt}; }

PhoneRefundResult refunded(RefundOutcome out) {
  Sale sale = out.sale;
  return PhoneRefundResult{false, std::move(sale), std::move(out)};
}

}  // namespace

std::optional<PhoneRefundResult> phone_refund_done(db::DbState& db, const std::string& sale_id,
                                                   const std::vector<std::string>& item_ids,
                                                   const std::optional<std::string>& attempt_id) {
  if (attempt_id) require_id(*attempt_id);
  std::optional<Sale> stored = sale_by_id(db, sale_id);
  if (!stored) return std::nullopt;
  if (attempt_id) {
    if (db.run([&](db::Connection& c) { return refund_attempt_return(c, *attempt_id, sale_id).has_value(); }))
      return already_done(std::move(*stored));
    return std::nullopt;
  }
  if (stored->fullyRefunded.value_or(false)) return already_done(std::move(*stored));
  const std::vector<std::string> done = stored->refundedItems.value_or(std::vector<std::string>{});
  if (done.empty()) return std::nullopt;
  const auto refunded_line = [&](const std::string& id) { return contains(done, id); };
  std::vector<std::string> asked = item_ids;
  if (asked.empty())
    for (const SaleItem& it : stored->items) asked.push_back(it.id);
  if (!asked.empty() && std::all_of(asked.begin(), asked.end(), refunded_line)) return already_done(std::move(*stored));
  return std::nullopt;
}

PhoneRefundResult intake_phone_refund(db::DbState& db, const std::string& sale_id,
                                      const std::vector<std::string>& item_ids, const std::string& register_id,
                                      const std::string& timestamp, const std::string& user_id,
                                      const std::string& user_name, const std::string& reason,
                                      const std::optional<std::string>& attempt_id) {
  std::lock_guard<std::mutex> guard(phone_intake_lock());
  if (attempt_id) require_id(*attempt_id);
  std::optional<Sale> stored = sale_by_id(db, sale_id);
  if (!stored) fail("Sale not found");
  if (attempt_id &&
      db.run([&](db::Connection& c) { return refund_attempt_return(c, *attempt_id, sale_id).has_value(); }))
    return already_done(std::move(*stored));
  // Without the phone's id, lines already refunded are taken for this
  // refund sent again; with it, they were refunded by someone else.
  const auto nothing_left = [&]() -> PhoneRefundResult {
    if (attempt_id) fail(coded_error("refund.already-refunded"));
    return already_done(std::move(*stored));
  };
  if (stored->fullyRefunded.value_or(false)) return nothing_left();
  const std::vector<std::string> done = stored->refundedItems.value_or(std::vector<std::string>{});
  if (!stored->items.empty() && !done.empty() &&
      std::all_of(stored->items.begin(), stored->items.end(), [&](const SaleItem& it) { return contains(done, it.id); }))
    return nothing_left();
  // The checks above read the sale before the refund locks it: under the
  // phone's id the refund checks its lines again once it holds the sale.
  const RefundRequest req{sale_id, register_id, timestamp, user_id, user_name, reason, attempt_id, true,
                          attempt_id.has_value()};
  // The phone asks for the whole sale when it saw none of it refunded: lines
  // refunded elsewhere since were paid back twice.
  if (attempt_id && item_ids.empty() && !done.empty()) fail(coded_error("refund.already-refunded"));
  if (item_ids.empty()) return refunded(sale_refund_post(db, req));
  std::vector<std::string> left;
  for (const auto& id : item_ids)
    if (!contains(done, id)) left.push_back(id);
  if (left.empty()) return nothing_left();
  // Some of the lines asked for were refunded elsewhere: the phone paid them
  // back too.
  if (attempt_id && left.size() != item_ids.size()) fail(coded_error("refund.already-refunded"));
  return refunded(sale_refund_items_post(db, req, left));
}

}  // namespace kr::sales
