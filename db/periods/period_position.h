#pragma once
// The shop's position on a day, as a period records it when it opens and
// when it is finalised: the stock product by product at cost, what each
// customer owes, what the shop owes each supplier, and the cash in each
// place. Read and written inside the caller's transaction.
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/periods/accounting_periods.h"

namespace kr::periods {

struct ProductPosition {
  std::string id, name;
  double stock = 0, cost = 0;
};
struct ContactPosition {
  std::string id, kind, name;  // kind "customer" or "supplier"
  double amount = 0;           // owed, always positive
};

// Each figure is taken on the cent, row by row and in its sum.
struct Position {
  std::vector<ProductPosition> products;
  std::vector<ContactPosition> contacts;
  std::vector<CashLocationEntry> cash;
  double inventory_value() const;
  double customer_receivables() const;
  double supplier_payables() const;
  double cash_total() const;
};

// The products and contacts as they stand; the cash places as `cash` gives
// them.
Position read_position(db::Connection& c, std::vector<CashLocationEntry> cash);

// The position as it stood at the end of `day`: what stands now, less what
// the documents of later days moved (stock, what customers and suppliers
// owe), and the cash each place held then.
Position read_position_at(db::Connection& c, const std::string& day);

// One snapshot row per product, contact and cash place, under `phase`.
void write_position(db::Connection& c, const std::string& period_id, std::string_view phase, const Position& p);

}  // namespace kr::periods
