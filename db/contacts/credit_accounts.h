#pragma once
// The accounts of the customers who bought on account in a range, read in
// one go for a report that shows what each of those sales still owes: of
// each customer's statement, its figures and the range's own sales, read in
// one read transaction. The reply grows with the range's sales on account,
// not with the customers' whole history; the reading grows with the sales
// still owed on, and with the rest of the history only by a few index
// entries a sale or movement.
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::contacts {

struct CreditSaleOwed {
  std::string saleId;
  double outstanding = 0;  // what the customer's statement gives the sale
};

struct CreditAccount {
  std::string customerId;
  std::string name;
  double closingBalance = 0;
  double overdueTotal = 0;
  double agingCurrent = 0;
  double aging130 = 0;
  double aging3160 = 0;
  double aging6190 = 0;
  double agingOver90 = 0;
  std::vector<CreditSaleOwed> sales;  // the range's, in statement order
};

// Sales on account whose timestamp's day is in from..to ("%Y-%m-%d", both
// inclusive), by customer (a client or reseller that still exists), in
// customer id order. Refuses "Date de début invalide", "Date de fin invalide"
// or "La date de fin précède la date de début".
std::vector<CreditAccount> credit_accounts_of_range(db::DbState& db, const std::string& from, const std::string& to);

// The indexes the accounts' sums are read through; run at every opening,
// inside the schema step.
void install_credit_account_indexes(db::Connection& c);

}  // namespace kr::contacts

template <>
struct kr::json::Schema<kr::contacts::CreditSaleOwed> {
  using R = kr::contacts::CreditSaleOwed;
  static constexpr std::string_view name = "CreditSaleOwed";
  static constexpr std::array fields = {
      field<&R::saleId>("saleId"),
      field<&R::outstanding>("outstanding"),
  };
};

template <>
struct kr::json::Schema<kr::contacts::CreditAccount> {
  using R = kr::contacts::CreditAccount;
  static constexpr std::string_view name = "CreditAccount";
  static constexpr std::array fields = {
      field<&R::customerId>("customerId"),
      field<&R::name>("name"),
      field<&R::closingBalance>("closingBalance"),
      field<&R::overdueTotal>("overdueTotal"),
      field<&R::agingCurrent>("agingCurrent"),
      field<&R::aging130>("aging130"),
      field<&R::aging3160>("aging3160"),
      field<&R::aging6190>("aging6190"),
      field<&R::agingOver90>("agingOver90"),
      field<&R::sales>("sales"),
  };
};
