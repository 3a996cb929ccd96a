#include "db/sales/phone_refund.h"

#include <algorithm>
#include <mutex>

#include "db/error.h"
#include "db/sales/phone_intake.h"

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

PhoneRefundResult intake_phone_refund(db::DbState& db, const std::string& sale_id,
                                      const std::vector<std::string>& item_ids, const std::string& register_id,
                                      const std::string& timestamp, const std::string& user_id,
                                      const std::string& user_name, const std::string& reason) {
  std::lock_guard<std::mutex> guard(phone_intake_lock());
  std::optional<Sale> stored = sale_by_id(db, sale_id);
  if (!stored) fail("Sale not found");
  if (stored->fullyRefunded.value_or(false)) return already_done(std::move(*stored));
  const std::vector<std::string> done = stored->refundedItems.value_or(std::vector<std::string>{});
  if (!stored->items.empty() && !done.empty() &&
      std::all_of(stored->items.begin(), stored->items.end(), [&](const SaleItem& it) { return contains(done, it.id); }))
    return already_done(std::move(*stored));
  const RefundRequest req{sale_id, register_id, timestamp, user_id, user_name, reason, std::nullopt, true};
  if (item_ids.empty()) return refunded(sale_refund_post(db, req));
  std::vector<std::string> left;
  for (const auto& id : item_ids)
    if (!contains(done, id)) left.push_back(id);
  if (left.empty()) return already_done(std::move(*stored));
  return refunded(sale_refund_items_post(db, req, left));
}

}  // namespace kr::sales
