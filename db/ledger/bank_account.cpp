/*
 * Reads the bank's balance out of the ledger's tally at a day; keep_months_before prepares the
 * month sums ahead of the reading transaction.
 */
#include "db/ledger/bank_account.h"

#include "db/ledger/general_ledger.h"
#include "db/ledger/other_month_sums.h"
#include "db/ledger/sale_month_sums.h"
#include "db/sales/money.h"

namespace kr::ledger {

// For "2024-03-15" the month passed on is "2024-03".
void keep_months_before(db::DbState& db, const std::string& day) {
  const std::string month = day.substr(0, 7);
  keep_sale_months(db, month);
  keep_other_months(db, month);
}

double bank_balance_at(db::Connection& c, const std::string& day) {
  const AccountTally tally = position_at(c, day);
  // A tally without the bank account gives 0; adding 0.0 turns a negative zero into a plain one.
  for (const auto& sum : tally.sums())
    if (sum.code == kBankAccount) return sales::round_cents(sum.debit - sum.credit) + 0.0;
  return 0;
}

}  // namespace kr::ledger
