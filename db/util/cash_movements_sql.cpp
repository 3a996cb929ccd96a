/*
 * Assembles one constant SQL text at compile time from note patterns pasted between string
 * literals.
 */
#include "db/util/cash_movements_sql.h"

namespace kr {

namespace {
// The outer parentheses matter: AND binds tighter than OR, so without them a pattern's second half
// would escape the type test beside it.
#define KR_DEPOSIT "(note LIKE 'Acompte%' OR note LIKE 'kr:note.deposit%')"
#define KR_CREDIT_PAYMENT "(note LIKE 'Reglement credit%' OR note LIKE 'kr:note.credit-payment%')"
#define KR_CREDIT_PAYOUT "(note LIKE 'Remboursement avoir%' OR note LIKE 'kr:note.credit-payout%')"

// A 'remove' row of 20 with a payout note yields -20, 'payout'.
constexpr std::string_view kSql =
    "SELECT id, timestamp, CASE WHEN type='remove' THEN -amount ELSE amount END, user_name, "
    "CASE WHEN type='remove' THEN 'payout' WHEN " KR_DEPOSIT " THEN 'deposit' ELSE 'payment' END "
    "FROM cash_movements WHERE source_id = ?1 AND ("
    "(type='add' AND (" KR_CREDIT_PAYMENT " OR " KR_DEPOSIT ")) OR "
    "(type='remove' AND " KR_CREDIT_PAYOUT ")) "
    "ORDER BY timestamp, id";

#undef KR_DEPOSIT
#undef KR_CREDIT_PAYMENT
#undef KR_CREDIT_PAYOUT
}  // namespace

std::string_view cash_movements_sql() { return kSql; }

}  // namespace kr
