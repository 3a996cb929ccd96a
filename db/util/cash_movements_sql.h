#pragma once
// The SQLite statement of a customer's cash history: credit payments and
// deposits taken from the customer, credit paid out to them.
#include <string_view>

namespace kr {

// Columns: id, timestamp, signed amount (payouts negative), user_name, kind
// ('payout', 'deposit' or 'payment'). Parameter ?1 is the customer id,
// matched against source_id. Ordered by timestamp, then id.
//
// Both the older French notes and the "kr:note." coded notes are recognised.
std::string_view cash_movements_sql();

}  // namespace kr
