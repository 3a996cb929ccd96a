#pragma once
// Taking back a sold sale, whole or line by line, in one transaction: the
// lines are marked refunded on the sale, their goods go back into stock
// (when the sale moved stock and the line is not a service), a credit
// customer's balance is handed back, the selling work session's totals drop,
// cash sales pay out of the refunding register's drawer, and a numbered
// customer return document is issued. A refusal leaves nothing behind and
// takes no number.
//
// A line is known by its item id and is always refunded whole. The amount is
// what the customer paid for the lines taken back now: the sale's total
// without stamp duty, shared in proportion to the lines' values.
//
// On PostgreSQL the sale row is locked first, so two tills refunding the
// same sale queue and the second sees the first's refunded lines; then the
// refund's cash rows, the customer and the products, in the shared order.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/sales/customer_return.h"
#include "db/sales/sale.h"

namespace kr::sales {

struct RefundRequest {
  std::string saleId;
  std::string registerId;  // the register taking the goods back
  std::string now;         // UTC RFC 3339 time of the refund
  std::string userId;
  std::string userName;
  std::string reason;  // as received; checked and trimmed here
  // The till's id for this refund: sent again after a lost reply, the refund
  // already made under it is answered (the sale as it stands and its return
  // document) and nothing is written. Another sale under a used id is
  // refused with "Cet identifiant de remboursement est déjà utilisé".
  std::optional<std::string> attemptId;
  // The register keeps no drawer sessions (a phone's on the PC): its cash
  // leaves the open day without one.
  bool sessionless = false;
  // Every line asked for must still be there to take back, checked with the
  // sale locked: the sender (a phone under its own id) has already paid the
  // customer for each, so one refunded or exchanged meanwhile is refused
  // "kr:refund.already-refunded" rather than left out.
  bool strict = false;
};

// The return document made under a refund's attempt id, when one was;
// an id used for another sale is refused with "Cet identifiant de
// remboursement est déjà utilisé".
std::optional<std::string> refund_attempt_return(db::Connection& c, const std::string& attempt_id,
                                                 const std::string& sale_id);

struct RefundOutcome {
  Sale sale;      // as written back
  double amount = 0;  // money refunded, never negative
  CustomerReturn document;
};

// Every line not refunded yet. Refusals (codes after "kr:"):
// refund.reason-too-short / -too-long, sale.not-found,
// refund.already-refunded, day.required, session.required,
// refund.nothing-selected; the day guard's and VAT period's texts.
RefundOutcome sale_refund_post(db::DbState& db, const RefundRequest& req);

// The lines bearing the given ids (already refunded or unknown ids are
// skipped; every line bearing a newly refunded id is restocked). The same
// refusals, but refund.nothing-selected in place of already-refunded.
RefundOutcome sale_refund_items_post(db::DbState& db, const RefundRequest& req,
                                     const std::vector<std::string>& item_ids);

}  // namespace kr::sales
