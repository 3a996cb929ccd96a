#pragma once
// Which cash movements are on a customer's account: payments and deposits
// brought in, credits paid out, told by the beginnings of their notes (the
// coded forms first, as most rows carry them; then the older French ones).
// One text for the statement's reading, the credit accounts' sums and the
// index those sums are read through, so that the index always serves them.
#include <string_view>

namespace kr::contacts {

// The four prefixes of an 'add' exclude one another, so a row kept that
// starts as a payment is one and any other is a deposit.
inline constexpr std::string_view kAccountMovementCondition =
    "((type = 'add' AND (note LIKE 'kr:note.credit-payment%' OR note LIKE 'kr:note.deposit%' OR "
    "note LIKE 'Reglement credit%' OR note LIKE 'Acompte%')) OR "
    "(type = 'remove' AND (note LIKE 'kr:note.credit-payout%' OR note LIKE 'Remboursement avoir%')))";

}  // namespace kr::contacts
