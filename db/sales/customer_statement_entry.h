#pragma once
// The lines of a customer's account statement: credit sales, the refunded
// part of each, and the payments, deposits and payouts on the account, with
// the running debt, what is still owed on each sale and whether it is late.
// Built afresh on every request; only written, never read back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sales/sale_item.h"

namespace kr::sales {

// The texts an entry is labelled with: a few fixed ones, so an entry points
// at its label instead of holding a copy.
inline constexpr std::string_view kStatementLabels[] = {"Vente à crédit", "Avoir / remboursement",
                                                         "Règlement client", "Acompte", "Avoir remboursé"};

struct CustomerStatementEntry {
  std::string id;         // "sale:", "refund:" or "payment:" + the source's id
  std::string timestamp;  // the sale's (a refund takes its sale's) or the movement's
  std::string kind;       // "sale", "refund", "payment", "deposit", "payout"
  std::string reference;  // the sale's or the movement's id
  std::string_view label;  // one of kStatementLabels
  double debit = 0;
  double credit = 0;
  double balance = 0;  // the customer's debt after this entry
  std::string userName;
  std::optional<std::string> dueDate;  // sales only, as stored
  double outstanding = 0;              // sales only
  bool overdue = false;                // sales only

  bool operator==(const CustomerStatementEntry&) const = default;
};

// A credit sale of the customer with the due date of its credit terms: what
// the statement shows of it and what a refund's share needs (the lines are
// only read when some were refunded).
struct StatementCreditSale {
  std::string id;
  std::string timestamp;
  double total = 0;
  double stampDuty = 0;
  std::string cashierName;
  std::vector<SaleItem> items;
  std::optional<std::vector<std::string>> refundedItems;
  std::optional<std::string> dueDate;
};

// A movement on the customer's account as the statement's movement query
// gives it: the amount already signed (negative for a "remove") and the
// kind "payment", "deposit" or "payout".
struct StatementMovement {
  std::string id;
  std::string timestamp;
  double signedAmount = 0;
  std::string userName;
  std::string kind;
};

struct StatementEntries {
  std::vector<CustomerStatementEntry> entries;  // in statement order
  double openingBalance = 0;
};

// A due date ("%Y-%m-%d") as days since 1970-01-01; none when the text is
// not such a date.
std::optional<std::int64_t> statement_due_day(std::string_view due);

// What the sale's refunds took back from it, on the cent: its refunded
// lines' share of |total - stampDuty| (0 when none was refunded).
double statement_refunded_value(const StatementCreditSale& sale);

// Whether sale x is older than sale y as the payments settle them, oldest
// first: by the text of their stamps, then their ids.
bool statement_age_before(std::string_view x_stamp, std::string_view x_id, std::string_view y_stamp,
                          std::string_view y_id);

// Whether sale x comes before sale y in a statement's order (the instant of
// their stamps, then their ids; see build_statement_entries).
bool statement_sale_before(std::string_view x_stamp, std::string_view x_id, std::string_view y_stamp,
                           std::string_view y_id);

// The entries of a statement whose closing balance (the customer's current
// debt: the contact's balance with its sign changed) is `closing_balance`:
// made, sorted (the instant of the timestamp, whatever its UTC form, then
// sale / refund / other, then id bytes; stamps that do not read as an
// instant come last, by their bytes),
// given running balances, and for sales what is still owed, the pool of
// payments going to the oldest sales first. A sale is overdue when it owes
// more than 0.005 and its due date ("%Y-%m-%d") is before today's date in
// UTC, read from the program's clock.
// The sources are taken by value: their texts move into the entries.
StatementEntries build_statement_entries(std::vector<StatementCreditSale> sales,
                                         std::vector<StatementMovement> movements, double closing_balance);

}  // namespace kr::sales
