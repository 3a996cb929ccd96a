#pragma once
// A customer's statement: the sales on account, what refunds took back from
// them and the cash moved on the account, in time order with a running
// amount owed (positive: the customer owes); then the payments spread over
// the sales oldest first, what is overdue or due within a week, and the
// outstanding amounts aged into five buckets. Only reads.
#include <optional>
#include <string>
#include <vector>

#include "db/contacts/contact.h"
#include "db/frame/db_state.h"
#include "db/sales/customer_statement_json.h"

namespace kr::contacts {

struct CustomerStatement {
  Contact customer;
  double openingBalance = 0;
  double closingBalance = 0;
  std::vector<sales::CustomerStatementEntry> entries;
  double creditLimit = 0;
  std::optional<double> availableCredit;  // none without a credit limit
  double overdueTotal = 0;
  double dueSoonTotal = 0;
  double agingCurrent = 0;
  double aging130 = 0;
  double aging3160 = 0;
  double aging6190 = 0;
  double agingOver90 = 0;
};

// Refusals: "Contact not found", "Statements are available for customers
// and resellers only". The entries are those of build_statement_entries;
// today is the current UTC date of the program's clock.
CustomerStatement customer_statement_build(db::DbState& db, const std::string& contact_id);
// The same, read inside the caller's transaction.
CustomerStatement customer_statement_read(db::Connection& c, const std::string& contact_id);

// Adds what the sale entries of `st.entries` still owe to its overdue,
// due-soon and ageing totals, against today's UTC date from the program's
// clock, and rounds those totals to the cent. An entry's `overdue` is taken
// as set.
void age_outstanding(CustomerStatement& st);

}  // namespace kr::contacts

template <>
struct kr::json::Schema<kr::contacts::CustomerStatement> {
  using R = kr::contacts::CustomerStatement;
  static constexpr std::string_view name = "CustomerStatement";
  static constexpr std::array fields = {
      field<&R::customer>("customer"),
      field<&R::openingBalance>("openingBalance"),
      field<&R::closingBalance>("closingBalance"),
      field<&R::entries>("entries"),
      field<&R::creditLimit>("creditLimit"),
      field<&R::availableCredit>("availableCredit"),
      field<&R::overdueTotal>("overdueTotal"),
      field<&R::dueSoonTotal>("dueSoonTotal"),
      field<&R::agingCurrent>("agingCurrent"),
      field<&R::aging130>("aging130"),
      field<&R::aging3160>("aging3160"),
      field<&R::aging6190>("aging6190"),
      field<&R::agingOver90>("agingOver90"),
  };
};
