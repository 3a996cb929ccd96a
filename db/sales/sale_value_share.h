#pragma once
// The part of a sale-level amount that falls on some of the sale's lines, in
// proportion to the lines' values.
#include <span>
#include <string>
#include <vector>

#include "db/sales/sale.h"
#include "db/sales/sale_item.h"

namespace kr::sales {

// Each line's part of (a − b) in whole cents, in proportion to the lines'
// values (quantity × price, signed: a line given back counts against the
// others). The parts are cut from the running sum, so together they come to
// (a − b) in cents exactly: lines taken back one by one give back what the
// ticket took, neither a cent more nor less. Lines whose value comes to
// within 2^-52 of 0 together are each worth their own value.
std::vector<double> sale_line_shares(std::span<const SaleItem> lines, double a, double b);

// The sum of the parts (above) of the selected lines, a line counting as
// selected when its id is among `selected_ids` (once, however often it is
// listed). Never below 0: a selection worth nothing or less (lines given
// back) is owed nothing.
double sale_value_share(std::span<const SaleItem> lines, double a, double b,
                        std::span<const std::string> selected_ids);

// What the customer paid for the chosen lines, stamp duty excluded and the
// sale's discounts spread in proportion: |total − stampDuty| shared out.
inline double sale_discount_share(const Sale& sale, std::span<const std::string> line_ids) {
  return sale_value_share(sale.items, sale.total, sale.stampDuty, line_ids);
}

// Whether the chosen lines come to less than nothing (lines the customer
// gave back at the sale): taking them back pays out nothing, while their
// return document would book what they were given back for.
bool selection_gives_back(const Sale& sale, std::span<const std::string> line_ids);

}  // namespace kr::sales
