#pragma once
// The shop's bank as the books hold it: the balance of the ledger's bank
// account, which takes in every card payment, transfer, bank expense, bank
// deposit of the drawer's cash and the opening balance a manager records
// (an opening journal against the opening balance account, or a bank fee
// posted from a statement). The pay dialogs, the treasury's places and the
// transfers out of the bank read this one figure, so the bank shows the
// same amount on every screen and in the ledger.
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::ledger {

inline constexpr std::string_view kBankAccount = "102000";

// Keeps the sums of the months before `day`'s month, so that the balance at
// `day` adds a few rows per month of history instead of deriving it all; a
// writer calls it before the transaction that reads the balance.
void keep_months_before(db::DbState& db, const std::string& day);

// The bank account's balance at the end of `day` (every journal dated up
// to it, manual ones included), on the cent, read inside the caller's
// transaction: what that transaction wrote counts at once.
double bank_balance_at(db::Connection& c, const std::string& day);

}  // namespace kr::ledger
