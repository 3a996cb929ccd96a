#pragma once
// A refund sent by a paired phone, possibly more than once: recorded once,
// by the sale's refunded line ids. Lines already refunded are not refunded
// again, and a refund with nothing left to take back is answered as already
// done with the stored sale. Runs under the phone intake lock, then through
// the till's own refund postings (sale_refund.h), each in its transaction.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/sales/sale.h"
#include "db/sales/sale_refund.h"

namespace kr::sales {

struct PhoneRefundResult {
  bool alreadyDone = false;
  Sale sale;                            // the refunded sale, or the stored one when already done
  std::optional<RefundOutcome> refund;  // set when something was refunded now
};

// The refund answered as done, read before anything is opened or locked:
// under the phone's `attempt_id`, the refund booked under it; without one, a
// sale refunded whole, or whose lines asked for (every line for an empty
// list) are all refunded. None when something may be left to refund, which
// the intake then decides.
std::optional<PhoneRefundResult> phone_refund_done(db::DbState& db, const std::string& sale_id,
                                                   const std::vector<std::string>& item_ids,
                                                   const std::optional<std::string>& attempt_id);

// An empty `item_ids` asks for the whole sale. Refusals: "Sale not found"
// (plain text, for the phone's short code), then those of the refund
// postings ("kr:refund.reason-too-short", "kr:day.required", ...).
//
// With the phone's `attempt_id`, only that refund sent again is answered as
// already done; lines refunded by anyone else are refused
// ("kr:refund.already-refunded"): the phone paid the customer back for a
// refund the shop has not booked, and must say so.
PhoneRefundResult intake_phone_refund(db::DbState& db, const std::string& sale_id,
                                      const std::vector<std::string>& item_ids, const std::string& register_id,
                                      const std::string& timestamp, const std::string& user_id,
                                      const std::string& user_name, const std::string& reason,
                                      const std::optional<std::string>& attempt_id = std::nullopt);

}  // namespace kr::sales
