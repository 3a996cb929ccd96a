#pragma once
// What paired phones send while they may be out of reach of the till, and
// may send again: sales and customer payments, each recorded exactly once.
// A replay is recognised by the id the phone chose and answered as already
// recorded. The LAN handlers call these and map any refusal to a short code
// the phone understands (`refusal_code_for`).
//
// All intake operations hold one process-wide intake lock from start to
// end, so the lookup of an id and its posting never interleave with another
// intake of the same id. The database lock is taken inside, step by step.
#include <mutex>
#include <optional>
#include <string>

#include "db/contacts/customer_credit.h"
#include "db/frame/db_state.h"
#include "db/sales/sale.h"

namespace kr::sales {

// The process-wide intake lock every phone intake holds from start to end
// (the refund intake, phone_refund.h, included).
std::mutex& phone_intake_lock();

// The sale with exactly that id, or none.
std::optional<Sale> sale_by_id(db::DbState& db, const std::string& id);

// Whether a sale of this id is recorded already, read before anything is
// opened or locked: true (`sale` then becomes the stored sale) for the same
// sale, "kr:checkout.attempt-reused" for another one, false when the id is
// free (or blank, which the intake refuses).
bool phone_sale_recorded(db::DbState& db, Sale& sale);

// Records a phone's sale; true when it was recorded already (then `sale`
// becomes the stored sale and nothing is written). The caller supplies the
// register, business date and open shift; the sale gets no work session and
// carries no returns in. A cash sale of a total other than 0 gets its drawer
// movement ("cash-for-<id>", note "kr:note.phone-sale"). Refusals: "Sale
// requires an id", "kr:checkout.attempt-reused" (another sale under that
// id), and the posting's own ("kr:stock.insufficient", "kr:credit.limit",
// ...); a phone sale is never held for the stock confirmation. With
// `authoriser` (a person whose right the caller checked confirmed it on the
// phone), a sale on account passes the customer's credit limit. With
// `source_document_id` (the quote or order of the shop the phone sold from
// its copy), that document is settled by the sale when it is still open, so
// the shop does not convert it again; a repair ticket is refused ("Une
// réparation se rend à la caisse du PC").
bool intake_phone_sale(db::DbState& db, Sale& sale, const std::string& register_id,
                       const std::string& business_date, const std::string& shift_id,
                       const std::optional<contacts::CreditAuthoriser>& authoriser = std::nullopt,
                       const std::optional<std::string>& source_document_id = std::nullopt);

// Records a customer payment under the cash movement id the phone chose;
// true when that id holds this same payment already (an "add" of that
// customer within 0.01 of the amount), then nothing is written. Refusals:
// "A payment requires an id", "kr:credit.payment-id-reused" for an id the
// system keeps for its own movements (cash::system_movement_id), then those
// of the customer credit operation
// ("kr:checkout.attempt-reused" for an id used otherwise,
// "kr:credit.nothing-owed", "kr:credit.settle-too-much", ...).
bool intake_customer_payment(db::DbState& db, const std::string& payment_id, const std::string& customer_id,
                             double amount, const std::string& user_id, const std::string& user_name,
                             const std::string& register_id, const std::string& business_date);

// The refusals of intake_customer_payment that the payment and the
// customer's account give, read before the phone's business day is opened
// for it: a payment the shop refuses opens no day. The intake checks them
// again under its locks.
void customer_payment_check(db::DbState& db, const std::string& payment_id, const std::string& customer_id,
                            double amount);

// Whether the cash movement `payment_id` holds this same payment (an "add"
// of that customer within 0.01 of the amount), read before anything is
// opened or locked; any other use of the id is left to the intake.
bool customer_payment_recorded(db::DbState& db, const std::string& payment_id, const std::string& customer_id,
                               double amount);

// The phone's short code for an error text: "refused", "not-found",
// "owes-less", "id-used", "credit-limit", "stock", "no-cashier" or
// "day-closed"; by the text's code when it carries one, else by its words.
std::string refusal_code_for(const std::string& error_text);

}  // namespace kr::sales
